#include "picture/hidden_lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/model.hpp"
#include "frame/frame.hpp"
#include "frame/model_check.hpp"
#include "picture/drawing.hpp"
#include "picture/faces.hpp"
#include "picture/view.hpp"
#include "pins/pin_station.hpp"
#include "support/allocation_count.hpp"
#include "support/chip_model.hpp"
#include "support/chip_views.hpp"

namespace tarvolk {
namespace {

using test_support::ChipView;
using test_support::describe;
using test_support::kChipViews;
using test_support::viewModel;

// --- a frame through the library ----------------------------------------------------------

struct HiddenFrame {
  std::unique_ptr<test_support::ChipModel> m;
  std::unique_ptr<Drawing> d = std::make_unique<Drawing>();
  std::unique_ptr<FaceTriangles> faces = std::make_unique<FaceTriangles>();
  std::unique_ptr<HiddenLineWork> work = std::make_unique<HiddenLineWork>();
  std::unique_ptr<VisibleDrawing> out = std::make_unique<VisibleDrawing>();
};

void removeFromFrame(HiddenFrame& f) {
  drawFrame(f.m->params, f.m->frame, *f.d);
  buildFaces(f.m->params, f.m->frame, *f.d, *f.faces);
  removeHiddenLines(*f.d, *f.faces, depthTolerance(f.m->params), *f.work, *f.out);
}

HiddenFrame hiddenFrame(const ChipView& v) {
  HiddenFrame f;
  f.m = viewModel(v);
  removeFromFrame(f);
  return f;
}

// --- the test's own geometry -------------------------------------------------------------

Point3 lerp(Point3 p, Point3 q, double t) {
  return {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), p.z + t * (q.z - p.z)};
}

double distance(Point3 p, Point3 q) {
  return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                   (p.z - q.z) * (p.z - q.z));
}

// The parameter of q's foot on segment p0 p1 (0 for a segment of no length).
double footParameter(Point3 p0, Point3 p1, Point3 q) {
  const Point3 d = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
  const double dd = d.x * d.x + d.y * d.y + d.z * d.z;
  if (dd == 0.0) return 0.0;
  return ((q.x - p0.x) * d.x + (q.y - p0.y) * d.y + (q.z - p0.z) * d.z) / dd;
}

double distanceToSegment(Point3 p0, Point3 p1, Point3 q) {
  return distance(q, lerp(p0, p1, std::clamp(footParameter(p0, p1, q), 0.0, 1.0)));
}

// How close a piece's point must be to its segment: a few roundings of the cut.
constexpr double kOnSegment = 1e-9;

bool liesOn(Point3 p0, Point3 p1, Point3 q) {
  const double t = footParameter(p0, p1, q);
  return t >= -1e-12 && t <= 1 + 1e-12 && distanceToSegment(p0, p1, q) <= kOnSegment;
}

bool same(Point3 p, Point3 q) {
  return p.x == q.x && p.y == q.y && p.z == q.z;
}

// --- the solid, triangulated here from the model's curves and pins ------------------------
//
// Its own way: the strips between two curves are walked by x (the next point of lower x
// first), the end faces cut along fixed diagonals, the legs cut into their two
// rectangles and the point.

struct Corners {
  std::array<Point3, 3> p;
};

struct SolidBuilder {
  const test_support::ChipModel& m;
  ViewTransform view;
  std::vector<Corners> triangles;

  Point3 at(double x, double y, double h) const { return projectPoint(view, {x, y, h}); }
  void add(Point3 a, Point3 b, Point3 c) { triangles.push_back({{a, b, c}}); }
};

struct CurveRef {
  const Curve& x;
  const Curve& h;
  int n;
};

void addStrip(SolidBuilder& s, CurveRef a, double ya, CurveRef b, double yb) {
  int i = 1;
  int j = 1;
  while (i < a.n || j < b.n) {
    const bool advanceA = j == b.n || (i < a.n && a.x[i + 1] <= b.x[j + 1]);
    if (advanceA) {
      s.add(s.at(a.x[i], ya, a.h[i]), s.at(a.x[i + 1], ya, a.h[i + 1]), s.at(b.x[j], yb, b.h[j]));
      ++i;
    } else {
      s.add(s.at(a.x[i], ya, a.h[i]), s.at(b.x[j], yb, b.h[j]), s.at(b.x[j + 1], yb, b.h[j + 1]));
      ++j;
    }
  }
}

void addPins(SolidBuilder& s) {
  const test_support::ChipModel& m = s.m;
  for (int p = 0; p < pinPositionCount(m.params); ++p) {
    const PinRecord& pin = m.frame.pins[p];
    const double px = (pin.rootA.x + pin.rootB.x) * 0.5;
    const double ph = (pin.rootA.h + pin.rootB.h) * 0.5;
    for (const auto& [rowY, legY] :
         {std::pair{0.0, -m.params.pinStandoff},
          std::pair{m.params.rowSpacing, m.params.rowSpacing + m.params.pinStandoff}}) {
      const Point3 a0 = s.at(pin.rootA.x, rowY, pin.rootA.h);
      const Point3 b0 = s.at(pin.rootB.x, rowY, pin.rootB.h);
      const Point3 b1 = s.at(pin.rootB.x, legY, pin.rootB.h);
      const Point3 a1 = s.at(pin.rootA.x, legY, pin.rootA.h);
      s.add(a0, b0, b1);
      s.add(a0, b1, a1);
      const double w = 0.5 * m.params.pinWidth;
      const double t = 0.5 * m.params.pinTipWidth;
      const double sh = ph - m.params.pinShoulderHeight;
      const std::array<std::array<double, 2>, 9> leg = {{{px + w, ph},
                                                         {px + w, sh},
                                                         {px + t, sh},
                                                         {px + t, sh - m.params.pinTipLength},
                                                         {px, sh - m.params.pinPointLength},
                                                         {px - t, sh - m.params.pinTipLength},
                                                         {px - t, sh},
                                                         {px - w, sh},
                                                         {px - w, ph}}};
      std::array<Point3, 9> q{};
      for (int k = 0; k < 9; ++k) {
        const Point3 turned = tiltAboutPivot({leg[k][0], legY, leg[k][1]}, pin.tiltDeg, px, ph);
        q[k] = s.at(turned.x, legY, turned.z);
      }
      s.add(q[0], q[1], q[7]);
      s.add(q[0], q[7], q[8]);
      s.add(q[2], q[3], q[5]);
      s.add(q[2], q[5], q[6]);
      s.add(q[3], q[4], q[5]);
    }
  }
}

// Precondition: the frame's geometry is built (drawFrame ran).
std::vector<Corners> solidOf(const test_support::ChipModel& m) {
  SolidBuilder s{m, makeViewTransform(m.params), {}};
  const double inset = (m.params.rowSpacing - m.params.bodyWidth) / 2;
  const double nearPin = 0.0;
  const double nearFace = inset;
  const double farFace = m.params.rowSpacing - inset;
  const double farPin = m.params.rowSpacing;
  const CurveRef top{m.frame.topEdgeX, m.frame.topEdgeH, m.params.spinePointCount};
  const CurveRef bottom{m.frame.bottomEdgeX, m.frame.bottomEdgeH, m.params.spinePointCount};
  const CurveRef outline{m.frame.outlineX, m.frame.outlineH, m.frame.outlineLast};
  addStrip(s, bottom, nearFace, bottom, farFace);
  addStrip(s, outline, nearPin, top, nearFace);
  addStrip(s, bottom, nearFace, outline, nearPin);
  addStrip(s, outline, farPin, bottom, farFace);
  addStrip(s, outline, farPin, top, farFace);
  addStrip(s, top, farFace, top, nearFace);
  // An end face's corners need not lie in one plane; it is the surface between its far and
  // its near side, two quadrilaterals, here each cut along the diagonal from the far side's
  // lower corner.
  for (const bool first : {true, false}) {
    const int e = first ? 1 : m.params.spinePointCount;
    const int o = first ? 1 : m.frame.outlineLast;
    const Point3 bf = s.at(m.frame.bottomEdgeX[e], farFace, m.frame.bottomEdgeH[e]);
    const Point3 of = s.at(m.frame.outlineX[o], farPin, m.frame.outlineH[o]);
    const Point3 tf = s.at(m.frame.topEdgeX[e], farFace, m.frame.topEdgeH[e]);
    const Point3 tn = s.at(m.frame.topEdgeX[e], nearFace, m.frame.topEdgeH[e]);
    const Point3 on = s.at(m.frame.outlineX[o], nearPin, m.frame.outlineH[o]);
    const Point3 bn = s.at(m.frame.bottomEdgeX[e], nearFace, m.frame.bottomEdgeH[e]);
    s.add(bf, of, on);
    s.add(bf, on, bn);
    s.add(of, tf, tn);
    s.add(of, tn, on);
  }
  addPins(s);
  return s.triangles;
}

// --- classifying a point against the solid, by brute force ---------------------------------
//
// A point is covered when a triangle that contains it in the picture plane (its closed
// area) lies more than kDepthBand in front of it. The oracle looks at a sample and at the
// points of its line kEdgeBand (picture units) before and after it, and at eight points
// around it at that distance: hidden when all are covered, visible when none is, and
// undecided otherwise, that is within kEdgeBand of where the line goes behind a face or
// comes out, or of a face's side in front of it. It is also undecided where a triangle
// over the sample lies in front of it by less than kDepthBand but more than a rounding,
// where the two triangulations of a bent face may part.
constexpr double kEdgeBand = 2e-3;
constexpr double kDepthBand = 2e-3;
constexpr double kRounding = 1e-9;
// Triangles thinner than this share of their longest side squared are seen edge on.
constexpr double kOracleEdgeOn = 1e-7;

enum class Seen { visible, hidden, undecided };

struct FlatTriangle {
  std::array<double, 3> x;
  std::array<double, 3> z;
  std::array<double, 3> y;
  double twiceArea;
  double minX, maxX, minZ, maxZ;
};

// The triangles, and buckets of a plain square grid over their boxes.
struct Oracle {
  static constexpr int kSide = 48;
  std::vector<FlatTriangle> triangles;
  double x0 = 0, z0 = 0, cell = 1;
  std::vector<std::vector<int>> buckets = std::vector<std::vector<int>>(kSide * kSide);

  int column(double v, double origin) const {
    return std::clamp(static_cast<int>(std::floor((v - origin) / cell)), 0, kSide - 1);
  }
  const std::vector<int>& bucketAt(double x, double z) const {
    return buckets[column(z, z0) * kSide + column(x, x0)];
  }
};

FlatTriangle flatOf(const Corners& c) {
  FlatTriangle t{};
  for (int k = 0; k < 3; ++k) {
    t.x[k] = c.p[k].x;
    t.y[k] = c.p[k].y;
    t.z[k] = c.p[k].z;
  }
  t.twiceArea = (t.x[1] - t.x[0]) * (t.z[2] - t.z[0]) - (t.z[1] - t.z[0]) * (t.x[2] - t.x[0]);
  if (t.twiceArea < 0) {
    std::swap(t.x[1], t.x[2]);
    std::swap(t.y[1], t.y[2]);
    std::swap(t.z[1], t.z[2]);
    t.twiceArea = -t.twiceArea;
  }
  t.minX = std::min({t.x[0], t.x[1], t.x[2]});
  t.maxX = std::max({t.x[0], t.x[1], t.x[2]});
  t.minZ = std::min({t.z[0], t.z[1], t.z[2]});
  t.maxZ = std::max({t.z[0], t.z[1], t.z[2]});
  return t;
}

bool isEdgeOnHere(const FlatTriangle& t) {
  double longest = 0.0;
  for (int k = 0; k < 3; ++k) {
    longest = std::max(longest, std::hypot(t.x[(k + 1) % 3] - t.x[k], t.z[(k + 1) % 3] - t.z[k]));
  }
  return t.twiceArea <= kOracleEdgeOn * longest * longest;
}

Oracle oracleOf(const test_support::ChipModel& m) {
  Oracle o;
  for (const Corners& c : solidOf(m)) {
    const FlatTriangle t = flatOf(c);
    if (!isEdgeOnHere(t)) o.triangles.push_back(t);
  }
  double x1 = -INFINITY;
  double z1 = -INFINITY;
  o.x0 = o.z0 = INFINITY;
  for (const FlatTriangle& t : o.triangles) {
    o.x0 = std::min(o.x0, t.minX);
    o.z0 = std::min(o.z0, t.minZ);
    x1 = std::max(x1, t.maxX);
    z1 = std::max(z1, t.maxZ);
  }
  o.cell = std::max(x1 - o.x0, z1 - o.z0) / Oracle::kSide;
  for (size_t i = 0; i < o.triangles.size(); ++i) {
    const FlatTriangle& t = o.triangles[i];
    for (int r = o.column(t.minZ, o.z0); r <= o.column(t.maxZ, o.z0); ++r) {
      for (int c = o.column(t.minX, o.x0); c <= o.column(t.maxX, o.x0); ++c) {
        o.buckets[r * Oracle::kSide + c].push_back(static_cast<int>(i));
      }
    }
  }
  return o;
}

enum class Cover { none, slight, deep };

// How the triangles over (x, z) lie in front of depth y.
Cover coverAt(const Oracle& o, double x, double z, double y) {
  Cover cover = Cover::none;
  for (const int i : o.bucketAt(x, z)) {
    const FlatTriangle& t = o.triangles[i];
    std::array<double, 3> w{};
    bool inside = true;
    for (int k = 0; k < 3 && inside; ++k) {
      const int a = (k + 1) % 3;
      const int b = (k + 2) % 3;
      w[k] = ((t.x[b] - t.x[a]) * (z - t.z[a]) - (t.z[b] - t.z[a]) * (x - t.x[a])) / t.twiceArea;
      inside = w[k] >= -1e-12;
    }
    if (!inside) continue;
    const double depth = w[0] * t.y[0] + w[1] * t.y[1] + w[2] * t.y[2];
    if (depth > y + kDepthBand) return Cover::deep;
    if (depth > y + kRounding) cover = Cover::slight;
  }
  return cover;
}

// Faces in front of a sample's neighbours, kEdgeBand to the side, are looked for only this
// much farther than kDepthBand in front: a face through the sample's own line that rises
// toward the viewer at a slope up to kMaxSlope is not in front of the line.
constexpr double kMaxSlope = 10.0;

// The sample at parameter u of segment p0 p1, with its neighbours kEdgeBand along the line
// (along the line in space where it is seen end on) and eight around it in the picture.
Seen classify(const Oracle& o, Point3 p0, Point3 p1, double u) {
  const Point3 q = lerp(p0, p1, u);
  const Cover centre = coverAt(o, q.x, q.z, q.y);
  if (centre == Cover::slight) return Seen::undecided;
  const double flat = std::hypot(p1.x - p0.x, p1.z - p0.z);
  const double du = kEdgeBand / (flat > kEdgeBand ? flat : std::max(distance(p0, p1), kEdgeBand));
  int alongCovered = centre == Cover::deep ? 1 : 0;
  for (const double v : {std::max(0.0, u - du), std::min(1.0, u + du)}) {
    const Point3 n = lerp(p0, p1, v);
    if (coverAt(o, n.x, n.z, n.y) == Cover::deep) ++alongCovered;
  }
  int ringCovered = 0;
  int ringInFront = 0;
  for (int k = 0; k < 8; ++k) {
    const double a = k * (PI_VALUE / 4);
    const double x = q.x + kEdgeBand * std::cos(a);
    const double z = q.z + kEdgeBand * std::sin(a);
    if (coverAt(o, x, z, q.y) == Cover::deep) ++ringCovered;
    if (coverAt(o, x, z, q.y + kEdgeBand * kMaxSlope) == Cover::deep) ++ringInFront;
  }
  if (alongCovered == 3 && ringCovered == 8) return Seen::hidden;
  if (alongCovered == 0 && ringInFront == 0) return Seen::visible;
  return Seen::undecided;
}

// --- the implementation's answer at a point ---------------------------------------------------

struct PieceSegment {
  Point3 p0;
  Point3 p1;
  double minX, maxX, minZ, maxZ;
};

std::vector<PieceSegment> pieceSegments(const VisibleDrawing& v, bool withBorder) {
  std::vector<PieceSegment> out;
  const int count = withBorder ? v.polylineCount : v.polylineCount - 1;
  for (int i = 0; i < count; ++i) {
    for (int k = visiblePolylineStart(v, i); k + 1 < v.ends[i]; ++k) {
      const Point3 a = v.points[k];
      const Point3 b = v.points[k + 1];
      out.push_back(
          {a, b, std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.z, b.z), std::max(a.z, b.z)});
    }
  }
  return out;
}

bool isShown(const std::vector<PieceSegment>& pieces, Point3 q) {
  for (const PieceSegment& s : pieces) {
    if (q.x < s.minX - kOnSegment || q.x > s.maxX + kOnSegment || q.z < s.minZ - kOnSegment ||
        q.z > s.maxZ + kOnSegment) {
      continue;
    }
    if (distanceToSegment(s.p0, s.p1, q) <= kOnSegment) return true;
  }
  return false;
}

// --- samples along the drawing ---------------------------------------------------------------

struct Sample {
  int polyline;
  int segment;  // index of the segment's first point in the drawing
  Point3 q;
  Seen oracle;
  bool shown;
};

// Samples at most 0.01 apart in the picture plane, at least five a segment, its ends
// included; the border left out.
std::vector<Sample> sampleFrame(const HiddenFrame& f) {
  const Oracle oracle = oracleOf(*f.m);
  const std::vector<PieceSegment> pieces = pieceSegments(*f.out, false);
  std::vector<Sample> samples;
  const Drawing& d = *f.d;
  for (int i = 0; i + 1 < d.polylineCount; ++i) {
    for (int k = polylineStart(d, i); k + 1 < d.ends[i]; ++k) {
      const Point3 p0 = d.points[k];
      const Point3 p1 = d.points[k + 1];
      const double flatLength = std::hypot(p1.x - p0.x, p1.z - p0.z);
      const int n = std::max(4, static_cast<int>(std::ceil(flatLength / 0.01)));
      std::vector<PieceSegment> nearby;  // the pieces whose boxes meet the segment's
      for (const PieceSegment& piece : pieces) {
        if (piece.maxX >= std::min(p0.x, p1.x) - kOnSegment &&
            piece.minX <= std::max(p0.x, p1.x) + kOnSegment &&
            piece.maxZ >= std::min(p0.z, p1.z) - kOnSegment &&
            piece.minZ <= std::max(p0.z, p1.z) + kOnSegment) {
          nearby.push_back(piece);
        }
      }
      for (int s = 0; s <= n; ++s) {
        const double u = static_cast<double>(s) / n;
        const Point3 q = lerp(p0, p1, u);
        samples.push_back({i, k, q, classify(oracle, p0, p1, u), isShown(nearby, q)});
      }
    }
  }
  return samples;
}

struct Tally {
  int visible = 0;
  int hidden = 0;
  int undecided = 0;
  int disagree = 0;
};

// Every sample the oracle decides is shown exactly when the oracle sees it, in every view.
// Over all views the undecided samples are few, and plenty are shown and hidden. (Seen end
// on, the straight body's lines all lie on the outline of its near end, so there nearly
// everything behind is undecided.)
TEST(RemoveHiddenLines, AgreesWithABruteForceRayTestOfTheSolidAwayFromItsEdges) {
  Tally total;
  for (size_t i = 0; i < kChipViews.size(); ++i) {
    const ChipView& v = kChipViews[i];
    const HiddenFrame f = hiddenFrame(v);
    ASSERT_FALSE(f.out->overflowed) << describe(v);
    Tally tally;
    int reported = 0;
    for (const Sample& s : sampleFrame(f)) {
      switch (s.oracle) {
        case Seen::undecided:
          ++tally.undecided;
          continue;
        case Seen::visible:
          ++tally.visible;
          break;
        case Seen::hidden:
          ++tally.hidden;
          break;
      }
      const bool agrees = s.shown == (s.oracle == Seen::visible);
      if (agrees) continue;
      ++tally.disagree;
      if (++reported <= 5) {
        ADD_FAILURE() << describe(v) << ": polyline " << s.polyline << ", segment at point "
                      << s.segment << ", sample (" << s.q.x << ", " << s.q.y << ", " << s.q.z
                      << ") is " << (s.shown ? "shown" : "not shown") << " but the oracle "
                      << (s.oracle == Seen::visible ? "sees it" : "finds it hidden");
      }
    }
    EXPECT_EQ(tally.disagree, 0) << describe(v) << ": of "
                                 << tally.visible + tally.hidden + tally.undecided << " samples";
    EXPECT_GT(tally.visible, 0) << describe(v);
    total.visible += tally.visible;
    total.hidden += tally.hidden;
    total.undecided += tally.undecided;
  }
  const int all = total.visible + total.hidden + total.undecided;
  EXPECT_LT(total.undecided, all / 10);
  EXPECT_GT(total.visible, all / 5);
  EXPECT_GT(total.hidden, all / 5);
}

// Each visible piece runs along the drawing: its inner points are the original points of one
// polyline in their order (round the closing point of a closed one), its two ends lie on the
// segments next to them, and the pieces come in the drawing's order of polylines; the
// border square is the last polyline, unchanged.
TEST(RemoveHiddenLines, EveryPieceRunsAlongOnePolylineInTheDrawingsOrder) {
  for (const ChipView& v : kChipViews) {
    const HiddenFrame f = hiddenFrame(v);
    const Drawing& d = *f.d;
    const VisibleDrawing& out = *f.out;
    ASSERT_GE(out.polylineCount, 1) << describe(v);
    int previousPolyline = 0;
    for (int piece = 0; piece + 1 < out.polylineCount; ++piece) {
      const int first = visiblePolylineStart(out, piece);
      const int end = out.ends[piece];
      ASSERT_GE(end - first, 2) << describe(v) << ", piece " << piece;
      bool placed = false;
      for (int i = previousPolyline; i + 1 < d.polylineCount && !placed; ++i) {
        const int start = polylineStart(d, i);
        const int segments = d.ends[i] - start - 1;
        const bool closed = same(d.points[start], d.points[d.ends[i] - 1]);
        for (int s0 = 0; s0 < segments && !placed; ++s0) {
          // Walk the piece along the polyline from segment s0.
          int s = s0;
          bool fits = liesOn(d.points[start + s], d.points[start + s + 1], out.points[first]);
          double along =
              footParameter(d.points[start + s], d.points[start + s + 1], out.points[first]);
          for (int k = first + 1; k < end && fits; ++k) {
            const Point3 a = d.points[start + s];
            const Point3 b = d.points[start + s + 1];
            const Point3 q = out.points[k];
            if (k + 1 < end) {
              fits = same(q, b);  // an inner point is the segment's original end
              s = s + 1 == segments ? (closed ? 0 : segments) : s + 1;
              fits = fits && s < segments;
              along = 0.0;
            } else {
              fits = liesOn(a, b, q) && footParameter(a, b, q) >= along - 1e-12;
            }
          }
          placed = fits;
        }
        if (placed) previousPolyline = i;
      }
      EXPECT_TRUE(placed) << describe(v) << ": piece " << piece << " of " << (end - first)
                          << " points does not run along a polyline at or after "
                          << previousPolyline;
    }
    const int last = out.polylineCount - 1;
    const int border = d.polylineCount - 1;
    ASSERT_EQ(out.ends[last] - visiblePolylineStart(out, last),
              d.ends[border] - polylineStart(d, border))
        << describe(v);
    for (int k = 0; k < kSquarePoints; ++k) {
      EXPECT_TRUE(same(out.points[visiblePolylineStart(out, last) + k],
                       d.points[polylineStart(d, border) + k]))
          << describe(v) << ", border point " << k;
    }
  }
}

// A segment the oracle sees whole (a line on the faces' boundaries, with no face in front)
// comes out whole: the same two points, in one piece.
TEST(RemoveHiddenLines, ASegmentSeenWholeIsKeptWhole) {
  for (size_t i = 0; i < kChipViews.size(); ++i) {
    const ChipView& v = kChipViews[i];
    const HiddenFrame f = hiddenFrame(v);
    const std::vector<Sample> samples = sampleFrame(f);
    const std::vector<PieceSegment> pieces = pieceSegments(*f.out, false);
    int whole = 0;
    for (size_t s = 0; s < samples.size();) {
      size_t e = s;
      bool allSeen = true;
      while (e < samples.size() && samples[e].segment == samples[s].segment &&
             samples[e].polyline == samples[s].polyline) {
        allSeen = allSeen && samples[e].oracle == Seen::visible;
        ++e;
      }
      if (allSeen) {
        ++whole;
        const Point3 a = f.d->points[samples[s].segment];
        const Point3 b = f.d->points[samples[s].segment + 1];
        const bool kept = std::any_of(pieces.begin(), pieces.end(), [&](const PieceSegment& p) {
          return (same(p.p0, a) && same(p.p1, b)) || (same(p.p0, b) && same(p.p1, a));
        });
        EXPECT_TRUE(kept) << describe(v) << ": the segment from point " << samples[s].segment
                          << " of polyline " << samples[s].polyline << " is not kept whole";
      }
      s = e;
    }
    EXPECT_GT(whole, 20) << describe(v);
  }
}

double meanDepth(const Drawing& d, int polyline) {
  double sum = 0.0;
  for (int k = polylineStart(d, polyline); k < d.ends[polyline]; ++k) sum += d.points[k].y;
  return sum / (d.ends[polyline] - polylineStart(d, polyline));
}

// In the walking view the body hides most of the row of legs away from the viewer (the
// model's row at y = 0, which pitch and yaw turn to the back): a leg that the oracle finds
// hidden everywhere, its corners included, leaves no piece.
TEST(RemoveHiddenLines, AFarLegWhollyBehindTheBodyDisappearsInTheWalkingView) {
  const HiddenFrame f = hiddenFrame(kChipViews[0]);
  const Oracle oracle = oracleOf(*f.m);
  const std::vector<PieceSegment> pieces = pieceSegments(*f.out, false);
  const Drawing& d = *f.d;
  int behind = 0;
  for (int p = 0; p < pinPositionCount(f.m->params); ++p) {
    const int rowAtZero = kBodyPolylineCount + 4 * p + 1;
    const int otherRow = rowAtZero + 2;
    const int leg = meanDepth(d, rowAtZero) < meanDepth(d, otherRow) ? rowAtZero : otherRow;
    bool allHidden = true;
    for (int k = polylineStart(d, leg); k + 1 < d.ends[leg] && allHidden; ++k) {
      for (int s = 0; s <= 20 && allHidden; ++s) {
        allHidden = classify(oracle, d.points[k], d.points[k + 1], s / 20.0) == Seen::hidden;
      }
    }
    if (!allHidden) continue;
    ++behind;
    for (int k = polylineStart(d, leg); k + 1 < d.ends[leg]; ++k) {
      for (const PieceSegment& piece : pieces) {
        EXPECT_FALSE(liesOn(d.points[k], d.points[k + 1], piece.p0) &&
                     liesOn(d.points[k], d.points[k + 1], piece.p1))
            << "back leg of pin position " << p << ": a piece remains on its segment at " << k;
      }
    }
  }
  EXPECT_GE(behind, 4) << "the walking view hides most back legs behind the body";
}

// Nothing covers the chip's outermost points: in every direction of the picture plane the
// drawing's farthest point (the nearest to the viewer of those that coincide there) is shown.
TEST(RemoveHiddenLines, TheOutermostPointInEveryDirectionStaysVisible) {
  for (const ChipView& v : kChipViews) {
    const HiddenFrame f = hiddenFrame(v);
    const Drawing& d = *f.d;
    const std::vector<PieceSegment> pieces = pieceSegments(*f.out, false);
    const int chipPoints = polylineStart(d, d.polylineCount - 1);
    for (int dir = 0; dir < 72; ++dir) {
      const double a = dir * (2 * PI_VALUE / 72);
      const double ux = std::cos(a);
      const double uz = std::sin(a);
      int best = 0;
      for (int k = 1; k < chipPoints; ++k) {
        const double reach = d.points[k].x * ux + d.points[k].z * uz;
        const double bestReach = d.points[best].x * ux + d.points[best].z * uz;
        if (reach > bestReach + 1e-12 ||
            (reach >= bestReach - 1e-12 && d.points[k].y > d.points[best].y)) {
          best = k;
        }
      }
      EXPECT_TRUE(isShown(pieces, d.points[best]))
          << describe(v) << ": direction " << dir * 5 << " degrees, point " << best;
    }
  }
}

// The work space is the caller's: after the first frame, a frame's faces, folds and pieces
// take no allocation, whatever the view, at steep waves too.
TEST(RemoveHiddenLines, AllocatesNothingOnceTheTablesExist) {
  HiddenFrame f = hiddenFrame(kChipViews[0]);
  const auto folds = std::make_unique<FoldLines>();
  std::vector<ChipView> views(kChipViews.begin(), kChipViews.end());
  views.push_back({"walking, wave 5", 5.0, 12.0, 30.0, 25.0, 16, 4, 24, 0});
  int foldCount = 0;
  for (const ChipView& v : views) {
    const std::unique_ptr<test_support::ChipModel> m = viewModel(v);
    drawFrame(m->params, m->frame, *f.d);
    const long long before = test_support::allocationCount();
    buildFaces(m->params, m->frame, *f.d, *f.faces);
    findFolds(*f.d, *f.faces, *folds);
    removeHiddenLines(*f.d, *f.faces, folds.get(), depthTolerance(m->params), *f.work, *f.out);
    EXPECT_EQ(test_support::allocationCount(), before) << describe(v);
    EXPECT_GT(f.out->polylineCount, 1) << describe(v);
    foldCount += folds->polylineCount;
  }
  EXPECT_GT(foldCount, 0) << "no view had a fold to look for";
}

// --- small drawings with known answers -----------------------------------------------------

constexpr double kFixtureTolerance = 1e-9;

struct Fixture {
  std::unique_ptr<Drawing> d = std::make_unique<Drawing>();
  std::unique_ptr<FaceTriangles> faces = std::make_unique<FaceTriangles>();
  std::unique_ptr<HiddenLineWork> work = std::make_unique<HiddenLineWork>();
  std::unique_ptr<VisibleDrawing> out = std::make_unique<VisibleDrawing>();

  Fixture() {
    clearDrawing(*d);
    faces->count = 0;
    faces->overflowed = false;
  }
  void line(std::initializer_list<Point3> points) {
    for (const Point3 p : points) addPoint(*d, p);
    endPolyline(*d);
  }
  // A rectangle facing the viewer at depth y, as a face of two triangles (polyline -1: the
  // faces of these drawings are not among their lines).
  void wall(double x0, double x1, double z0, double z1, double y) {
    faces->triangles[faces->count++] = {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, -1, false};
    faces->triangles[faces->count++] = {{x0, y, z0}, {x1, y, z1}, {x0, y, z1}, -1, false};
  }
  void run() {
    line({{0, 0, 0}, {0, 0, 1}});  // stands for the border square: always kept
    removeHiddenLines(*d, *faces, kFixtureTolerance, *work, *out);
  }
  std::vector<std::vector<Point3>> pieces() const {
    std::vector<std::vector<Point3>> all;
    for (int i = 0; i + 1 < out->polylineCount; ++i) {
      all.emplace_back(out->points.begin() + visiblePolylineStart(*out, i),
                       out->points.begin() + out->ends[i]);
    }
    return all;
  }
};

void expectPoint(Point3 got, Point3 want, const std::string& context) {
  EXPECT_NEAR(got.x, want.x, 1e-12) << context;
  EXPECT_NEAR(got.y, want.y, 1e-12) << context;
  EXPECT_NEAR(got.z, want.z, 1e-12) << context;
}

// A line behind three walls comes out in four pieces cut exactly at the walls' sides; the
// same line in front of them, and one lying in the walls' own plane, stay whole.
TEST(RemoveHiddenLinesFixture, CutsALineBehindWallsExactlyAtTheirSides) {
  const struct {
    const char* what;
    double lineDepth;
    std::vector<std::array<double, 2>> pieces;  // x ranges
  } cases[] = {
      {"behind", 0.0, {{0, 2}, {3, 5}, {6, 8}, {9, 10}}},
      {"in front", 2.0, {{0, 10}}},
      {"in the walls' plane", 1.0, {{0, 10}}},
      {"behind by ten tolerances", 1.0 - 10 * kFixtureTolerance, {{0, 2}, {3, 5}, {6, 8}, {9, 10}}},
      {"behind by a tenth of the tolerance", 1.0 - 0.1 * kFixtureTolerance, {{0, 10}}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.line({{0, c.lineDepth, 1}, {10, c.lineDepth, 1}});
    f.wall(2, 3, 0, 2, 1.0);
    f.wall(5, 6, 0, 2, 1.0);
    f.wall(8, 9, 0, 2, 1.0);
    f.run();
    const auto pieces = f.pieces();
    ASSERT_EQ(pieces.size(), c.pieces.size()) << c.what;
    for (size_t i = 0; i < pieces.size(); ++i) {
      ASSERT_EQ(pieces[i].size(), 2u) << c.what << ", piece " << i;
      expectPoint(pieces[i][0], {c.pieces[i][0], c.lineDepth, 1}, c.what);
      expectPoint(pieces[i][1], {c.pieces[i][1], c.lineDepth, 1}, c.what);
    }
  }
}

// A segment behind a face's very side is hidden, also where the segment's box only touches
// the triangle's (the segment lies along that side): on each of the box's four sides.
TEST(RemoveHiddenLinesFixture, HidesASegmentAlongATrianglesSideWhereTheirBoxesOnlyTouch) {
  const struct {
    const char* what;
    std::array<Point3, 3> triangle;  // at depth 1
    std::array<Point3, 2> segment;   // at depth 0, on the triangle's side
  } cases[] = {
      {"on the box's right side",
       {{{0, 1, 0}, {1, 1, 0}, {1, 1, 1}}},
       {{{1, 0, 0.2}, {1, 0, 0.8}}}},
      {"on the box's left side", {{{1, 1, 0}, {2, 1, 0}, {1, 1, 1}}}, {{{1, 0, 0.2}, {1, 0, 0.8}}}},
      {"on the box's top", {{{0, 1, 0}, {1, 1, 1}, {0, 1, 1}}}, {{{0.2, 0, 1}, {0.8, 0, 1}}}},
      {"on the box's bottom", {{{0, 1, 1}, {0, 1, 2}, {1, 1, 1}}}, {{{0.2, 0, 1}, {0.8, 0, 1}}}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.line({c.segment[0], c.segment[1]});
    f.faces->triangles[f.faces->count++] = {storedPoint(c.triangle[0]), storedPoint(c.triangle[1]),
                                            storedPoint(c.triangle[2]), -1, false};
    f.run();
    EXPECT_EQ(f.pieces().size(), 0u) << c.what;
    // In front of the triangle the same segment is kept whole.
    Fixture front;
    const Point3 a{c.segment[0].x, 2, c.segment[0].z};
    const Point3 b{c.segment[1].x, 2, c.segment[1].z};
    front.line({a, b});
    front.faces->triangles[front.faces->count++] = f.faces->triangles[0];
    front.run();
    ASSERT_EQ(front.pieces().size(), 1u) << c.what;
    EXPECT_EQ(front.pieces()[0].size(), 2u) << c.what;
  }
}

// A line that passes through a wall's depth is hidden only where it lies behind the wall;
// a wall seen edge on hides nothing.
TEST(RemoveHiddenLinesFixture, HidesASlopingLineOnlyBehindTheWallAndNothingBehindAWallEdgeOn) {
  {
    Fixture f;
    f.line({{0, 0, 1}, {10, 2, 1}});  // depth 1 at x = 5
    f.wall(-1, 11, 0, 2, 1.0);
    f.run();
    const auto pieces = f.pieces();
    ASSERT_EQ(pieces.size(), 1u);
    // Hidden while the wall is more than the tolerance in front: up to depth 1 - tolerance.
    const double cut = 5 * (1 - kFixtureTolerance);
    expectPoint(pieces[0][0], {cut, 1 - kFixtureTolerance, 1}, "the cut");
    expectPoint(pieces[0][1], {10, 2, 1}, "the line's end");
  }
  {
    Fixture f;
    f.line({{0, 0, 1}, {10, 0, 1}});
    f.faces->triangles[f.faces->count++] = {{5, 1, 0}, {5, 2, 2}, {5, 3, 0}, -1, false};
    f.run();
    EXPECT_EQ(f.pieces().size(), 1u) << "a wall seen edge on";
  }
}

// A closed outline hidden in the middle of its first side is one run, from the far side of
// the wall round the corners to its near side.
TEST(RemoveHiddenLinesFixture, JoinsTheRunThroughAClosedPolylinesClosingPoint) {
  Fixture f;
  f.line({{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}, {0, 0, 0}});
  f.wall(1, 2, -1, 1, 1.0);
  f.run();
  const auto pieces = f.pieces();
  ASSERT_EQ(pieces.size(), 1u);
  const std::vector<Point3> want = {{2, 0, 0}, {4, 0, 0}, {4, 0, 4},
                                    {0, 0, 4}, {0, 0, 0}, {1, 0, 0}};
  ASSERT_EQ(pieces[0].size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    expectPoint(pieces[0][i], want[i], "point " + std::to_string(i));
  }
}

// Many large faces over one another would need more grid entries than the table holds at
// a fine grid; the grid is made coarser and the answer stays exact.
TEST(RemoveHiddenLinesFixture, ManyLargeFacesMakeTheGridCoarserNotWrong) {
  Fixture f;
  for (int w = 0; w < 1500; ++w) f.wall(0, 10, 0, 10, 1.0 + 0.0005 * w);  // depths 1 to 1.75
  f.wall(4, 5, 4, 5, 3.0);
  f.line({{-1, 0, 2}, {11, 0, 2}});      // behind all of them where they are
  f.line({{-1, 2, 4.5}, {11, 2, 4.5}});  // in front of the large ones, behind the small one
  f.run();
  const auto pieces = f.pieces();
  const std::vector<std::array<Point3, 2>> want = {{{{-1, 0, 2}, {0, 0, 2}}},
                                                   {{{10, 0, 2}, {11, 0, 2}}},
                                                   {{{-1, 2, 4.5}, {4, 2, 4.5}}},
                                                   {{{5, 2, 4.5}, {11, 2, 4.5}}}};
  ASSERT_EQ(pieces.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(pieces[i].size(), 2u) << "piece " << i;
    expectPoint(pieces[i][0], want[i][0], "piece " + std::to_string(i) + " start");
    expectPoint(pieces[i][1], want[i][1], "piece " + std::to_string(i) + " end");
  }
  EXPECT_LT(f.work->gridSide, kMaxGridSide);
}

// Lines cut by more walls than the table can hold: the result is flagged, and the tables are
// never written beyond their ends.
TEST(RemoveHiddenLinesFixture, FlagsPiecesBeyondTheCapacity) {
  Fixture f;
  for (int w = 0; w < 100; ++w) f.wall(w * 0.1, w * 0.1 + 0.05, 0, 100, 1.0);
  for (int k = 0; k < 400; ++k) addPoint(*f.d, {k % 2 == 0 ? 0.0 : 10.0, 0.0, 0.1 * k});
  endPolyline(*f.d);
  f.run();
  EXPECT_TRUE(f.out->overflowed);
  EXPECT_LE(f.out->pointCount, kMaxVisiblePoints);
  EXPECT_LE(f.out->polylineCount, kMaxVisiblePolylines);
}

// --- capacity ---------------------------------------------------------------------------------

// Over views all round, waves from flat to steep, no pins to the most, a coarse and the
// densest spine: the visible pieces never overflow, and stay well within the capacity, twice
// the largest drawing: below one and a half times the frame's own drawing.
TEST(RemoveHiddenLines, FramesAllRoundStayWellWithinTheCapacity) {
  HiddenFrame f;
  for (const double amplitude : {0.0, 1.0, 2.5}) {
    for (const int pins : {0, 32}) {
      for (const int density : {2, 24}) {
        for (int yaw = 0; yaw < 360; yaw += 45) {
          for (int pitch = -80; pitch <= 80; pitch += 40) {
            const ChipView v = {"sweep",
                                amplitude,
                                12.0,
                                static_cast<double>(yaw),
                                static_cast<double>(pitch),
                                pins,
                                2,
                                5,
                                density};
            f.m = viewModel(v);
            removeFromFrame(f);
            const std::string context = describe(v) + ", " + std::to_string(pins) +
                                        " pins, density " + std::to_string(density);
            ASSERT_FALSE(f.out->overflowed) << context;
            EXPECT_LE(f.out->pointCount, 1.5 * f.d->pointCount) << context;
            EXPECT_LE(f.out->polylineCount, f.d->pointCount / 2) << context;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarvolk
