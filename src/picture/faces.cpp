#include "picture/faces.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

#include "pins/pin_station.hpp"

namespace tarvolk {

namespace {

// --- small vector helpers -------------------------------------------------------------

Point3 minus(Point3 p, Point3 q) {
  return {p.x - q.x, p.y - q.y, p.z - q.z};
}

double length(Point3 v) {
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

void appendTriangle(FaceTriangles& faces, Point3 a, Point3 b, Point3 c, int polyline) {
  if (faces.count >= kMaxFaceTriangles) {
    faces.overflowed = true;
    return;
  }
  faces.triangles[faces.count] = {storedPoint(a), storedPoint(b), storedPoint(c), polyline, false};
  ++faces.count;
}

// --- flat polygons ----------------------------------------------------------------------

struct Point2D {
  double u;
  double v;
};

double cross(Point2D o, Point2D p, Point2D q) {
  return (p.u - o.u) * (q.v - o.v) - (p.v - o.v) * (q.u - o.u);
}

// A plane's normal smaller than this share of the polygon's squared extent means its points
// lie on one line: the polygon covers nothing.
constexpr double kFlatNormalEpsilon = 1e-12;

// Newell's normal of the corners points[0..m-1], taken about their first point.
Point3 newellNormal(const Point3* points, int m) {
  Point3 n{};
  const Point3 o = points[0];
  for (int i = 0; i < m; ++i) {
    const Point3 p = minus(points[i], o);
    const Point3 q = minus(points[(i + 1) % m], o);
    n.x += (p.y - q.y) * (p.z + q.z);
    n.y += (p.z - q.z) * (p.x + q.x);
    n.z += (p.x - q.x) * (p.y + q.y);
  }
  return n;
}

double squaredExtent(const Point3* points, int m) {
  double e = 0.0;
  for (int i = 1; i < m; ++i) e = std::max(e, length(minus(points[i], points[0])));
  return e * e;
}

// The corners in the coordinate plane that the normal's largest component leaves, turned
// so that the polygon runs counter-clockwise there.
void projectToPlane(const Point3* points, int m, Point3 normal,
                    std::array<Point2D, kMaxFlatFacePoints>& out) {
  const double ax = std::fabs(normal.x);
  const double ay = std::fabs(normal.y);
  const double az = std::fabs(normal.z);
  for (int i = 0; i < m; ++i) {
    const Point3 p = points[i];
    if (ax >= ay && ax >= az) {
      out[i] = {p.y, p.z};
    } else if (ay >= az) {
      out[i] = {p.z, p.x};
    } else {
      out[i] = {p.x, p.y};
    }
  }
  double twiceArea = 0.0;
  for (int i = 0; i < m; ++i) {
    const Point2D p = out[i];
    const Point2D q = out[(i + 1) % m];
    twiceArea += p.u * q.v - q.u * p.v;
  }
  if (twiceArea < 0) {
    for (int i = 0; i < m; ++i) out[i].u = -out[i].u;
  }
}

bool samePoint(Point2D p, Point2D q) {
  return p.u == q.u && p.v == q.v;
}

// p inside or on the counter-clockwise triangle (a, b, c).
bool isInClosedTriangle(Point2D p, Point2D a, Point2D b, Point2D c) {
  return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
}

struct EarClipper {
  const Point3* points;
  std::array<Point2D, kMaxFlatFacePoints> flat;
  std::array<int, kMaxFlatFacePoints> corner;  // the corners not yet cut off, in order
  int remaining;
};

// Corner k of the remaining polygon is an ear: it turns left and no other corner lies in
// or on the triangle it cuts off (a corner at the same place as one of its three does not
// count).
bool isEar(const EarClipper& e, int k) {
  const int r = e.remaining;
  const Point2D a = e.flat[e.corner[(k + r - 1) % r]];
  const Point2D b = e.flat[e.corner[k]];
  const Point2D c = e.flat[e.corner[(k + 1) % r]];
  if (cross(a, b, c) <= 0) return false;
  for (int i = 0; i < r; ++i) {
    const Point2D p = e.flat[e.corner[i]];
    if (samePoint(p, a) || samePoint(p, b) || samePoint(p, c)) continue;
    if (isInClosedTriangle(p, a, b, c)) return false;
  }
  return true;
}

// Corner k lies on the straight line between its neighbours: it can go without a triangle.
bool isStraightCorner(const EarClipper& e, int k) {
  const int r = e.remaining;
  const Point2D a = e.flat[e.corner[(k + r - 1) % r]];
  const Point2D b = e.flat[e.corner[k]];
  const Point2D c = e.flat[e.corner[(k + 1) % r]];
  const bool between = (a.u - b.u) * (c.u - b.u) + (a.v - b.v) * (c.v - b.v) <= 0;
  return cross(a, b, c) == 0 && between;
}

void removeCorner(EarClipper& e, int k) {
  for (int i = k; i + 1 < e.remaining; ++i) e.corner[i] = e.corner[i + 1];
  --e.remaining;
}

void cutEar(EarClipper& e, int k, int polyline, FaceTriangles& faces) {
  const int r = e.remaining;
  appendTriangle(faces, e.points[e.corner[(k + r - 1) % r]], e.points[e.corner[k]],
                 e.points[e.corner[(k + 1) % r]], polyline);
  removeCorner(e, k);
}

// One corner cut off, or false when no corner can go.
bool cutOneCorner(EarClipper& e, int polyline, FaceTriangles& faces) {
  for (int k = 0; k < e.remaining; ++k) {
    if (isStraightCorner(e, k)) {
      removeCorner(e, k);
      return true;
    }
  }
  for (int k = 0; k < e.remaining; ++k) {
    if (isEar(e, k)) {
      cutEar(e, k, polyline, faces);
      return true;
    }
  }
  return false;
}

void fanRemaining(const EarClipper& e, int polyline, FaceTriangles& faces) {
  for (int i = 1; i + 1 < e.remaining; ++i) {
    appendTriangle(faces, e.points[e.corner[0]], e.points[e.corner[i]], e.points[e.corner[i + 1]],
                   polyline);
  }
}

// --- strips -------------------------------------------------------------------------------

double runLength(const Point3* p, int n, int step) {
  double sum = 0.0;
  for (int i = 0; i + 1 < n; ++i) sum += length(minus(p[(i + 1) * step], p[i * step]));
  return sum;
}

double nextFraction(const StripRun& r) {
  if (r.total <= 0.0) return static_cast<double>(r.at + 1) / static_cast<double>(r.n - 1);
  return (r.done + r.nextLength) / r.total;
}

void measureNext(StripRun& r) {
  r.nextLength = r.atEnd() ? 0.0 : length(minus(r.point(r.at + 1), r.point(r.at)));
}

void advance(StripRun& r) {
  r.done += r.nextLength;
  ++r.at;
  measureNext(r);
}

// --- the frame's layout -------------------------------------------------------------------

enum class RunKind : std::uint8_t { edge, outline, endSide };

struct LongFace {
  int polyline;
  RunKind first;
  RunKind second;
  // The polyline runs clockwise seen from outside the body: its triangles are turned round.
  bool inward;
};

// The body's faces that are strips, as body_drawing draws them: the end faces (0 and 7),
// from the far side's three corners back along the near side's three, and the faces along
// the body. Polyline 6 repeats the near upper slope (2) and is not a face of its own. All
// but the first end face run counter-clockwise seen from outside.
constexpr std::array<LongFace, 8> kLongFaces = {{
    {0, RunKind::endSide, RunKind::endSide, true},
    {7, RunKind::endSide, RunKind::endSide, false},
    {1, RunKind::edge, RunKind::edge, false},
    {2, RunKind::outline, RunKind::edge, false},
    {3, RunKind::edge, RunKind::outline, false},
    {4, RunKind::outline, RunKind::edge, false},
    {5, RunKind::outline, RunKind::edge, false},
    {8, RunKind::edge, RunKind::edge, false},
}};
constexpr int kRepeatedBodyPolyline = 6;

// An end face's side: its bottom, outline and top corner.
constexpr int kEndSidePoints = 3;
static_assert(2 * kEndSidePoints + 1 == kEndFacePoints, "an end face is two sides, closed");

int runPoints(const ModelParameters& p, const FrameScratch& frame, RunKind kind) {
  switch (kind) {
    case RunKind::edge:
      return p.spinePointCount;
    case RunKind::outline:
      return frame.outlineLast;
    case RunKind::endSide:
      break;
  }
  return kEndSidePoints;
}

const LongFace* longFaceOf(int polyline) {
  for (const LongFace& face : kLongFaces) {
    if (face.polyline == polyline) return &face;
  }
  return nullptr;
}

int pointCountOf(const Drawing& d, int i) {
  return d.ends[i] - polylineStart(d, i);
}

bool addLongFace(const ModelParameters& p, const FrameScratch& frame, const Drawing& d,
                 const LongFace& face, FaceTriangles& faces) {
  const int na = runPoints(p, frame, face.first);
  const int nb = runPoints(p, frame, face.second);
  if (na < 1 || nb < 1 || pointCountOf(d, face.polyline) != na + nb + 1) return false;
  const Point3* a = &d.points[polylineStart(d, face.polyline)];
  const int first = faces.count;
  if (faces.stripCount < kMaxFaceStrips) {
    faces.strips[faces.stripCount] = {
        face.polyline, polylineStart(d, face.polyline), na, nb, first, face.inward ? -1 : 1};
    ++faces.stripCount;
  }
  triangulateStrip(a, na, a + na, nb, face.polyline, faces);
  for (int i = first; i < faces.count; ++i) {
    FaceTriangle& t = faces.triangles[i];
    if (face.inward) std::swap(t.b, t.c);
    t.outward = true;
  }
  return true;
}

bool addFlatFace(const Drawing& d, int polyline, FaceTriangles& faces) {
  const int n = pointCountOf(d, polyline);
  if (n < 4 || n > kMaxFlatFacePoints) return false;
  triangulateFlatPolygon(&d.points[polylineStart(d, polyline)], n, polyline, faces);
  return true;
}

bool addFace(const ModelParameters& p, const FrameScratch& frame, const Drawing& d, int polyline,
             FaceTriangles& faces) {
  if (polyline == kRepeatedBodyPolyline) return true;
  if (polyline < kBodyPolylineCount) {
    if (const LongFace* face = longFaceOf(polyline)) return addLongFace(p, frame, d, *face, faces);
  }
  return addFlatFace(d, polyline, faces);
}

}  // namespace

bool facesAwayFromViewer(const FaceTriangle& t) {
  if (!t.outward) return false;
  const double turn = (t.b.x - t.a.x) * (t.c.z - t.a.z) - (t.b.z - t.a.z) * (t.c.x - t.a.x);
  return !(turn < 0);
}

bool triangulateFlatPolygon(const Point3* points, int n, int polyline, FaceTriangles& faces) {
  if (n < 4 || n > kMaxFlatFacePoints) return false;
  const int m = n - 1;
  const Point3 normal = newellNormal(points, m);
  if (length(normal) <= kFlatNormalEpsilon * squaredExtent(points, m)) return false;
  EarClipper e{points, {}, {}, m};
  projectToPlane(points, m, normal, e.flat);
  for (int i = 0; i < m; ++i) e.corner[i] = i;
  while (e.remaining > 3) {
    if (!cutOneCorner(e, polyline, faces)) {
      fanRemaining(e, polyline, faces);
      return true;
    }
  }
  if (e.remaining == 3) fanRemaining(e, polyline, faces);
  return true;
}

StripWalk startStripWalk(const Point3* a, int na, const Point3* b, int nb) {
  StripWalk w{StripRun{a, 1, na, runLength(a, na, 1)},
              StripRun{b + (nb - 1), -1, nb, runLength(b + (nb - 1), nb, -1)}};
  measureNext(w.a);
  measureNext(w.b);
  return w;
}

bool isWalkDone(const StripWalk& w) {
  return w.a.atEnd() && w.b.atEnd();
}

bool nextStepAdvancesFirst(const StripWalk& w) {
  return w.b.atEnd() || (!w.a.atEnd() && nextFraction(w.a) <= nextFraction(w.b));
}

void takeStep(StripWalk& w, bool first) {
  advance(first ? w.a : w.b);
}

void triangulateStrip(const Point3* a, int na, const Point3* b, int nb, int polyline,
                      FaceTriangles& faces) {
  assert(na >= 1 && nb >= 1 && "a strip needs a point on each run");
  StripWalk w = startStripWalk(a, na, b, nb);
  while (!isWalkDone(w)) {
    const bool first = nextStepAdvancesFirst(w);
    if (first) {
      appendTriangle(faces, w.a.point(w.a.at), w.a.point(w.a.at + 1), w.b.point(w.b.at), polyline);
    } else {
      appendTriangle(faces, w.a.point(w.a.at), w.b.point(w.b.at + 1), w.b.point(w.b.at), polyline);
    }
    takeStep(w, first);
  }
}

void buildFaces(const ModelParameters& p, const FrameScratch& frame, const Drawing& d,
                FaceTriangles& faces) {
  faces.count = 0;
  faces.overflowed = false;
  faces.stripCount = 0;
  const int expected = kBodyPolylineCount + kPinPolylinesPerPosition * pinPositionCount(p) + 1;
  if (d.overflowed || d.polylineCount != expected) {
    faces.overflowed = true;
    return;
  }
  for (int i = 0; i + 1 < d.polylineCount; ++i) {
    if (!addFace(p, frame, d, i, faces)) {
      faces.overflowed = true;
      return;
    }
  }
}

}  // namespace tarvolk
