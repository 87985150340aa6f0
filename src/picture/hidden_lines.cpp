#include "picture/hidden_lines.hpp"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>

namespace tarvolk {

namespace {

// --- the triangles in the picture plane ---------------------------------------------------

double twiceArea(const ProjectedTriangle& t) {
  return (t.x[1] - t.x[0]) * (t.z[2] - t.z[0]) - (t.z[1] - t.z[0]) * (t.x[2] - t.x[0]);
}

double longestSideSquared(const ProjectedTriangle& t) {
  double longest = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double dx = t.x[(k + 1) % 3] - t.x[k];
    const double dz = t.z[(k + 1) % 3] - t.z[k];
    longest = std::max(longest, dx * dx + dz * dz);
  }
  return longest;
}

ProjectedTriangle projected(const FaceTriangle& f) {
  ProjectedTriangle t{{f.a.x, f.b.x, f.c.x},
                      {f.a.z, f.b.z, f.c.z},
                      {f.a.y, f.b.y, f.c.y},
                      0.0,
                      0.0,
                      0.0,
                      0.0,
                      0.0,
                      0};
  if (twiceArea(t) < 0) {
    std::swap(t.x[1], t.x[2]);
    std::swap(t.z[1], t.z[2]);
    std::swap(t.y[1], t.y[2]);
  }
  t.minX = std::min({t.x[0], t.x[1], t.x[2]});
  t.maxX = std::max({t.x[0], t.x[1], t.x[2]});
  t.minZ = std::min({t.z[0], t.z[1], t.z[2]});
  t.maxZ = std::max({t.z[0], t.z[1], t.z[2]});
  t.maxY = std::max({t.y[0], t.y[1], t.y[2]});
  return t;
}

bool isEdgeOn(const ProjectedTriangle& t) {
  return !(twiceArea(t) > kEdgeOnRatio * longestSideSquared(t));
}

void prepareTriangles(const FaceTriangles& faces, HiddenLineWork& w) {
  w.triangleCount = 0;
  const int n = std::clamp(faces.count, 0, kMaxFaceTriangles);
  for (int i = 0; i < n; ++i) {
    // Where a body triangle facing away lies in front of a line, a face of the body
    // facing the viewer lies in front of it too: the line of sight enters the body first.
    if (facesAwayFromViewer(faces.triangles[i])) continue;
    ProjectedTriangle t = projected(faces.triangles[i]);
    if (isEdgeOn(t)) continue;
    t.face = i;
    w.triangles[w.triangleCount] = t;
    ++w.triangleCount;
  }
}

// --- the grid -------------------------------------------------------------------------------

struct CellRange {
  int x0;
  int x1;
  int z0;
  int z1;
};

int cellIndex(double v, double origin, double size, int side) {
  const double c = std::floor((v - origin) / size);
  if (!(c >= 0)) return 0;
  if (c >= side - 1) return side - 1;
  return static_cast<int>(c);
}

CellRange cellsOf(const HiddenLineWork& w, double minX, double maxX, double minZ, double maxZ) {
  const int s = w.gridSide;
  return {cellIndex(minX, w.gridMinX, w.cellWidth, s), cellIndex(maxX, w.gridMinX, w.cellWidth, s),
          cellIndex(minZ, w.gridMinZ, w.cellHeight, s),
          cellIndex(maxZ, w.gridMinZ, w.cellHeight, s)};
}

CellRange cellsOf(const HiddenLineWork& w, const ProjectedTriangle& t) {
  return cellsOf(w, t.minX, t.maxX, t.minZ, t.maxZ);
}

long long entriesFor(HiddenLineWork& w, int side) {
  w.gridSide = side;
  long long total = 0;
  for (int i = 0; i < w.triangleCount; ++i) {
    const CellRange r = cellsOf(w, w.triangles[i]);
    total += static_cast<long long>(r.x1 - r.x0 + 1) * (r.z1 - r.z0 + 1);
  }
  return total;
}

struct Extent {
  double width;
  double height;
};

// Puts the grid's corner at the triangles' lowest x and z; returns the size of their box.
Extent placeGrid(HiddenLineWork& w) {
  double minX = w.triangles[0].minX;
  double maxX = w.triangles[0].maxX;
  double minZ = w.triangles[0].minZ;
  double maxZ = w.triangles[0].maxZ;
  for (int i = 1; i < w.triangleCount; ++i) {
    minX = std::min(minX, w.triangles[i].minX);
    maxX = std::max(maxX, w.triangles[i].maxX);
    minZ = std::min(minZ, w.triangles[i].minZ);
    maxZ = std::max(maxZ, w.triangles[i].maxZ);
  }
  w.gridMinX = minX;
  w.gridMinZ = minZ;
  return {std::max(maxX - minX, DBL_MIN), std::max(maxZ - minZ, DBL_MIN)};
}

// About one triangle a cell, then coarser until the entries fit; one cell always fits.
// Sets the side and the cells' size.
void sizeGrid(HiddenLineWork& w, Extent box) {
  int side = 1;
  while (side < kMaxGridSide && side * side < w.triangleCount) side *= 2;
  for (;; side /= 2) {
    w.cellWidth = box.width / side;
    w.cellHeight = box.height / side;
    if (side == 1 || entriesFor(w, side) <= kMaxGridEntries) break;
  }
  w.gridSide = side;
}

void fillGrid(HiddenLineWork& w) {
  const int cells = w.gridSide * w.gridSide;
  std::fill(w.cellStart.begin(), w.cellStart.begin() + cells + 1, 0);
  for (int i = 0; i < w.triangleCount; ++i) {
    const CellRange r = cellsOf(w, w.triangles[i]);
    for (int cz = r.z0; cz <= r.z1; ++cz) {
      for (int cx = r.x0; cx <= r.x1; ++cx) ++w.cellStart[cz * w.gridSide + cx + 1];
    }
  }
  for (int c = 0; c < cells; ++c) w.cellStart[c + 1] += w.cellStart[c];
  // cellStart[c] is the start of cell c; fill with it as the cursor, which leaves it at the
  // start of cell c + 1, then shift the starts back by one cell.
  for (int i = 0; i < w.triangleCount; ++i) {
    const CellRange r = cellsOf(w, w.triangles[i]);
    for (int cz = r.z0; cz <= r.z1; ++cz) {
      for (int cx = r.x0; cx <= r.x1; ++cx) {
        const int c = cz * w.gridSide + cx;
        assert(w.cellStart[c] < w.cellStart[cells] && "grid entries out of step");
        w.entries[w.cellStart[c]] = i;
        ++w.cellStart[c];
      }
    }
  }
  for (int c = cells - 1; c > 0; --c) w.cellStart[c] = w.cellStart[c - 1];
  w.cellStart[0] = 0;
}

void buildGrid(HiddenLineWork& w) {
  w.gridSide = 1;
  if (w.triangleCount == 0) {
    w.gridMinX = w.gridMinZ = 0.0;
    w.cellWidth = w.cellHeight = 1.0;
    w.cellStart[0] = w.cellStart[1] = 0;
    return;
  }
  sizeGrid(w, placeGrid(w));
  fillGrid(w);
}

// --- one segment against one triangle -----------------------------------------------------

struct Segment {
  Point3 p0;
  Point3 p1;
  double minX;
  double maxX;
  double minZ;
  double maxZ;
  double minY;
  double length;  // in space
};

Segment segmentOf(Point3 p0, Point3 p1) {
  const double dx = p1.x - p0.x;
  const double dy = p1.y - p0.y;
  const double dz = p1.z - p0.z;
  return {p0,
          p1,
          std::min(p0.x, p1.x),
          std::max(p0.x, p1.x),
          std::min(p0.z, p1.z),
          std::max(p0.z, p1.z),
          std::min(p0.y, p1.y),
          std::sqrt(dx * dx + dy * dy + dz * dz)};
}

bool boxesMeet(const Segment& s, const ProjectedTriangle& t) {
  return s.minX <= t.maxX && t.minX <= s.maxX && s.minZ <= t.maxZ && t.minZ <= s.maxZ;
}

// The triangle's depth never exceeds its corners' (see triangleDepthAt), nor the segment's
// fall below its ends': a triangle no nearer than the segment's far end can hide nothing.
bool mayHide(const Segment& s, const ProjectedTriangle& t, double tolerance) {
  return t.maxY - tolerance > s.minY;
}

// The edge function of the side opposite corner k at point (x, z): positive inside.
double edgeFunction(const ProjectedTriangle& t, int k, double x, double z) {
  const int i = (k + 1) % 3;
  const int j = (k + 2) % 3;
  return (t.x[j] - t.x[i]) * (z - t.z[i]) - (t.z[j] - t.z[i]) * (x - t.x[i]);
}

struct EdgeValues {
  std::array<double, 3> at0;
  std::array<double, 3> at1;
};

// The triangle's depth at parameter u of the segment, from the edge functions as
// barycentric weights (kept in 0..1, so the depth stays within the corners' depths).
double triangleDepthAt(const ProjectedTriangle& t, const EdgeValues& e, double u) {
  double sum = 0.0;
  double weighted = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double w = std::max(0.0, e.at0[k] + u * (e.at1[k] - e.at0[k]));
    sum += w;
    weighted += w * t.y[k];
  }
  if (!(sum > 0)) return -INFINITY;
  return weighted / sum;
}

double segmentDepthAt(const Segment& s, double u) {
  return s.p0.y + u * (s.p1.y - s.p0.y);
}

// The parameters of the segment inside the closed triangle, or false when that is empty or
// a single point.
bool clipToTriangle(const EdgeValues& e, double& lo, double& hi) {
  lo = 0.0;
  hi = 1.0;
  for (int k = 0; k < 3; ++k) {
    const double a = e.at0[k];
    const double b = e.at1[k];
    if (a >= 0 && b >= 0) continue;
    if (a < 0 && b < 0) return false;
    const double cut = a / (a - b);
    if (a < 0) {
      lo = std::max(lo, cut);
    } else {
      hi = std::min(hi, cut);
    }
  }
  return lo < hi;
}

// The stretch of the segment that the triangle hides: where, inside it, the triangle's
// depth exceeds the segment's by more than the tolerance. Both depths are linear over the
// clipped stretch, so the border is one root of a linear function.
bool hiddenStretch(const Segment& s, const ProjectedTriangle& t, double tolerance,
                   HiddenInterval& out) {
  EdgeValues e{};
  for (int k = 0; k < 3; ++k) {
    e.at0[k] = edgeFunction(t, k, s.p0.x, s.p0.z);
    e.at1[k] = edgeFunction(t, k, s.p1.x, s.p1.z);
  }
  double lo = 0.0;
  double hi = 1.0;
  if (!clipToTriangle(e, lo, hi)) return false;
  const double dLo = triangleDepthAt(t, e, lo) - segmentDepthAt(s, lo) - tolerance;
  const double dHi = triangleDepthAt(t, e, hi) - segmentDepthAt(s, hi) - tolerance;
  if (!(dLo > 0) && !(dHi > 0)) return false;
  if (dLo > 0 && dHi > 0) {
    out = {lo, hi};
    return true;
  }
  const double cross = lo + (hi - lo) * (dLo / (dLo - dHi));
  out = dLo > 0 ? HiddenInterval{lo, cross} : HiddenInterval{cross, hi};
  return out.from < out.to;
}

// --- one segment against the grid ----------------------------------------------------------

// Face triangles first .. last hide nothing of the segment at hand; none when last < first.
struct Exempt {
  int first;
  int last;
};
constexpr Exempt kNoneExempt{0, -1};

// The hidden stretches of the segment, gathered into work.hidden; returns their count.
int gatherHidden(const Segment& s, double tolerance, Exempt exempt, HiddenLineWork& w) {
  if (w.triangleCount == 0) return 0;
  ++w.segmentStamp;
  int count = 0;
  const CellRange r = cellsOf(w, s.minX, s.maxX, s.minZ, s.maxZ);
  for (int cz = r.z0; cz <= r.z1; ++cz) {
    for (int cx = r.x0; cx <= r.x1; ++cx) {
      const int c = cz * w.gridSide + cx;
      for (int e = w.cellStart[c]; e < w.cellStart[c + 1]; ++e) {
        const int i = w.entries[e];
        if (w.seenBy[i] == w.segmentStamp) continue;
        w.seenBy[i] = w.segmentStamp;
        const ProjectedTriangle& t = w.triangles[i];
        if (!boxesMeet(s, t) || !mayHide(s, t, tolerance)) continue;
        if (t.face >= exempt.first && t.face <= exempt.last) continue;
        HiddenInterval h{};
        if (!hiddenStretch(s, t, tolerance, h)) continue;
        if (h.from <= 0.0 && h.to >= 1.0) {
          w.hidden[0] = {0.0, 1.0};
          return 1;
        }
        assert(count < kMaxFaceTriangles && "more hidden stretches than triangles");
        w.hidden[count] = h;
        ++count;
      }
    }
  }
  return count;
}

// Sorts and merges the stretches, dropping those shorter than minParam and closing gaps
// shorter than it. Returns the new count.
int mergeHidden(HiddenInterval* h, int count, double minParam) {
  std::sort(h, h + count,
            [](const HiddenInterval& a, const HiddenInterval& b) { return a.from < b.from; });
  int merged = 0;
  for (int i = 0; i < count; ++i) {
    if (h[i].to - h[i].from < minParam) continue;
    if (merged > 0 && h[i].from - h[merged - 1].to < minParam) {
      h[merged - 1].to = std::max(h[merged - 1].to, h[i].to);
      continue;
    }
    h[merged] = h[i];
    ++merged;
  }
  // Stretches reaching within minParam of an end reach the end.
  if (merged > 0 && h[0].from < minParam) h[0].from = 0.0;
  if (merged > 0 && h[merged - 1].to > 1.0 - minParam) h[merged - 1].to = 1.0;
  return merged;
}

// --- the output ------------------------------------------------------------------------------

struct PieceWriter {
  VisibleDrawing& out;
  bool open = false;          // a piece is being written
  bool atSegmentEnd = false;  // ... and its last point is the current segment's end
  int polylineFirstPiece = 0;
  bool firstPieceAtStart = false;  // the polyline's first piece starts at its first point
};

void put(VisibleDrawing& out, Point3 p) {
  if (out.pointCount >= kMaxVisiblePoints) {
    out.overflowed = true;
    return;
  }
  out.points[out.pointCount] = storedPoint(p);
  ++out.pointCount;
}

void endPiece(PieceWriter& w) {
  if (!w.open) return;
  w.open = false;
  w.atSegmentEnd = false;
  if (w.out.polylineCount >= kMaxVisiblePolylines) {
    w.out.overflowed = true;
    return;
  }
  w.out.ends[w.out.polylineCount] = w.out.pointCount;
  ++w.out.polylineCount;
}

Point3 pointAt(const Segment& s, double u) {
  if (u <= 0.0) return s.p0;
  if (u >= 1.0) return s.p1;
  return {s.p0.x + u * (s.p1.x - s.p0.x), s.p0.y + u * (s.p1.y - s.p0.y),
          s.p0.z + u * (s.p1.z - s.p0.z)};
}

// Writes the visible stretch [from, to] of the segment, continuing the open piece when it
// starts where that piece ends.
void writeVisible(PieceWriter& w, const Segment& s, double from, double to, bool firstSegment) {
  const bool continues = w.open && w.atSegmentEnd && from <= 0.0;
  if (!continues) {
    endPiece(w);
    if (firstSegment && from <= 0.0) w.firstPieceAtStart = true;
    put(w.out, pointAt(s, from));
    w.open = true;
  }
  put(w.out, pointAt(s, to));
  w.atSegmentEnd = to >= 1.0;
  if (!w.atSegmentEnd) endPiece(w);
}

void writeSegment(PieceWriter& w, const Segment& s, const HiddenInterval* hidden, int count,
                  bool firstSegment) {
  double from = 0.0;
  for (int i = 0; i < count; ++i) {
    if (hidden[i].from > from) writeVisible(w, s, from, hidden[i].from, firstSegment);
    from = hidden[i].to;
  }
  if (from < 1.0) {
    writeVisible(w, s, from, 1.0, firstSegment);
  } else {
    endPiece(w);
  }
}

// A closed polyline whose last piece runs into its closing point and whose first piece
// starts at its first point: the two are one run. The first piece's points move behind the
// last piece's, its first point (the closing point again) dropped.
void joinAtClosingPoint(VisibleDrawing& out, int firstPiece) {
  const int pieces = out.polylineCount - firstPiece;
  if (pieces < 2 || out.overflowed) return;
  const int begin = firstPiece == 0 ? 0 : out.ends[firstPiece - 1];
  const int firstEnd = out.ends[firstPiece];
  const int firstLength = firstEnd - begin;
  StoredPoint* p = out.points.data();
  std::rotate(p + begin, p + firstEnd, p + out.pointCount);
  const int moved = out.pointCount - firstLength;  // where the first piece now starts
  std::copy(p + moved + 1, p + out.pointCount, p + moved);
  --out.pointCount;
  for (int i = firstPiece; i + 1 < out.polylineCount; ++i) {
    out.ends[i] = out.ends[i + 1] - firstLength;
  }
  --out.polylineCount;
  out.ends[out.polylineCount - 1] = out.pointCount;
}

bool samePoint(Point3 p, Point3 q) {
  return p.x == q.x && p.y == q.y && p.z == q.z;
}

// A polyline to cut into its visible pieces: count points, and for a fold the triangles that
// hide nothing of each segment.
template <typename P>
struct PolylineSource {
  const P* points;
  int count;
  const int* exemptFirst;  // nullptr: every triangle may hide every segment
  const int* exemptLast;

  Exempt exemptOf(int k) const {
    return exemptFirst == nullptr ? kNoneExempt : Exempt{exemptFirst[k], exemptLast[k]};
  }
};

void copyPolyline(const Drawing& d, int i, VisibleDrawing& out) {
  for (int k = polylineStart(d, i); k < d.ends[i]; ++k) put(out, d.points[k]);
  if (out.polylineCount >= kMaxVisiblePolylines) {
    out.overflowed = true;
    return;
  }
  out.ends[out.polylineCount] = out.pointCount;
  ++out.polylineCount;
}

template <typename P>
void hidePolyline(const PolylineSource<P>& line, double tolerance, HiddenLineWork& work,
                  VisibleDrawing& out) {
  PieceWriter w{out};
  w.polylineFirstPiece = out.polylineCount;
  for (int k = 0; k + 1 < line.count; ++k) {
    const Segment s = segmentOf(line.points[k], line.points[k + 1]);
    int count = gatherHidden(s, tolerance, line.exemptOf(k), work);
    if (s.length < tolerance) {
      count = std::min(count, 1);  // a point: hidden or not, whatever the stretch's length
      if (count == 1) work.hidden[0] = {0.0, 1.0};
    } else {
      count = mergeHidden(work.hidden.data(), count, tolerance / s.length);
    }
    writeSegment(w, s, work.hidden.data(), count, k == 0);
  }
  const bool endsAtClosingPoint = w.open && w.atSegmentEnd;
  endPiece(w);
  if (endsAtClosingPoint && w.firstPieceAtStart &&
      samePoint(line.points[0], line.points[line.count - 1])) {
    joinAtClosingPoint(out, w.polylineFirstPiece);
  }
}

void hidePolyline(const Drawing& d, int i, double tolerance, HiddenLineWork& work,
                  VisibleDrawing& out) {
  const int first = polylineStart(d, i);
  if (d.ends[i] - first < 2) {
    copyPolyline(d, i, out);
    return;
  }
  hidePolyline(PolylineSource<Point3>{&d.points[first], d.ends[i] - first, nullptr, nullptr},
               tolerance, work, out);
}

void hideFold(const FoldLines& f, int i, double tolerance, HiddenLineWork& work,
              VisibleDrawing& out) {
  const int first = foldPolylineStart(f, i);
  hidePolyline(PolylineSource<StoredPoint>{&f.points[first], f.ends[i] - first, &f.nearFirst[first],
                                           &f.nearLast[first]},
               tolerance, work, out);
}

}  // namespace

int visiblePolylineStart(const VisibleDrawing& v, int i) {
  assert(i >= 0 && i < v.polylineCount && "no such visible polyline");
  return i == 0 ? 0 : v.ends[i - 1];
}

double depthTolerance(const ModelParameters& p) {
  const double extent = std::fabs(p.viewOffsetX) + std::fabs(p.viewOffsetY) +
                        std::fabs(p.viewOffsetZ) + p.bodyLength + p.rowSpacing + p.bodyThickness +
                        p.pinStandoff + p.pinShoulderHeight + p.pinPointLength +
                        2 * std::fabs(p.waveAmplitude);
  return 16384.0 * DBL_EPSILON * extent;
}

void removeHiddenLines(const Drawing& d, const FaceTriangles& faces, double tolerance,
                       HiddenLineWork& work, VisibleDrawing& out) {
  removeHiddenLines(d, faces, nullptr, tolerance, work, out);
}

void removeHiddenLines(const Drawing& d, const FaceTriangles& faces, const FoldLines* folds,
                       double tolerance, HiddenLineWork& work, VisibleDrawing& out) {
  out.pointCount = 0;
  out.polylineCount = 0;
  out.overflowed = faces.overflowed || d.overflowed || (folds != nullptr && folds->overflowed);
  prepareTriangles(faces, work);
  buildGrid(work);
  work.segmentStamp = 0;
  std::fill(work.seenBy.begin(), work.seenBy.begin() + work.triangleCount, 0);
  for (int i = 0; i + 1 < d.polylineCount; ++i) hidePolyline(d, i, tolerance, work, out);
  if (folds != nullptr) {
    for (int i = 0; i < folds->polylineCount; ++i) hideFold(*folds, i, tolerance, work, out);
  }
  if (d.polylineCount > 0) copyPolyline(d, d.polylineCount - 1, out);
}

}  // namespace tarvolk
