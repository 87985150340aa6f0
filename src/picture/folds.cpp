#include "picture/folds.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace tarvolk {

namespace {

Point3 minus(Point3 p, Point3 q) {
  return {p.x - q.x, p.y - q.y, p.z - q.z};
}

Point3 crossProduct(Point3 u, Point3 v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

double length(Point3 v) {
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

bool samePoint(Point3 p, Point3 q) {
  return p.x == q.x && p.y == q.y && p.z == q.z;
}

// A normal shorter than this share of the product of the lengths it was made from points
// nowhere: the two were parallel, or one had no length.
constexpr double kDegenerateNormal = 1e-12;

// The cosine of the outward normal of face triangle t with the line of sight.
double triangleCosine(const FaceTriangle& t) {
  const Point3 n = crossProduct(minus(t.b, t.a), minus(t.c, t.a));
  const double l = length(n);
  return l > 0.0 ? n.y / l : 0.0;
}

// --- the rungs ------------------------------------------------------------------------------

// A station of the strip: the rung from point i of run a to point j of run b (walk indices).
struct Rung {
  int i;
  int j;
};

// The run's tangent at point i of its walk: its neighbours' difference, one-sided at the ends.
Point3 tangentAt(const StripRun& r, int i) {
  return minus(r.point(std::min(i + 1, r.n - 1)), r.point(std::max(i - 1, 0)));
}

double squaredLength(Point3 v) {
  return v.x * v.x + v.y * v.y + v.z * v.z;
}

// The cosine of tangent x rung, turned outward, or fallback where that has no direction.
double endCosine(Point3 tangent, Point3 rung, int orientation, double fallback) {
  const Point3 n = crossProduct(tangent, rung);
  const double nn = squaredLength(n);
  if (!(nn >
        kDegenerateNormal * kDegenerateNormal * squaredLength(tangent) * squaredLength(rung))) {
    return fallback;
  }
  return orientation * n.y / std::sqrt(nn);
}

// The cosines at the rung's two ends.
struct RungCosines {
  double atA;
  double atB;
};

RungCosines rungCosines(const StripWalk& w, Rung r, int orientation, double fallback) {
  const Point3 rung = minus(w.b.point(r.j), w.a.point(r.i));
  return {endCosine(tangentAt(w.a, r.i), rung, orientation, fallback),
          endCosine(tangentAt(w.b, r.j), rung, orientation, fallback)};
}

bool facesViewer(double cosine) {
  return cosine > kFoldEdgeOnCosine;
}

// Where the cosine passes kFoldEdgeOnCosine between p0 (cosine u0) and p1 (u1); p0 itself
// when the two are one point. Precondition: facesViewer(u0) != facesViewer(u1).
Point3 crossingOn(Point3 p0, double u0, Point3 p1, double u1) {
  if (samePoint(p0, p1)) return p0;
  const double t = std::clamp((u0 - kFoldEdgeOnCosine) / (u0 - u1), 0.0, 1.0);
  return {p0.x + t * (p1.x - p0.x), p0.y + t * (p1.y - p0.y), p0.z + t * (p1.z - p0.z)};
}

// --- the triangles each run point belongs to -------------------------------------------------

// The longest walk of a strip: a step for every point of its two runs but their first.
constexpr int kMaxStripSteps = 2 * kMaxCurvePoints;

// Per step of a strip's walk, whether it advanced run a; per point of each run, the first
// and the last step whose triangle has it.
struct StepRanges {
  std::array<bool, kMaxStripSteps> advancedFirst;
  std::array<int, kMaxCurvePoints> firstA;
  std::array<int, kMaxCurvePoints> lastA;
  std::array<int, kMaxCurvePoints> firstB;
  std::array<int, kMaxCurvePoints> lastB;
};

void touch(std::array<int, kMaxCurvePoints>& first, std::array<int, kMaxCurvePoints>& last,
           int point, int step) {
  first[point] = std::min(first[point], step);
  last[point] = std::max(last[point], step);
}

// The points' ranges from the steps' kinds (advancedFirst[0 .. steps - 1]).
void findStepRanges(int na, int nb, int steps, StepRanges& ranges) {
  std::fill(ranges.firstA.begin(), ranges.firstA.begin() + na, kMaxFaceTriangles);
  std::fill(ranges.lastA.begin(), ranges.lastA.begin() + na, -1);
  std::fill(ranges.firstB.begin(), ranges.firstB.begin() + nb, kMaxFaceTriangles);
  std::fill(ranges.lastB.begin(), ranges.lastB.begin() + nb, -1);
  int i = 0;
  int j = 0;
  for (int step = 0; step < steps; ++step) {
    touch(ranges.firstA, ranges.lastA, i, step);
    touch(ranges.firstB, ranges.lastB, j, step);
    if (ranges.advancedFirst[step]) {
      touch(ranges.firstA, ranges.lastA, ++i, step);
    } else {
      touch(ranges.firstB, ranges.lastB, ++j, step);
    }
  }
}

// --- writing the folds -----------------------------------------------------------------------

struct FoldWriter {
  FoldLines& out;
  bool open = false;
  int start = 0;  // the open fold's first point
};

// Adds p to the open fold; the segment to it lies over triangles near.first .. near.last.
struct Near {
  int first;
  int last;
};

void addFoldPoint(FoldWriter& w, Point3 p, Near near) {
  FoldLines& f = w.out;
  if (f.pointCount > w.start && samePoint(f.points[f.pointCount - 1], p)) return;
  if (f.pointCount >= kMaxFoldPoints) {
    f.overflowed = true;
    return;
  }
  if (f.pointCount > w.start) {
    f.nearFirst[f.pointCount - 1] = near.first;
    f.nearLast[f.pointCount - 1] = near.last;
  }
  f.points[f.pointCount] = storedPoint(p);
  ++f.pointCount;
}

void endFold(FoldWriter& w) {
  if (!w.open) return;
  w.open = false;
  FoldLines& f = w.out;
  if (f.pointCount - w.start < 2) {
    f.pointCount = w.start;
    return;
  }
  if (f.polylineCount >= kMaxFoldPolylines) {
    f.overflowed = true;
    f.pointCount = w.start;
    return;
  }
  f.ends[f.polylineCount] = f.pointCount;
  ++f.polylineCount;
}

void startFold(FoldWriter& w, Point3 p) {
  endFold(w);
  w.open = true;
  w.start = w.out.pointCount;
  addFoldPoint(w, p, {0, -1});
}

// --- one cell: the triangle between two neighbouring rungs -----------------------------------

// The cell's four sides, in order round it: run a's segment, the exit rung, run b's segment
// (one of the two runs' is a single point) and the entry rung.
enum Side { kRunA, kExit, kRunB, kEntry, kSides };

struct Cell {
  std::array<double, 4> corner;  // entry on a, exit on a, exit on b, entry on b
  std::array<bool, kSides> crossed;
  std::array<Point3, kSides> at;
  // For a run's side that is crossed: its end where the face looks at the viewer (the run
  // itself where it is one point).
  std::array<Point3, kSides> frontEnd;
};

bool isRunSide(Side s) {
  return s == kRunA || s == kRunB;
}

// The pairs of sides that the fold joins in the cell; returns their count (0 to 2).
int pairSides(const Cell& c, std::array<std::array<Side, 2>, 2>& pairs) {
  std::array<Side, kSides> sides{};
  int n = 0;
  for (int s = 0; s < kSides; ++s) {
    if (c.crossed[s]) sides[n++] = static_cast<Side>(s);
  }
  if (n == 2) {
    pairs[0] = {sides[0], sides[1]};
    return 1;
  }
  if (n != 4) return 0;
  // A saddle: the mean of the corners says which two opposite corners the folds cut off.
  const double mean = (c.corner[0] + c.corner[1] + c.corner[2] + c.corner[3]) / 4;
  if (facesViewer(mean) == facesViewer(c.corner[0])) {
    pairs[0] = {kRunA, kExit};
    pairs[1] = {kRunB, kEntry};
  } else {
    pairs[0] = {kEntry, kRunA};
    pairs[1] = {kExit, kRunB};
  }
  return 2;
}

bool has(const std::array<Side, 2>& pair, Side s) {
  return pair[0] == s || pair[1] == s;
}

Side other(const std::array<Side, 2>& pair, Side s) {
  return pair[0] == s ? pair[1] : pair[0];
}

// Writes the cell's fold pieces: one entering by the entry rung continues the open fold;
// one leaving by the exit rung stays open for the next cell.
void writeCell(FoldWriter& w, const Cell& c, Near near) {
  std::array<std::array<Side, 2>, 2> pairs{};
  const int n = pairSides(c, pairs);
  // The piece through the entry rung first: it belongs to the fold already open.
  if (n == 2 && has(pairs[1], kEntry)) std::swap(pairs[0], pairs[1]);
  for (int k = 0; k < n; ++k) {
    const std::array<Side, 2>& pair = pairs[k];
    if (has(pair, kEntry)) {
      if (!w.open) startFold(w, c.at[kEntry]);
      const Side to = other(pair, kEntry);
      addFoldPoint(w, c.at[to], near);
      if (isRunSide(to)) addFoldPoint(w, c.frontEnd[to], near);
      if (to != kExit) endFold(w);
      continue;
    }
    const Side from = has(pair, kExit) ? other(pair, kExit) : pair[0];
    const Side to = has(pair, kExit) ? kExit : pair[1];
    startFold(w, isRunSide(from) ? c.frontEnd[from] : c.at[from]);
    if (isRunSide(from)) addFoldPoint(w, c.at[from], near);
    addFoldPoint(w, c.at[to], near);
    if (isRunSide(to)) addFoldPoint(w, c.frontEnd[to], near);
    if (to != kExit) endFold(w);
  }
  if (!c.crossed[kExit]) endFold(w);
}

void setSide(Cell& c, Side s, Point3 p0, double u0, Point3 p1, double u1) {
  c.crossed[s] = facesViewer(u0) != facesViewer(u1);
  if (!c.crossed[s]) return;
  c.at[s] = crossingOn(p0, u0, p1, u1);
  c.frontEnd[s] = facesViewer(u0) ? p0 : p1;
}

// The triangles that share a corner with the triangle of the given step.
Near nearOf(const StepRanges& r, int step, int firstTriangle) {
  int i = 0;
  int j = 0;
  for (int k = 0; k < step; ++k) (r.advancedFirst[k] ? i : j) += 1;
  const int i1 = r.advancedFirst[step] ? i + 1 : i;
  const int j1 = r.advancedFirst[step] ? j : j + 1;
  const int lo = std::min({r.firstA[i], r.firstA[i1], r.firstB[j], r.firstB[j1]});
  const int hi = std::max({r.lastA[i], r.lastA[i1], r.lastB[j], r.lastB[j1]});
  return {firstTriangle + lo, firstTriangle + hi};
}

// The folds from fold `from` on hold, in place of their triangles, the step of the cell each
// segment lies in (nearFirst); turns the steps into the triangles near them. Only a strip
// that has folds needs the ranges.
void placeNearTriangles(const FaceStrip& strip, int steps, int from, StepRanges& ranges,
                        FoldLines& f) {
  if (f.polylineCount == from) return;
  findStepRanges(strip.firstCount, strip.secondCount, steps, ranges);
  for (int i = from; i < f.polylineCount; ++i) {
    for (int k = foldPolylineStart(f, i); k + 1 < f.ends[i]; ++k) {
      const Near near = nearOf(ranges, f.nearFirst[k], strip.firstTriangle);
      f.nearFirst[k] = near.first;
      f.nearLast[k] = near.last;
    }
  }
}

void findStripFolds(const Drawing& d, const FaceTriangles& faces, const FaceStrip& strip,
                    FoldWriter& w) {
  const Point3* a = &d.points[strip.firstPoint];
  StripWalk walk = startStripWalk(a, strip.firstCount, a + strip.firstCount, strip.secondCount);
  StepRanges ranges;
  const int from = w.out.polylineCount;
  Rung entry{0, 0};
  RungCosines in = rungCosines(walk, entry, strip.orientation,
                               triangleCosine(faces.triangles[strip.firstTriangle]));
  bool entryCrossed = facesViewer(in.atA) != facesViewer(in.atB);
  Point3 entryAt =
      entryCrossed ? crossingOn(walk.a.point(0), in.atA, walk.b.point(0), in.atB) : Point3{};
  int step = 0;
  for (; !isWalkDone(walk) && step < kMaxStripSteps; ++step) {
    const bool first = nextStepAdvancesFirst(walk);
    ranges.advancedFirst[step] = first;
    const Rung exit = first ? Rung{entry.i + 1, entry.j} : Rung{entry.i, entry.j + 1};
    const RungCosines out = rungCosines(
        walk, exit, strip.orientation, triangleCosine(faces.triangles[strip.firstTriangle + step]));
    Cell c{};
    c.corner = {in.atA, out.atA, out.atB, in.atB};
    c.crossed[kEntry] = entryCrossed;
    c.at[kEntry] = entryAt;
    setSide(c, kRunA, walk.a.point(entry.i), in.atA, walk.a.point(exit.i), out.atA);
    setSide(c, kExit, walk.a.point(exit.i), out.atA, walk.b.point(exit.j), out.atB);
    setSide(c, kRunB, walk.b.point(entry.j), in.atB, walk.b.point(exit.j), out.atB);
    writeCell(w, c, {step, step});
    takeStep(walk, first);
    entry = exit;
    in = out;
    entryCrossed = c.crossed[kExit];
    entryAt = c.at[kExit];
  }
  endFold(w);
  placeNearTriangles(strip, step, from, ranges, w.out);
}

}  // namespace

int foldPolylineStart(const FoldLines& f, int i) {
  assert(i >= 0 && i < f.polylineCount && "no such fold");
  return i == 0 ? 0 : f.ends[i - 1];
}

void findFolds(const Drawing& d, const FaceTriangles& faces, FoldLines& folds) {
  folds.pointCount = 0;
  folds.polylineCount = 0;
  folds.overflowed = false;
  if (faces.overflowed) return;
  FoldWriter w{folds};
  for (int s = 0; s < faces.stripCount; ++s) findStripFolds(d, faces, faces.strips[s], w);
}

}  // namespace tarvolk
