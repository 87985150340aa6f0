#include "picture/faces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/model.hpp"
#include "frame/frame.hpp"
#include "picture/drawing.hpp"
#include "pins/pin_station.hpp"
#include "support/chip_model.hpp"
#include "support/chip_views.hpp"

namespace tarvolk {
namespace {

using test_support::describe;
using test_support::kChipViews;
using test_support::viewModel;

struct Flat {
  double u;
  double v;
};

// --- the test's own geometry -------------------------------------------------------------

Point3 sub(Point3 p, Point3 q) {
  return {p.x - q.x, p.y - q.y, p.z - q.z};
}

double norm(Point3 v) {
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

double area(const FaceTriangle& t) {
  const Point3 e = sub(t.b, t.a);
  const Point3 f = sub(t.c, t.a);
  const Point3 c = {e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x};
  return 0.5 * norm(c);
}

double shoelaceArea(const std::vector<Flat>& p) {
  double s = 0.0;
  for (size_t i = 0; i < p.size(); ++i) {
    const Flat a = p[i];
    const Flat b = p[(i + 1) % p.size()];
    s += a.u * b.v - b.u * a.v;
  }
  return 0.5 * std::fabs(s);
}

// Crossing-number test: q strictly inside the polygon (q must not lie on its boundary).
bool isInside(const std::vector<Flat>& p, Flat q) {
  bool inside = false;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    if ((p[i].v > q.v) != (p[j].v > q.v)) {
      const double u = p[j].u + (q.v - p[j].v) * (p[i].u - p[j].u) / (p[i].v - p[j].v);
      if (q.u < u) inside = !inside;
    }
  }
  return inside;
}

// A plane tilted in space: origin + u U + v V with U, V orthonormal.
struct Plane {
  Point3 origin{1.5, -2.0, 0.75};
  Point3 U{0.6, 0.0, 0.8};
  Point3 V{0.0, 1.0, 0.0};
  Point3 at(Flat f) const {
    return {origin.x + f.u * U.x + f.v * V.x, origin.y + f.u * U.y + f.v * V.y,
            origin.z + f.u * U.z + f.v * V.z};
  }
  Flat of(Point3 p) const {
    const Point3 d = sub(p, origin);
    return {d.x * U.x + d.y * U.y + d.z * U.z, d.x * V.x + d.y * V.y + d.z * V.z};
  }
};

// A leg outline as the pins draw it, untilted: down the +u side, round the point, up.
std::vector<Flat> legOutline(double width, double tipWidth, double shoulder, double tip,
                             double point) {
  const double w = width / 2;
  const double t = tipWidth / 2;
  return {{w, 0},
          {w, -shoulder},
          {t, -shoulder},
          {t, -shoulder - tip},
          {0, -shoulder - point},
          {-t, -shoulder - tip},
          {-t, -shoulder},
          {-w, -shoulder},
          {-w, 0}};
}

struct PolygonCase {
  const char* what;
  std::vector<Flat> corners;  // not closed
};

std::vector<PolygonCase> polygonCases() {
  std::vector<PolygonCase> cases = {
      {"square", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
      {"clockwise L", {{0, 0}, {0, 3}, {1, 3}, {1, 1}, {3, 1}, {3, 0}}},
      {"pentagon with a straight corner", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 1}}},
      {"comb",
       {{0, 0},
        {5, 0},
        {5, 3},
        {4, 3},
        {4, 1},
        {3, 1},
        {3, 3},
        {2, 3},
        {2, 1},
        {1, 1},
        {1, 3},
        {0, 3}}},
      {"built-in leg", legOutline(0.6, 0.25, 0.5, 1.0, 1.2)},
      {"leg with a tip wider than the root", legOutline(0.3, 0.8, 0.5, 1.0, 1.2)},
      {"leg whose point turns back into the tip", legOutline(0.6, 0.25, 0.5, 1.0, 0.4)},
  };
  return cases;
}

std::vector<Point3> closedInPlane(const Plane& plane, const std::vector<Flat>& corners) {
  std::vector<Point3> points;
  for (const Flat f : corners) points.push_back(plane.at(f));
  points.push_back(points.front());
  return points;
}

bool isCornerOf(const std::vector<Point3>& corners, Point3 p) {
  return std::any_of(corners.begin(), corners.end(),
                     [&](Point3 c) { return c.x == p.x && c.y == p.y && c.z == p.z; });
}

// Triangles that lie inside the polygon and add up to its area cover it exactly once.
TEST(TriangulateFlatPolygon, CoversEveryPolygonExactlyOnceWithTrianglesOnItsCorners) {
  const Plane plane;
  const auto faces = std::make_unique<FaceTriangles>();
  for (const PolygonCase& c : polygonCases()) {
    const std::vector<Point3> points = closedInPlane(plane, c.corners);
    const int n = static_cast<int>(points.size());
    faces->count = 0;
    faces->overflowed = false;
    ASSERT_TRUE(triangulateFlatPolygon(points.data(), n, 7, *faces)) << c.what;
    EXPECT_LE(faces->count, n - 3) << c.what;
    double sum = 0.0;
    for (int i = 0; i < faces->count; ++i) {
      const FaceTriangle& t = faces->triangles[i];
      EXPECT_EQ(t.polyline, 7) << c.what;
      for (const Point3 p : {t.a, t.b, t.c}) EXPECT_TRUE(isCornerOf(points, p)) << c.what;
      const Flat a = plane.of(t.a);
      const Flat b = plane.of(t.b);
      const Flat d = plane.of(t.c);
      const Flat centroid = {(a.u + b.u + d.u) / 3, (a.v + b.v + d.v) / 3};
      if (area(t) > 1e-12) {
        EXPECT_TRUE(isInside(c.corners, centroid))
            << c.what << ": triangle " << i << " has its centroid outside the polygon";
      }
      sum += area(t);
    }
    EXPECT_NEAR(sum, shoelaceArea(c.corners), 1e-12 * shoelaceArea(c.corners)) << c.what;
  }
}

TEST(TriangulateFlatPolygon, RefusesPointsOnOneLineAndCountsOutOfRange) {
  const auto faces = std::make_unique<FaceTriangles>();
  faces->count = 0;
  const std::vector<Point3> line = {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}, {2, 2, 2}, {0, 0, 0}};
  EXPECT_FALSE(triangulateFlatPolygon(line.data(), 5, 0, *faces));
  const std::vector<Point3> two = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
  EXPECT_FALSE(triangulateFlatPolygon(two.data(), 3, 0, *faces));
  std::vector<Point3> many(kMaxFlatFacePoints + 1);
  for (int i = 0; i < kMaxFlatFacePoints; ++i) {
    many[i] = {std::cos(i * 0.3), 0.0, std::sin(i * 0.3)};
  }
  many.back() = many.front();
  EXPECT_FALSE(triangulateFlatPolygon(many.data(), kMaxFlatFacePoints + 1, 0, *faces));
  EXPECT_EQ(faces->count, 0);
}

// --- strips ---------------------------------------------------------------------------------

std::vector<double> normalisedArcLength(const std::vector<Point3>& run) {
  std::vector<double> s(run.size(), 0.0);
  for (size_t i = 1; i < run.size(); ++i) s[i] = s[i - 1] + norm(sub(run[i], run[i - 1]));
  for (double& v : s) v /= s.back();
  return s;
}

int indexOf(const std::vector<Point3>& run, Point3 p) {
  for (size_t i = 0; i < run.size(); ++i) {
    if (run[i].x == p.x && run[i].y == p.y && run[i].z == p.z) return static_cast<int>(i);
  }
  return -1;
}

// Two runs of different lengths, one crowded toward its start, the second stored the other
// way round as the body's faces store it. The strip is flat here, so its triangles must
// tile the quadrilateral; each takes one side of a run and one point of the other, every
// side of a run once, and never reaches further along one run than a step of the other's
// arc length from where it is on that other one.
TEST(TriangulateStrip, TilesTheStripAlongBothRunsInStepByArcLength) {
  const struct {
    const char* what;
    int na;
    int nb;
    double crowding;  // exponent of the spacing along run a
  } cases[] = {{"5 and 9 points, even", 5, 9, 1.0},
               {"9 and 5 points, a crowded", 9, 5, 3.0},
               {"2 and 30 points", 2, 30, 1.0},
               {"30 and 30 points, a crowded", 30, 30, 2.0}};
  const auto faces = std::make_unique<FaceTriangles>();
  for (const auto& c : cases) {
    std::vector<Point3> a;
    std::vector<Point3> b;  // in walking order, from next to a[0]
    for (int i = 0; i < c.na; ++i) a.push_back({10 * std::pow(i / (c.na - 1.0), c.crowding), 0, 0});
    for (int j = 0; j < c.nb; ++j) b.push_back({10.0 * j / (c.nb - 1), 0, 2});
    std::vector<Point3> stored(b.rbegin(), b.rend());
    faces->count = 0;
    triangulateStrip(a.data(), c.na, stored.data(), c.nb, 3, *faces);
    ASSERT_EQ(faces->count, c.na + c.nb - 2) << c.what;
    const std::vector<double> sa = normalisedArcLength(a);
    const std::vector<double> sb = normalisedArcLength(b);
    double stepA = 0.0;
    double stepB = 0.0;
    for (int i = 1; i < c.na; ++i) stepA = std::max(stepA, sa[i] - sa[i - 1]);
    for (int j = 1; j < c.nb; ++j) stepB = std::max(stepB, sb[j] - sb[j - 1]);
    std::vector<int> sidesA(c.na - 1, 0);
    std::vector<int> sidesB(c.nb - 1, 0);
    double sum = 0.0;
    for (int t = 0; t < faces->count; ++t) {
      const FaceTriangle& tri = faces->triangles[t];
      std::vector<int> onA;
      std::vector<int> onB;
      for (const Point3 p : {tri.a, tri.b, tri.c}) {
        if (indexOf(a, p) >= 0) onA.push_back(indexOf(a, p));
        if (indexOf(b, p) >= 0) onB.push_back(indexOf(b, p));
      }
      ASSERT_EQ(onA.size() + onB.size(), 3u) << c.what << ", triangle " << t;
      ASSERT_TRUE(onA.size() == 2 || onB.size() == 2) << c.what << ", triangle " << t;
      std::vector<int>& pair = onA.size() == 2 ? onA : onB;
      std::sort(pair.begin(), pair.end());
      ASSERT_EQ(pair[1], pair[0] + 1) << c.what << ", triangle " << t;
      ++(onA.size() == 2 ? sidesA : sidesB)[pair[0]];
      double lo = 2.0;
      double hi = -1.0;
      for (const int i : onA) lo = std::min(lo, sa[i]), hi = std::max(hi, sa[i]);
      for (const int j : onB) lo = std::min(lo, sb[j]), hi = std::max(hi, sb[j]);
      EXPECT_LE(hi - lo, std::max(stepA, stepB) + 1e-12) << c.what << ", triangle " << t;
      sum += area(tri);
    }
    for (int i = 0; i + 1 < c.na; ++i) EXPECT_EQ(sidesA[i], 1) << c.what << ", side a" << i;
    for (int j = 0; j + 1 < c.nb; ++j) EXPECT_EQ(sidesB[j], 1) << c.what << ", side b" << j;
    EXPECT_NEAR(sum, 20.0, 1e-9) << c.what;
  }
}

// --- the faces of whole frames ---------------------------------------------------------------

struct FrameFaces {
  std::unique_ptr<test_support::ChipModel> m;
  std::unique_ptr<Drawing> d = std::make_unique<Drawing>();
  std::unique_ptr<FaceTriangles> faces = std::make_unique<FaceTriangles>();
};

FrameFaces facesOf(const test_support::ChipView& v) {
  FrameFaces f;
  f.m = viewModel(v);
  drawFrame(f.m->params, f.m->frame, *f.d);
  buildFaces(f.m->params, f.m->frame, *f.d, *f.faces);
  return f;
}

using PointKey = std::array<double, 3>;
PointKey keyOf(Point3 p) {
  return {p.x, p.y, p.z};
}

// The body is a closed solid with its triangles turned outward: every side of a body
// triangle (of length above 0) is run once each way, by it and by its neighbour. A gap
// between faces, a missing triangle or a face turned the wrong way breaks this. Only the
// body's triangles are marked outward.
TEST(BuildFaces, TheBodysTrianglesCloseTheSolidEverySideRunOnceEachWay) {
  for (const auto& v : kChipViews) {
    const FrameFaces f = facesOf(v);
    ASSERT_FALSE(f.faces->overflowed) << describe(v);
    std::map<std::pair<PointKey, PointKey>, int> sides;
    for (int i = 0; i < f.faces->count; ++i) {
      const FaceTriangle& t = f.faces->triangles[i];
      EXPECT_EQ(t.outward, t.polyline < kBodyPolylineCount) << describe(v) << ", triangle " << i;
      if (t.polyline >= kBodyPolylineCount) continue;
      EXPECT_NE(t.polyline, 6) << describe(v) << ": the repeated near upper slope adds triangles";
      const std::array<Point3, 3> c = {t.a, t.b, t.c};
      for (int k = 0; k < 3; ++k) {
        const PointKey p = keyOf(c[k]);
        const PointKey q = keyOf(c[(k + 1) % 3]);
        if (p != q) ++sides[{p, q}];
      }
    }
    ASSERT_FALSE(sides.empty()) << describe(v);
    int wrong = 0;
    for (const auto& [side, uses] : sides) {
      const auto back = sides.find({side.second, side.first});
      if (uses != 1 || back == sides.end() || back->second != 1) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << describe(v) << ": " << wrong << " of " << sides.size()
                        << " directed sides are not run once each way";
  }
}

// Turned outward, the triangles enclose the body's volume (the divergence theorem): the
// six-cornered cross-section (the body's width at top and bottom, the row spacing at the
// middle, the thickness high) times the spine's length, exactly for a straight body and,
// by Pappus's rule for a section swept along its centre line, within a little for a bent one.
TEST(BuildFaces, TheBodysTrianglesEncloseTheSectionSweptAlongTheSpine) {
  for (const auto& v : kChipViews) {
    const FrameFaces f = facesOf(v);
    const test_support::ChipModel& m = *f.m;
    double volume = 0.0;
    for (int i = 0; i < f.faces->count; ++i) {
      const FaceTriangle& t = f.faces->triangles[i];
      if (!t.outward) continue;
      const Point3 a = t.a;
      const Point3 b = t.b;
      const Point3 c = t.c;
      volume += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) +
                 a.z * (b.x * c.y - b.y * c.x)) /
                6.0;
    }
    double spine = 0.0;
    for (int j = 1; j < m.params.spinePointCount; ++j) {
      spine += std::hypot(m.frame.spineX[j + 1] - m.frame.spineX[j],
                          m.frame.spineH[j + 1] - m.frame.spineH[j]);
    }
    const double section = m.params.bodyThickness * (m.params.bodyWidth + m.params.rowSpacing) / 2;
    const double tolerance = m.params.waveAmplitude == 0.0 ? 1e-9 : 0.01 * section * spine;
    EXPECT_NEAR(volume, section * spine, tolerance) << describe(v);
  }
}

// The areas of the pins' faces, from the model's dimensions: a root strip is the root (from
// rootA to rootB) times the standoff, a leg the wide part above the shoulder, the narrow
// tip and the triangular point. The view turns them rigidly, so the areas stay.
TEST(BuildFaces, EveryRootStripAndLegIsCoveredByItsOwnArea) {
  for (const auto& v : kChipViews) {
    const FrameFaces f = facesOf(v);
    const test_support::ChipModel& m = *f.m;
    const int positions = pinPositionCount(m.params);
    std::vector<double> sums(f.d->polylineCount, 0.0);
    for (int i = 0; i < f.faces->count; ++i) {
      const FaceTriangle& t = f.faces->triangles[i];
      ASSERT_GE(t.polyline, 0) << describe(v);
      ASSERT_LT(t.polyline, f.d->polylineCount - 1) << describe(v) << ": the border is no face";
      sums[t.polyline] += area(t);
      // Every corner is a point of the triangle's own polyline.
      bool found[3] = {false, false, false};
      const std::array<Point3, 3> c = {t.a, t.b, t.c};
      for (int k = polylineStart(*f.d, t.polyline); k < f.d->ends[t.polyline]; ++k) {
        for (int j = 0; j < 3; ++j) {
          const Point3 p = f.d->points[k];
          if (p.x == c[j].x && p.y == c[j].y && p.z == c[j].z) found[j] = true;
        }
      }
      EXPECT_TRUE(found[0] && found[1] && found[2]) << describe(v) << ", triangle " << i;
    }
    const double leg =
        m.params.pinWidth * m.params.pinShoulderHeight +
        m.params.pinTipWidth * m.params.pinTipLength +
        0.5 * m.params.pinTipWidth * (m.params.pinPointLength - m.params.pinTipLength);
    for (int p = 0; p < positions; ++p) {
      const PinRecord& pin = m.frame.pins[p];
      const double root = std::hypot(pin.rootB.x - pin.rootA.x, pin.rootB.h - pin.rootA.h);
      for (int row = 0; row < 2; ++row) {
        const int strip = kBodyPolylineCount + 4 * p + 2 * row;
        EXPECT_NEAR(sums[strip], root * m.params.pinStandoff, 1e-12)
            << describe(v) << ", pin position " << p << ", row " << row;
        EXPECT_NEAR(sums[strip + 1], leg, 1e-12)
            << describe(v) << ", pin position " << p << ", row " << row;
      }
    }
  }
}

// Seen from above, a straight body shows its top face and hides its bottom face; from below
// the other way round. The pins' faces are seen from both sides, never facing away.
TEST(FacesAwayFromViewer, TellsTheTopFromTheBottomFaceAsThePitchTurnsOver) {
  const struct {
    double pitch;
    bool topAway;
  } cases[] = {{25.0, false}, {60.0, false}, {-25.0, true}, {-60.0, true}};
  for (const auto& c : cases) {
    const test_support::ChipView v = {"straight", 0.0, 0.0, 30.0, c.pitch, 16, 1, 10, 0};
    const FrameFaces f = facesOf(v);
    int top = 0;
    int bottom = 0;
    for (int i = 0; i < f.faces->count; ++i) {
      const FaceTriangle& t = f.faces->triangles[i];
      const bool away = facesAwayFromViewer(t);
      if (t.polyline == 8) {
        EXPECT_EQ(away, c.topAway) << "pitch " << c.pitch << ", top triangle " << i;
        ++top;
      } else if (t.polyline == 1) {
        EXPECT_EQ(away, !c.topAway) << "pitch " << c.pitch << ", bottom triangle " << i;
        ++bottom;
      } else if (t.polyline >= kBodyPolylineCount) {
        EXPECT_FALSE(away) << "pitch " << c.pitch << ", pin triangle " << i;
      }
    }
    EXPECT_GT(top, 0) << "pitch " << c.pitch;
    EXPECT_GT(bottom, 0) << "pitch " << c.pitch;
  }
}

TEST(BuildFaces, TheLargestDrawableFrameFitsTheTable) {
  test_support::ChipView v = {
      "dense spine, 32 pins, steep wave", 2.5, 12.0, 10.0, 70.0, 32, 1, 3, 24};
  const FrameFaces f = facesOf(v);
  EXPECT_FALSE(f.faces->overflowed);
  // A strip of runs of n1 and n2 points gives n1 + n2 - 2 triangles, a polygon of c corners
  // (none of them straight) c - 2: the top and bottom faces run along the edges (N points)
  // twice, the four slopes along an edge and the outline (L points); the end faces have six
  // corners, the root strips four and the legs nine.
  const int n = f.m->params.spinePointCount;
  const int l = f.m->frame.outlineLast;
  const int expected = 2 * (2 * n - 2) + 4 * (n + l - 2) + 2 * 4 + 32 / 2 * 2 * (2 + 7);
  EXPECT_EQ(f.faces->count, expected);
  EXPECT_LE(f.faces->count, kMaxFaceTriangles);
}

// A drawing that is not the model's frame is refused, not misread.
TEST(BuildFaces, FlagsADrawingLaidOutOtherwiseThanTheModelsFrame) {
  const FrameFaces f = facesOf(kChipViews[0]);
  const auto faces = std::make_unique<FaceTriangles>();
  {
    test_support::ChipModel other = *f.m;
    other.params.pinCount = 14;  // one pin position fewer than drawn
    buildFaces(other.params, other.frame, *f.d, *faces);
    EXPECT_TRUE(faces->overflowed) << "pin count";
  }
  {
    test_support::ChipModel other = *f.m;
    other.frame.outlineLast -= 1;  // the long faces' runs no longer add up
    buildFaces(other.params, other.frame, *f.d, *faces);
    EXPECT_TRUE(faces->overflowed) << "outline length";
  }
  buildFaces(f.m->params, f.m->frame, *f.d, *faces);
  EXPECT_FALSE(faces->overflowed) << "the frame's own model";
}

}  // namespace
}  // namespace tarvolk
