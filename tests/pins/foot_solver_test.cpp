#include "pins/foot_solver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>

#include "core/model.hpp"
#include "geometry/spine.hpp"
#include "pins/pin_station.hpp"
#include "support/chip_model.hpp"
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
Point2 stationPoint(const test_support::ChipModel& m, const PinStation& s) {
  const int a = s.segmentIndex + 1;
  const int b = s.segmentIndex + 2;
  return {m.frame.spineX[a] + 0.01 * s.fractionPct * (m.frame.spineX[b] - m.frame.spineX[a]),
          m.frame.spineH[a] + 0.01 * s.fractionPct * (m.frame.spineH[b] - m.frame.spineH[a])};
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
  test_support::ChipModel m{};
  initParameters(m.params);
  for (const Case& c : cases) {
    const Point2 k = kneePoint(m.params, c.p, c.q, c.tiltDeg);
    EXPECT_NEAR(k.x, c.knee.x, kArithmeticTolerance) << c.name;
    EXPECT_NEAR(k.h, c.knee.h, kArithmeticTolerance) << c.name;
    if (c.qOnTiltLine) {
      // Pythagoras: the knee is half a pin width from the probe.
      EXPECT_NEAR(distance(k, c.q), 0.5 * m.params.pinWidth, kArithmeticTolerance) << c.name;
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
    const float d =
        distanceToSpine(m->params, m->frame, {c.x0, -c.y}, {c.x0 + c.offset, 0}, c.index);
    EXPECT_NEAR(d, 2 * c.y, kFloatDistanceTolerance) << "x0 " << c.x0 << " index " << c.index;
  }
}

TEST(DistanceToSpine, WalksBackPastPointsAtTheSameDistance) {
  // K at the origin; spine points 5 and 4 both one unit away, point 3 two units away. The
  // walk from point 5 keeps going at the tie and stops at point 3, so the line runs through
  // points 3 and 4 (x - 2h + 2 = 0), not through points 4 and 5 (x + h = 1).
  test_support::ChipModel m{};
  initParameters(m.params);
  m.params.spinePointCount = 5;
  const Point2 points[] = {{-4, -1}, {-3, -0.5}, {-2, 0}, {0, 1}, {1, 0}};
  for (int j = 1; j <= 5; ++j) {
    m.frame.spineX[j] = points[j - 1].x;
    m.frame.spineH[j] = points[j - 1].h;
  }
  // The mirror point of Q = (0, 0.5) through K is (0, -0.5).
  const float d = distanceToSpine(m.params, m.frame, {0, 0}, {0, 0.5}, 4);
  EXPECT_NEAR(d, 3 / std::sqrt(5.0), kFloatDistanceTolerance)
      << "1.06066 would mean the walk stopped at the tie";
}

TEST(DistanceToSpine, WalkEndsAtSpinePointOne) {
  // Every point back to point 1 is nearer to K than the one after it. The slot before
  // point 1 is not a point: it holds K itself, which would be the nearest of all. How such
  // a walk ends is left open by the model's rules; using the line through points 1 and 2 is
  // the choice made here.
  auto m = framedModel(16);
  const Point2 points[] = {{0, 0}, {1, 0}, {2, 1}, {3, 3}};
  for (int j = 1; j <= 4; ++j) {
    m->frame.spineX[j] = points[j - 1].x;
    m->frame.spineH[j] = points[j - 1].h;
  }
  const Point2 k = {-1, -0.5};
  m->frame.spineX[0] = k.x;
  m->frame.spineH[0] = k.h;
  float d = 0;
  {
    const OffLimits slotX(&m->frame.spineX[0], sizeof(double));
    const OffLimits slotH(&m->frame.spineH[0], sizeof(double));
    // Mirror point (-0.8, -0.5): half a unit from the line through points 1 and 2.
    d = distanceToSpine(m->params, m->frame, k, {-1.2, -0.5}, 3);
  }
  EXPECT_NEAR(d, 0.5, kFloatDistanceTolerance);
}

TEST(FindFoot, SixteenPinsOnTheFlatBodyStandHalfAPinAheadOfTheirStations) {
  const double feet[] = {10.6 / 9,     2 * 10.6 / 9, 3 * 10.6 / 9, 4 * 10.6 / 9,
                         5 * 10.6 / 9, 6 * 10.6 / 9, 7 * 10.6 / 9, 8 * 10.6 / 9};
  const auto m = framedModel(16);
  for (int i = 0; i < 8; ++i) {
    const PinStation s = pinStation(m->params, m->frame, i);
    const Point2 foot = findFoot(m->params, m->frame, s);
    EXPECT_NEAR(foot.x, feet[i], kFootTolerance) << "pin " << i;
    EXPECT_NEAR(foot.h, 0.0, kFootTolerance) << "pin " << i;
    // The foot lies past the end of the station's segment (the probe had to advance once)
    // and short of the spine point after it (so it had no reason to advance again).
    EXPECT_GT(foot.x, m->frame.spineX[s.segmentIndex + 2]) << "pin " << i;
    EXPECT_LT(foot.x, m->frame.spineX[s.segmentIndex + 3]) << "pin " << i;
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
      // first advance; the probe keeps the pin's tilt (left open by the model's rules,
      // chosen here).
      {"flat, on the first point", 0, 10, 0},
      {"rising, on the first point", 30, 5, 0},
      {"falling, on the first point", -30, 20, 0},
      // The last segment: there is no spine point to advance to, the probe goes on along
      // the segment past spine point 36 (chosen here: the advance as defined would take a
      // spine point after the last one).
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
    const double along =
        (c.segment + c.fractionPct / 100) * m->frame.spineStep + 0.5 * m->params.pinWidth;
    Point2 foot;
    {
      // Nothing outside spine points 1..36 is a point.
      const OffLimits x0(&m->frame.spineX[0], sizeof(double));
      const OffLimits h0(&m->frame.spineH[0], sizeof(double));
      const OffLimits xTail(&m->frame.spineX[37], sizeof(double) * (kCurveCapacity - 37));
      const OffLimits hTail(&m->frame.spineH[37], sizeof(double) * (kCurveCapacity - 37));
      foot = findFoot(m->params, m->frame, PinStation{c.angleDeg, c.fractionPct, c.segment});
    }
    EXPECT_NEAR(foot.x, along * std::cos(a), kFootTolerance) << c.name;
    EXPECT_NEAR(foot.h, along * std::sin(a), kFootTolerance) << c.name;
  }
}

// ---------------------------------------------------------------------------------------
// The foot search written out once more, step by step from its definition (the search's
// state table and sub-steps 1 to 6), as the reference for bent bodies, where no closed form
// gives the foot. It covers the searches whose every step the model's rules settle: it
// reports, rather than decides, a station on its segment's first point before an advance
// (0/0 direction), a walk back to spine point 1, an advance past the last spine point and a
// second advance (a negative radicand of the knee construction on a curved spine).

struct ReferenceSearch {
  Point2 foot;
  int advances = 0;
  bool leftOpen = false;  // the search met a case the model's rules leave open
};

// distanceToSpine's walk: each difference and square a float, the distance a float.
float walkDistance(const test_support::ChipModel& m, Point2 k, int j) {
  const float dx = static_cast<float>(k.x - m.frame.spineX[j]);
  const float dh = static_cast<float>(k.h - m.frame.spineH[j]);
  const float squareX = dx * dx;
  const float squareH = dh * dh;
  return static_cast<float>(std::sqrt(static_cast<double>(squareX) + squareH));
}

// |p - q|^2 of a float difference per coordinate, the sum of the two products rounded to a
// float.
float floatSquare(double dx, double dh) {
  const float fx = static_cast<float>(dx);
  const float fh = static_cast<float>(dh);
  return static_cast<float>(static_cast<double>(fx) * fx + static_cast<double>(fh) * fh);
}

// Distance of the mirror of q through k from the spine line found by walking back from
// spine point index + 1; sets leftOpen when the walk reaches spine point 1.
float referenceDistance(const test_support::ChipModel& m, Point2 k, Point2 q, int index,
                        bool& leftOpen) {
  int n = index + 1;
  float nearest = walkDistance(m, k, n);
  for (;;) {
    if (n == 1) {
      leftOpen = true;
      return 0;
    }
    const float d = walkDistance(m, k, n - 1);
    if (d > nearest) break;
    nearest = d;
    --n;
  }
  const Point2 mirror = {k.x + k.x - q.x, k.h + k.h - q.h};
  const float a2 = floatSquare(mirror.x - m.frame.spineX[n - 1], mirror.h - m.frame.spineH[n - 1]);
  const float b2 = floatSquare(mirror.x - m.frame.spineX[n], mirror.h - m.frame.spineH[n]);
  const float c2 = floatSquare(m.frame.spineX[n - 1] - m.frame.spineX[n],
                               m.frame.spineH[n - 1] - m.frame.spineH[n]);
  const float u = static_cast<float>((static_cast<double>(c2) - a2 - b2) * 0.5);
  const float u2 = static_cast<float>(static_cast<double>(u) * u);
  const float quotient = static_cast<float>((static_cast<double>(a2) * b2 - u2) / c2);
  return static_cast<float>(std::sqrt(static_cast<double>(std::fabs(quotient))));
}

ReferenceSearch referenceFoot(const test_support::ChipModel& m, const PinStation& station) {
  ReferenceSearch result;
  const double degree = PI_VALUE / 180;
  const int s = station.segmentIndex;
  int working = s;
  Point2 p1 = {m.frame.spineX[s + 1], m.frame.spineH[s + 1]};
  Point2 p2 = {m.frame.spineX[s + 2], m.frame.spineH[s + 2]};
  const Point2 st = {p1.x + 0.01 * station.fractionPct * (p2.x - p1.x),
                     p1.h + 0.01 * station.fractionPct * (p2.h - p1.h)};
  Point2 probe = st;
  double angle = station.tiltDeg;
  double step = std::ceil(m.frame.spineStep) * 0.1;
  int sign = 1;
  double previous = 1e32;
  const auto move = [&](double by) {
    probe.x = probe.x + by * std::cos(angle * degree);
    probe.h = probe.h + by * std::sin(angle * degree);
  };
  for (int iteration = 0; iteration < 100; ++iteration) {
    move(sign * step);
    const double dx = probe.x - st.x;
    const double dh = probe.h - st.h;
    if (!(std::sqrt(dx * dx + dh * dh) <= 0.5 * m.params.pinWidth)) {
      move(-(sign * step));
      step = step * 0.1;
    }
    if (probe.x > p2.x) {
      ++result.advances;
      if (result.advances > 1 || working + 3 > m.params.spinePointCount) result.leftOpen = true;
      if (result.leftOpen) return result;
      ++working;
      p1 = p2;
      p2 = {m.frame.spineX[working + 2], m.frame.spineH[working + 2]};
      probe = p1;
    }
    if (st.x == p1.x && st.h == p1.h) {
      result.leftOpen = true;
      return result;
    }
    angle = std::atan((st.h - p1.h) / (st.x - p1.x)) / degree;
    // The knee: R from the station on the line square to the pin's tilt, below it.
    const double e = station.tiltDeg * degree;
    const double r2 = 0.25 * m.params.pinWidth * m.params.pinWidth;
    const double d2 = (probe.h - st.h) * (probe.h - st.h) + (probe.x - st.x) * (probe.x - st.x);
    const double radius = std::sqrt(r2 - d2);
    const Point2 knee = {station.tiltDeg >= 0 ? st.x + radius * std::fabs(std::sin(e))
                                              : st.x - radius * std::fabs(std::sin(e)),
                         st.h - radius * std::fabs(std::cos(e))};
    const double dist = referenceDistance(m, knee, probe, s, result.leftOpen);
    if (result.leftOpen) return result;
    if (dist > previous || std::isnan(dist) || std::isnan(previous)) {
      move(-(sign * step));
      sign = -sign;
      step = step * 0.1;
    }
    previous = dist;
  }
  move(-(sign * step));
  result.foot = probe;
  return result;
}

// Distance of p from the straight line through a and b.
double distanceFromLine(Point2 p, Point2 a, Point2 b) {
  const double cross = (b.x - a.x) * (p.h - a.h) - (b.h - a.h) * (p.x - a.x);
  return std::fabs(cross) / distance(a, b);
}

// Distance of p from the spine polyline (points 1..spinePointCount).
double distanceFromSpine(const test_support::ChipModel& m, Point2 p) {
  double nearest = std::numeric_limits<double>::infinity();
  for (int j = 1; j < m.params.spinePointCount; ++j) {
    const Point2 a = {m.frame.spineX[j], m.frame.spineH[j]};
    const Point2 b = {m.frame.spineX[j + 1], m.frame.spineH[j + 1]};
    const double length2 = (b.x - a.x) * (b.x - a.x) + (b.h - a.h) * (b.h - a.h);
    const double t =
        std::clamp(((p.x - a.x) * (b.x - a.x) + (p.h - a.h) * (b.h - a.h)) / length2, 0.0, 1.0);
    nearest = std::min(nearest, distance(p, {a.x + t * (b.x - a.x), a.h + t * (b.h - a.h)}));
  }
  return nearest;
}

// On a bent body no closed form gives the foot, and the search does not end on the spine
// polyline: after its one advance the probe goes on from the end of the station's segment
// along the station's chord, not along the next segment, and the knee construction steers
// it to where the mirror point meets the line of the segment before the station, which on
// a curved spine comes before the half pin width. What the model's rules fix is checked
// here: the foot matches the search as defined, step by step; it lies on the station's
// chord beyond the end of the station's segment (one advance) and short of the spine point
// after it, and no farther than half a pin width from the station.
TEST(FindFoot, BentBodyKeepsEveryFootOnTheStationsChordWithinHalfAPin) {
  const double amplitudes[] = {1.0, 3.0};
  // Phases 180 (amplitude 1, 16 pins) and 230 (amplitude 3, 32 pins) end searches with a
  // last step of 1e-7 and 1e-6, so that a foot without the search's last step back is
  // seen.
  const double phases[] = {0.0, 80.0, 170.0, 180.0, 230.0, 260.0};
  const int pinCounts[] = {16, 24, 32};
  // The reference runs the same double and float operations in the same order.
  constexpr double kSameOperations = 1e-12;
  // The foot's moves all run along the chord's direction, found anew by an arc tangent in
  // every iteration; a hundred of them leave a few 1e-15.
  constexpr double kOnTheChord = 1e-12;
  int compared = 0;
  int unsettled = 0;
  int offTheSpine = 0;
  for (const double amplitude : amplitudes) {
    for (const double phase : phases) {
      for (const int pinCount : pinCounts) {
        const auto m = framedModel(pinCount, amplitude, phase);
        for (int i = 0; i < pinCount / 2; ++i) {
          const PinStation s = pinStation(m->params, m->frame, i);
          const std::string where = "amplitude " + std::to_string(amplitude) + " phase " +
                                    std::to_string(phase) + " pins " + std::to_string(pinCount) +
                                    " pin " + std::to_string(i);
          const Point2 foot = findFoot(m->params, m->frame, s);
          ASSERT_TRUE(std::isfinite(foot.x) && std::isfinite(foot.h)) << where;
          const ReferenceSearch reference = referenceFoot(*m, s);
          if (reference.leftOpen) {
            // A station at 95 % or more of its segment advances twice (pin 10 of 32 in
            // every phase, pin 7 of 16 and pin 6 of 24 in some phases with amplitude 3).
            ++unsettled;
            continue;
          }
          ++compared;
          ASSERT_EQ(reference.advances, 1) << where;
          EXPECT_NEAR(foot.x, reference.foot.x, kSameOperations) << where;
          EXPECT_NEAR(foot.h, reference.foot.h, kSameOperations) << where;

          const Point2 station = stationPoint(*m, s);
          const Point2 segmentStart = {m->frame.spineX[s.segmentIndex + 1],
                                       m->frame.spineH[s.segmentIndex + 1]};
          const Point2 segmentEnd = {m->frame.spineX[s.segmentIndex + 2],
                                     m->frame.spineH[s.segmentIndex + 2]};
          EXPECT_LE(distanceFromLine(foot, segmentStart, segmentEnd), kOnTheChord) << where;
          EXPECT_GT(foot.x, segmentEnd.x) << where;
          EXPECT_LT(foot.x, m->frame.spineX[s.segmentIndex + 3]) << where;
          EXPECT_LE(distance(foot, station), 0.5 * m->params.pinWidth + kFootTolerance) << where;
          if (distanceFromSpine(*m, foot) > kFootTolerance) ++offTheSpine;
        }
      }
    }
  }
  // Nearly every search is one the model's rules settle.
  EXPECT_GT(compared, 10 * unsettled) << compared << " compared, " << unsettled << " unsettled";
  // The search as defined leaves the spine polyline on these bodies (by up to 0.03 with
  // amplitude 3): a foot kept on the spine would be another search.
  EXPECT_GT(offTheSpine, compared / 2) << offTheSpine << " of " << compared;
}

}  // namespace
}  // namespace tarvolk
