/*
 * Checks how segmentAngle and buildEdges turn a spine into a top and a bottom edge curve, each
 * half the body thickness from the spine along its local normal. The models come from two helpers:
 * modelWithSpine takes hand-picked points and leaves the call to buildEdges to the test, while
 * builtBody runs the whole chain from clearing the curves to the edges. Spine point j and its two
 * edge points share slot j, counted from 1 to spinePointCount. Expected values come from closed
 * forms or are worked out again from the spine, and exact equality is asked for only where no
 * rounding can differ.
 */
#include "geometry/edges.hpp"
#include "support/chip_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

#include "geometry/spine.hpp"

namespace tarvolk {
namespace {

// Degrees pass through atan and PI_VALUE: a few ulps of 90 degrees.
constexpr double kAngleTolerance = 1e-12;
// Edge coordinates: degrees to radians and back, then sin and cos.
constexpr double kEdgeTolerance = 1e-12;

// The tangent of 60 degrees; its reciprocal is the tangent of 30. Not constexpr, because standard
// C++ does not promise a constexpr std::sqrt before C++26.
const double kSqrt3 = std::sqrt(3.0);
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Takes x and z first and the depth y last, unlike Point3 itself, so that points of the side
// profile read as plain pairs. Swapping the last two arguments would still compile.
Point3 at(double x, double z, double y = 0.0) {
  return {x, y, z};
}

// A model whose spine is given point by point, so that the edges can be checked against
// values worked out by hand.
test_support::ChipModel modelWithSpine(std::initializer_list<Point2> points,
                                       double thickness = 1.0) {
  test_support::ChipModel m{};
  // The defaults go in before the thickness and the point count, so that they cannot replace the
  // values the caller asked for.
  initParameters(m.params);
  m.params.bodyThickness = thickness;
  m.params.spinePointCount = static_cast<int>(points.size());
  // Points start at slot 1, so the list must be shorter than kCurveCapacity. Slot 0 stays zero
  // from the value initialisation.
  int j = 1;
  for (const Point2& p : points) {
    m.frame.spineX[j] = p.x;
    m.frame.spineH[j] = p.h;
    ++j;
  }
  return m;
}

test_support::ChipModel builtBody(double amplitude, double phaseDeg, double thickness = 1.0) {
  test_support::ChipModel m{};
  initParameters(m.params);
  m.params.waveAmplitude = amplitude;
  m.frame.phaseDeg = phaseDeg;
  m.params.bodyThickness = thickness;
  // Slot 0 of spineX holds the middle of the body, not a point. It is an input of the spine
  // construction and has to be there before buildSpine runs.
  m.frame.spineX[0] = 0.5 * m.params.bodyLength;
  clearCurves(m.params, m.frame);
  // The order matters: the heights are the wave taken at the x values buildSpine finds, and the
  // edges need both coordinates of the points.
  buildSpine(m.params, m.frame);
  computeSpineHeights(m.params, m.frame);
  buildEdges(m.params, m.frame);
  return m;
}

TEST(SegmentAngle, StraightLineGivesItsDirectionInEveryMode) {
  struct Case {
    double slope;
    double degrees;
  };
  const Case cases[] = {{0.0, 0.0},
                        {1.0, 45.0},
                        {-1.0, -45.0},
                        {kSqrt3, 60.0},
                        {-kSqrt3, -60.0},
                        {1.0 / kSqrt3, 30.0},
                        {0.5, 26.5650511770779893}};
  for (const Case& c : cases) {
    // Unevenly spaced points on z = 0.3 + slope * x, at different depths.
    const auto on = [&](double x, double y) { return at(x, 0.3 + c.slope * x, y); };
    // With slope 1 the z values are -0.4, 0.5 and 1.8, so the two segments give 0.9 / 0.9 and 1.3
    // / 1.3. Both slopes are equal, hence their mean is too, and all three modes must agree. The
    // differing depths show that y does not enter the angle.
    const Point3 prev = on(-0.7, 2.0);
    const Point3 cur = on(0.2, 0.0);
    const Point3 next = on(1.5, -1.0);
    for (SpineEnd where : {SpineEnd::inner, SpineEnd::first, SpineEnd::last}) {
      EXPECT_NEAR(segmentAngle(prev, cur, next, where), c.degrees, kAngleTolerance)
          << "slope " << c.slope << ", end " << static_cast<int>(where);
    }
  }
}

TEST(SegmentAngle, InnerPointAveragesTheSlopesNotTheAngles) {
  struct Case {
    Point3 prev;
    Point3 cur;
    Point3 next;
    double degrees;
  };
  // The unevenly spaced rows also tell the plain mean from the direct line prev to next: in the
  // second row that line has slope 2 / 1.5, about 53.1 degrees, whereas the mean of 0 and 2 gives
  // 45.
  const Case cases[] = {
      {at(0, 0), at(1, 0), at(2, 1), 26.5650511770779893},     // slopes 0, 1: atan 0.5, not 22.5
      {at(0, 0), at(0.5, 0), at(1.5, 2), 45.0},                // slopes 0, 2: atan 1, not 31.7
      {at(0, 0), at(1, 1), at(2, 0), 0.0},                     // a crest: slopes 1, -1
      {at(0, 0), at(1, -1), at(3, -5), -56.3099324740202019},  // slopes -1, -2: atan -1.5
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(segmentAngle(c.prev, c.cur, c.next, SpineEnd::inner), c.degrees, kAngleTolerance)
        << "through (" << c.prev.x << ", " << c.prev.z << "), (" << c.cur.x << ", " << c.cur.z
        << "), (" << c.next.x << ", " << c.next.z << ")";
  }
}

TEST(SegmentAngle, EndModesUseOnlyTheirOwnSegment) {
  // Passing cur as its own neighbour makes a segment of zero length, whose slope would be 0 / 0.
  // The end modes have to keep that out of the result.
  const Point3 cur = at(1, 0);
  // The first point: only cur -> next counts, whatever prev is (buildEdges passes cur).
  for (const Point3& prev : {cur, at(-4, 9), at(0.5, -3)}) {
    // A prev of (-4, 9) gives an incoming slope of -9 / 5; averaged with the outgoing 1 it would
    // yield -0.4, far from 45 degrees.
    EXPECT_NEAR(segmentAngle(prev, cur, at(2, 1), SpineEnd::first), 45.0, kAngleTolerance)
        << "prev (" << prev.x << ", " << prev.z << ")";
  }
  // The last point: only prev -> cur counts.
  for (const Point3& next : {cur, at(7, -9), at(1.5, 3)}) {
    // Here a next of (7, -9) has slope -1.5 and would pull the mean to -0.75 if it were counted.
    EXPECT_NEAR(segmentAngle(at(0, 0), cur, next, SpineEnd::last), 0.0, kAngleTolerance)
        << "next (" << next.x << ", " << next.z << ")";
  }
}

TEST(BuildEdges, FlatBodyIsARectangleInTheSideProfile) {
  const test_support::ChipModel m = builtBody(0.0, 80.0);
  // Stops the test if the default count changes, since the loop below has 36 written into it.
  ASSERT_EQ(m.params.spinePointCount, 36);
  for (int j = 1; j <= 36; ++j) {
    // Exact comparison works because the direction is 0 degrees: the sine is 0 and the cosine 1,
    // so the offset is 0 in x and half the thickness of 1 in height.
    EXPECT_EQ(m.frame.topEdgeX[j], m.frame.spineX[j]) << "point " << j;
    EXPECT_EQ(m.frame.bottomEdgeX[j], m.frame.spineX[j]) << "point " << j;
    EXPECT_EQ(m.frame.topEdgeH[j], 0.5) << "point " << j;
    EXPECT_EQ(m.frame.bottomEdgeH[j], -0.5) << "point " << j;
  }
}

TEST(BuildEdges, StraightSpineGivesParallelEdgesHalfTheThicknessAway) {
  struct Case {
    double slope;
    double thickness;
  };
  // For slope 1 and thickness 2, half is 1 and the norm is sqrt(2), so the top edge point lies
  // about 0.7071 back in x and 0.7071 up, and the bottom one the same distance the other way.
  const Case cases[] = {{0.0, 1.0}, {0.5, 1.0}, {-2.0, 1.0}, {1.0, 2.0}, {-0.25, 0.4}};
  for (const Case& c : cases) {
    const auto on = [&](double x) { return Point2{x, 0.3 + c.slope * x}; };
    const test_support::ChipModel before = modelWithSpine(
        {on(0.0), on(0.2), on(0.7), on(0.8), on(1.6), on(2.0), on(2.9)}, c.thickness);
    // Works on a copy, so that the untouched spine remains for the exact comparison at the end of
    // the loop.
    test_support::ChipModel m = before;
    buildEdges(m.params, m.frame);
    // The normal (-sin, cos) of direction atan(slope) is (-slope, 1) / sqrt(1 + slope^2).
    const double half = 0.5 * c.thickness;
    const double norm = std::sqrt(1 + c.slope * c.slope);
    for (int j = 1; j <= m.params.spinePointCount; ++j) {
      const auto context = ::testing::Message() << "slope " << c.slope << ", thickness "
                                                << c.thickness << ", point " << j;
      EXPECT_NEAR(m.frame.topEdgeX[j], m.frame.spineX[j] - half * c.slope / norm, kEdgeTolerance)
          << context;
      EXPECT_NEAR(m.frame.topEdgeH[j], m.frame.spineH[j] + half / norm, kEdgeTolerance) << context;
      EXPECT_NEAR(m.frame.bottomEdgeX[j], m.frame.spineX[j] + half * c.slope / norm, kEdgeTolerance)
          << context;
      EXPECT_NEAR(m.frame.bottomEdgeH[j], m.frame.spineH[j] - half / norm, kEdgeTolerance)
          << context;
      EXPECT_EQ(m.frame.spineX[j], before.frame.spineX[j]) << context << ": the spine is only read";
      EXPECT_EQ(m.frame.spineH[j], before.frame.spineH[j]) << context << ": the spine is only read";
    }
  }
}

TEST(BuildEdges, KinkUsesTheMeanSlopeAtTheInnerPoint) {
  // Level from x = 0 to 1, then rising at 45 degrees to (2, 1).
  test_support::ChipModel m = modelWithSpine({{0, 0}, {1, 0}, {2, 1}});
  buildEdges(m.params, m.frame);
  struct Expected {
    double topX, topH, bottomX, bottomH;
  };
  const double r125 = std::sqrt(1.25);  // |(1, 0.5)|, the direction of mean slope 0.5
  const double r2 = std::sqrt(2.0);
  // At the middle point the slopes 0 and 1 average to 0.5. The unit normal is (-0.5, 1) / 1.118,
  // and half the thickness along it puts the top point near (0.7764, 0.4472) and the bottom one
  // near (1.2236, -0.4472).
  const Expected expected[] = {
      {0.0, 0.5, 0.0, -0.5},                                        // level: straight up
      {1 - 0.25 / r125, 0.5 / r125, 1 + 0.25 / r125, -0.5 / r125},  // atan 0.5
      {2 - 0.5 / r2, 1 + 0.5 / r2, 2 + 0.5 / r2, 1 - 0.5 / r2},     // 45 degrees
  };
  for (int j = 1; j <= 3; ++j) {
    // The table counts from 0, the curves from 1.
    const Expected& e = expected[j - 1];
    EXPECT_NEAR(m.frame.topEdgeX[j], e.topX, kEdgeTolerance) << "point " << j;
    EXPECT_NEAR(m.frame.topEdgeH[j], e.topH, kEdgeTolerance) << "point " << j;
    EXPECT_NEAR(m.frame.bottomEdgeX[j], e.bottomX, kEdgeTolerance) << "point " << j;
    EXPECT_NEAR(m.frame.bottomEdgeH[j], e.bottomH, kEdgeTolerance) << "point " << j;
  }
}

TEST(BuildEdges, EndPointsDependOnlyOnTheEndSegments) {
  const test_support::ChipModel original = builtBody(1.0, 80.0);
  test_support::ChipModel moved = original;
  // Move the third and the third-last spine points: the inner neighbours of the ends change
  // direction, the ends do not.
  moved.frame.spineH[3] += 0.2;
  moved.frame.spineH[34] -= 0.2;
  // Only the edges are rebuilt. Running computeSpineHeights again would put the wave heights back
  // and undo the two moves.
  buildEdges(moved.params, moved.frame);
  for (int j : {1, 36}) {
    // The end segments 1 to 2 and 35 to 36 are unchanged, so the same inputs pass through the same
    // arithmetic and the results must match bit for bit.
    EXPECT_EQ(moved.frame.topEdgeX[j], original.frame.topEdgeX[j]) << "point " << j;
    EXPECT_EQ(moved.frame.topEdgeH[j], original.frame.topEdgeH[j]) << "point " << j;
    EXPECT_EQ(moved.frame.bottomEdgeX[j], original.frame.bottomEdgeX[j]) << "point " << j;
    EXPECT_EQ(moved.frame.bottomEdgeH[j], original.frame.bottomEdgeH[j]) << "point " << j;
  }
  // Points 2 and 35 average in the segments that were moved. This guards against the test passing
  // merely because the moves had no effect.
  for (int j : {2, 35}) {
    EXPECT_NE(moved.frame.topEdgeX[j], original.frame.topEdgeX[j])
        << "point " << j << " should move";
  }
}

TEST(BuildEdges, EdgesAreOneThicknessApartAcrossTheSpine) {
  struct Case {
    double amplitude;
    double phaseDeg;
    double thickness;
  };
  const Case cases[] = {{1.0, 80.0, 1.0}, {3.0, 170.0, 1.0}, {2.0, 260.0, 0.6}, {3.0, 45.0, 1.5}};
  for (const Case& c : cases) {
    const test_support::ChipModel m = builtBody(c.amplitude, c.phaseDeg, c.thickness);
    const int n = m.params.spinePointCount;
    for (int j = 1; j <= n; ++j) {
      const auto context = ::testing::Message() << "amplitude " << c.amplitude << ", phase "
                                                << c.phaseDeg << ", point " << j;
      const double dx = m.frame.topEdgeX[j] - m.frame.bottomEdgeX[j];
      const double dh = m.frame.topEdgeH[j] - m.frame.bottomEdgeH[j];
      // The distance and the midpoint alone would still allow the pair to be turned about the
      // spine point or swapped; the checks further down fix the direction and the side.
      EXPECT_NEAR(std::sqrt(dx * dx + dh * dh), c.thickness, kEdgeTolerance) << context;
      EXPECT_NEAR(0.5 * (m.frame.topEdgeX[j] + m.frame.bottomEdgeX[j]), m.frame.spineX[j],
                  kEdgeTolerance)
          << context;
      EXPECT_NEAR(0.5 * (m.frame.topEdgeH[j] + m.frame.bottomEdgeH[j]), m.frame.spineH[j],
                  kEdgeTolerance)
          << context;
      EXPECT_GT(dh, 0.0) << context << ": the top edge lies above the bottom edge";

      // The offset to the top edge is normal to the direction (1, mean slope) of the spine
      // at j; where the spine rises, the top edge point moves back to smaller x.
      const int before = j == 1 ? 1 : j - 1;
      const int after = j == n ? n : j + 1;
      // At the ends, before or after equals j, so the quotient would divide by zero. The 0.0 is a
      // filler that mean never picks up.
      const double slopeIn = j == 1 ? 0.0
                                    : (m.frame.spineH[j] - m.frame.spineH[before]) /
                                          (m.frame.spineX[j] - m.frame.spineX[before]);
      const double slopeOut = j == n ? 0.0
                                     : (m.frame.spineH[after] - m.frame.spineH[j]) /
                                           (m.frame.spineX[after] - m.frame.spineX[j]);
      const double mean = j == 1 ? slopeOut : j == n ? slopeIn : 0.5 * (slopeIn + slopeOut);
      const double offsetX = m.frame.topEdgeX[j] - m.frame.spineX[j];
      const double offsetH = m.frame.topEdgeH[j] - m.frame.spineH[j];
      // This is the dot product of the offset with (1, mean), zero when they are perpendicular.
      // With mean 1 and thickness 1 the offset is about (-0.3536, 0.3536), which sums to 0.
      EXPECT_NEAR(offsetX + offsetH * mean, 0.0, kEdgeTolerance) << context;
      // A mean of zero needs no branch: the check above already holds offsetX to zero within the
      // tolerance.
      if (mean > 0) {
        EXPECT_LT(offsetX, 0.0) << context;
      } else if (mean < 0) {
        EXPECT_GT(offsetX, 0.0) << context;
      }
    }
  }
}

TEST(BuildEdges, ReadsAndWritesOnlyTheSpinePoints) {
  // Finite and exactly representable in double, so a slot that was never written still compares
  // equal.
  constexpr double kUntouched = -12345.5;
  test_support::ChipModel m =
      modelWithSpine({{0.0, 0.1}, {0.3, 0.2}, {0.6, 0.15}, {0.9, 0.4}, {1.2, 0.35}});
  const int n = m.params.spinePointCount;
  // Slots next to the points hold NaN: an edge point that reads them comes out NaN.
  m.frame.spineX[0] = m.frame.spineH[0] = kNaN;
  m.frame.spineX[n + 1] = m.frame.spineH[n + 1] = kNaN;
  m.frame.topEdgeX.fill(kUntouched);
  m.frame.topEdgeH.fill(kUntouched);
  m.frame.bottomEdgeX.fill(kUntouched);
  m.frame.bottomEdgeH.fill(kUntouched);
  // Stands for the curves that buildEdges has no business writing.
  m.frame.outlineX.fill(kUntouched);

  buildEdges(m.params, m.frame);

  // Runs over the whole table, slot 0 included, so that a write before the first point or past the
  // last one is noticed.
  for (int j = 0; j < kCurveCapacity; ++j) {
    const bool point = j >= 1 && j <= n;
    for (const Curve* edge :
         {&m.frame.topEdgeX, &m.frame.topEdgeH, &m.frame.bottomEdgeX, &m.frame.bottomEdgeH}) {
      if (point) {
        EXPECT_TRUE(std::isfinite((*edge)[j])) << "slot " << j;
      } else {
        EXPECT_EQ((*edge)[j], kUntouched) << "slot " << j;
      }
    }
    EXPECT_EQ(m.frame.outlineX[j], kUntouched) << "outline slot " << j;
  }
}

}  // namespace
}  // namespace tarvolk
