#include "pins/foot_solver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>

#include "core/model.hpp"
#include "geometry/spine.hpp"
#include "pins/pin_station.hpp"
#include "support/pin_models.hpp"

namespace tarvolk {
namespace {

using test_support::framedModel;
using test_support::layStraightSpine;
using test_support::OffLimits;

// A handful of double operations.
constexpr double kArithmeticTolerance = 1e-12;
// The spine points come out of the chain search within this of their ideal places, and the
// foot search settles to about the same.
constexpr double kFootTolerance = 1e-6;
// distanceToSpine rounds every square and the area formula to 32-bit floats; with the
// points within a unit of each other this leaves a few 1e-6.
constexpr double kFloatDistanceTolerance = 1e-5;

const double kSqrt3 = std::sqrt(3.0);

// The station point on its segment, as the pin's root middle.
Point2 stationPoint(const Model& m, const PinStation& s) {
  const int a = s.segmentIndex + 1;
  const int b = s.segmentIndex + 2;
  return {m.spineX[a] + 0.01 * s.fractionPct * (m.spineX[b] - m.spineX[a]),
          m.spineH[a] + 0.01 * s.fractionPct * (m.spineH[b] - m.spineH[a])};
}

double distance(Point2 p, Point2 q) {
  return std::hypot(p.x - q.x, p.h - q.h);
}

TEST(KneePoint, LiesSquareToTheTiltBelowTheStation) {
  struct Case {
    const char* name;
    Point2 p;
    Point2 q;
    double tiltDeg;
    Point2 knee;
    bool qOnTiltLine;
  };
  const double r = std::sqrt(0.09 - 0.01);  // the probe 0.1 from the station
  const Case cases[] = {
      {"right angle", {0, 0}, {0.1, 0}, 0, {0, -std::sqrt(0.08)}, true},
      // The probe is off the tilt line; the construction does not notice.
      {"probe off the line", {0, 0}, {0.1, -0.05}, 0, {0, -std::sqrt(0.0775)}, false},
      {"probe on the station", {2, 1}, {2, 1}, 0, {2, 1 - 0.3}, false},
      {"rising", {1, 2}, {1 + 0.05 * kSqrt3, 2.05}, 30, {1 + 0.5 * r, 2 - 0.5 * kSqrt3 * r}, true},
      {"falling",
       {1, 2},
       {1 + 0.05 * kSqrt3, 1.95},
       -30,
       {1 - 0.5 * r, 2 - 0.5 * kSqrt3 * r},
       true},
  };
  Model m{};
  initParameters(m);
  for (const Case& c : cases) {
    const Point2 k = kneePoint(m, c.p, c.q, c.tiltDeg);
    EXPECT_NEAR(k.x, c.knee.x, kArithmeticTolerance) << c.name;
    EXPECT_NEAR(k.h, c.knee.h, kArithmeticTolerance) << c.name;
    if (c.qOnTiltLine) {
      // Pythagoras: the knee is half a pin width from the probe.
      EXPECT_NEAR(distance(k, c.q), 0.5 * m.pinWidth, kArithmeticTolerance) << c.name;
    }
  }
}

TEST(DistanceToSpine, FlatSpineGivesTwiceTheKneeDepth) {
  // K = (x0, -y) and Q = (x0 + D, 0): the mirror point is (x0 - D, -2y).
  struct Case {
    double x0;
    double y;
    double offset;
    int index;
  };
  const Case cases[] = {
      {1.0, 0.1, 0.2, 3},     // a station early in its segment
      {5.5, 0.2, 0.1, 19},    //
      {4.1, 0.05, -0.2, 14},  // the probe behind the knee
      {9.9, 0.28, 0.05, 34},  // the last segment
      {0.05, 0.15, 0.25, 0},  // the first segment
  };
  const auto m = framedModel(16);
  for (const Case& c : cases) {
    const float d = distanceToSpine(*m, {c.x0, -c.y}, {c.x0 + c.offset, 0}, c.index);
    EXPECT_NEAR(d, 2 * c.y, kFloatDistanceTolerance) << "x0 " << c.x0 << " index " << c.index;
  }
}

TEST(DistanceToSpine, WalksBackPastPointsAtTheSameDistance) {
  // K at the origin; spine points 5 and 4 both one unit away, point 3 two units away. The
  // walk from point 5 keeps going at the tie and stops at point 3, so the line runs through
  // points 3 and 4 (x - 2h + 2 = 0), not through points 4 and 5 (x + h = 1).
  Model m{};
  initParameters(m);
  m.spinePointCount = 5;
  const Point2 points[] = {{-4, -1}, {-3, -0.5}, {-2, 0}, {0, 1}, {1, 0}};
  for (int j = 1; j <= 5; ++j) {
    m.spineX[j] = points[j - 1].x;
    m.spineH[j] = points[j - 1].h;
  }
  // The mirror point of Q = (0, 0.5) through K is (0, -0.5).
  const float d = distanceToSpine(m, {0, 0}, {0, 0.5}, 4);
  EXPECT_NEAR(d, 3 / std::sqrt(5.0), kFloatDistanceTolerance)
      << "1.06066 would mean the walk stopped at the tie";
}

TEST(DistanceToSpine, WalkEndsAtSpinePointOne) {
  // Every point back to point 1 is nearer to K than the one after it. The slot before
  // point 1 is not a point: it holds K itself, which would be the nearest of all.
  auto m = framedModel(16);
  const Point2 points[] = {{0, 0}, {1, 0}, {2, 1}, {3, 3}};
  for (int j = 1; j <= 4; ++j) {
    m->spineX[j] = points[j - 1].x;
    m->spineH[j] = points[j - 1].h;
  }
  const Point2 k = {-1, -0.5};
  m->spineX[0] = k.x;
  m->spineH[0] = k.h;
  float d = 0;
  {
    const OffLimits slotX(&m->spineX[0], sizeof(double));
    const OffLimits slotH(&m->spineH[0], sizeof(double));
    // Mirror point (-0.8, -0.5): half a unit from the line through points 1 and 2.
    d = distanceToSpine(*m, k, {-1.2, -0.5}, 3);
  }
  EXPECT_NEAR(d, 0.5, kFloatDistanceTolerance);
}

TEST(FindFoot, SixteenPinsOnTheFlatBodyStandHalfAPinAheadOfTheirStations) {
  const double feet[] = {10.6 / 9,     2 * 10.6 / 9, 3 * 10.6 / 9, 4 * 10.6 / 9,
                         5 * 10.6 / 9, 6 * 10.6 / 9, 7 * 10.6 / 9, 8 * 10.6 / 9};
  const auto m = framedModel(16);
  for (int i = 0; i < 8; ++i) {
    const PinStation s = pinStation(*m, i);
    const Point2 foot = findFoot(*m, s);
    EXPECT_NEAR(foot.x, feet[i], kFootTolerance) << "pin " << i;
    EXPECT_NEAR(foot.h, 0.0, kFootTolerance) << "pin " << i;
    // The foot lies past the end of the station's segment (the probe had to advance once)
    // and short of the spine point after it (so it had no reason to advance again).
    EXPECT_GT(foot.x, m->spineX[s.segmentIndex + 2]) << "pin " << i;
    EXPECT_LT(foot.x, m->spineX[s.segmentIndex + 3]) << "pin " << i;
  }
}

TEST(FindFoot, StraightSpineGivesTheStationPlusHalfAPinAlongTheSpine) {
  struct Case {
    const char* name;
    double angleDeg;
    int segment;
    double fractionPct;
  };
  const Case cases[] = {
      {"flat, mid segment", 0, 12, 40},
      {"rising", 30, 12, 40},
      {"falling", -30, 12, 40},
      {"steep rise", 60, 20, 10},
      // The station on its segment's first point gives no chord direction before the
      // first advance; the probe keeps the pin's tilt.
      {"flat, on the first point", 0, 10, 0},
      {"rising, on the first point", 30, 5, 0},
      {"falling, on the first point", -30, 20, 0},
      // The last segment: there is no spine point to advance to, the probe goes on along
      // the segment past spine point 36.
      {"flat, last segment", 0, 34, 50},
      {"rising, last segment", 30, 34, 60},
      {"falling, last segment", -30, 34, 90},
      // A station at 96 % passes two segment ends within half a pin width.
      {"flat, two advances", 0, 10, 96},
      {"rising, two advances", 30, 16, 98},
  };
  for (const Case& c : cases) {
    auto m = framedModel(16);
    layStraightSpine(*m, c.angleDeg);
    const double a = c.angleDeg * (PI_VALUE / 180);
    const double along = (c.segment + c.fractionPct / 100) * m->spineStep + 0.5 * m->pinWidth;
    Point2 foot;
    {
      // Nothing outside spine points 1..36 is a point.
      const OffLimits x0(&m->spineX[0], sizeof(double));
      const OffLimits h0(&m->spineH[0], sizeof(double));
      const OffLimits xTail(&m->spineX[37], sizeof(double) * (kCurveCapacity - 37));
      const OffLimits hTail(&m->spineH[37], sizeof(double) * (kCurveCapacity - 37));
      foot = findFoot(*m, PinStation{c.angleDeg, c.fractionPct, c.segment});
    }
    EXPECT_NEAR(foot.x, along * std::cos(a), kFootTolerance) << c.name;
    EXPECT_NEAR(foot.h, along * std::sin(a), kFootTolerance) << c.name;
  }
}

TEST(FindFoot, BentBodyKeepsEveryFootWithinHalfAPinOfItsStation) {
  const double amplitudes[] = {1.0, 3.0};
  const double phases[] = {0.0, 80.0, 170.0, 260.0};
  const int pinCounts[] = {16, 24};
  for (const double amplitude : amplitudes) {
    for (const double phase : phases) {
      for (const int pinCount : pinCounts) {
        const auto m = framedModel(pinCount, amplitude, phase);
        for (int i = 0; i < pinCount / 2; ++i) {
          const PinStation s = pinStation(*m, i);
          const Point2 foot = findFoot(*m, s);
          const std::string where = "amplitude " + std::to_string(amplitude) + " phase " +
                                    std::to_string(phase) + " pins " + std::to_string(pinCount) +
                                    " pin " + std::to_string(i);
          ASSERT_TRUE(std::isfinite(foot.x) && std::isfinite(foot.h)) << where;
          const Point2 station = stationPoint(*m, s);
          EXPECT_LE(distance(foot, station), 0.5 * m->pinWidth + kFootTolerance) << where;
          EXPECT_GT(foot.x, station.x) << where;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarvolk
