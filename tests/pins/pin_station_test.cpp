#include "pins/pin_station.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/model.hpp"
#include "geometry/spine.hpp"
#include "support/chip_model.hpp"
#include "support/pin_models.hpp"

namespace tarvolk {
namespace {

using test_support::framedModel;
using test_support::layStraightSpine;

// Plain double arithmetic on a handful of operands.
constexpr double kArithmeticTolerance = 1e-12;
// Half a unit in the last digit of a station distance or percentage printed with four or
// three decimals.
constexpr double kFourDecimals = 5e-5;
constexpr double kThreeDecimals = 5e-4;
// An angle from atan and the system's pi, which differs from full double pi by 3e-15.
constexpr double kAngleTolerance = 1e-9;

// The station's distance from spine point 1 along the spine, rebuilt from its segment and
// its place in that segment.
double stationDistance(const test_support::ChipModel& m, const PinStation& s) {
  return (s.segmentIndex + s.fractionPct / 100) * m.frame.spineStep;
}

TEST(PinGap, SplitsTheFreeLengthEvenlyForEveryCount) {
  struct Case {
    int pinCount;
    double gap;
  };
  const Case cases[] = {
      {16, 5.2 / 9},          // the built-in count
      {4, 8.8 / 3},           // 2.9333...
      {8, 1.52},              //
      {0, 10.0},              // no pins: the whole body
      {15, 5.5 / 8.5},        // an odd count keeps its half pin per row
      {32, 0.4 / 17},         // the largest drawable count
      {33, 0.1 / 17.5},       // still a positive gap, but odd: refused by the program
      {40, (10.0 - 12) / 21}  // wider together than the body: negative
  };
  test_support::ChipModel m{};
  initParameters(m.params);
  for (const Case& c : cases) {
    EXPECT_NEAR(pinGap(m.params, c.pinCount), c.gap, kArithmeticTolerance)
        << "pinCount " << c.pinCount;
  }
}

// Odd counts are refused by the program; their rows check the library function alone.
TEST(PinPositionCount, IsHalfThePinsRoundedDownAndNoneBelowTwo) {
  struct Case {
    int pinCount;
    int positions;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {4, 2}, {15, 7}, {16, 8}, {33, 16}, {80, 40}};
  ModelParameters p{};
  for (const Case& c : cases) {
    p.pinCount = c.pinCount;
    EXPECT_EQ(pinPositionCount(p), c.positions) << "pinCount " << c.pinCount;
  }
}

TEST(ArePinsDrawable, AcceptsExactlyTheCountsThatFitOnTheBody) {
  test_support::ChipModel m{};
  initParameters(m.params);
  // 32 pins (16 a row) need 9.6 of the body's 10; 34 need 10.2 of it. Odd counts would
  // put half a pin in each row. How odd counts are refused is left open by the
  // model's rules; refusing them all, 1 and 33 included, is the choice made here.
  EXPECT_EQ(largestDrawablePinCount(m.params), 32);
  struct Case {
    int pinCount;
    bool drawable;
  };
  const Case cases[] = {{0, true},   {1, false},  {2, true},   {15, false}, {16, true},
                        {17, false}, {32, true},  {33, false}, {34, false}, {40, false},
                        {80, false}, {82, false}, {-1, false}, {-2, false}, {-4, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(arePinsDrawable(m.params, c.pinCount), c.drawable) << "pinCount " << c.pinCount;
  }
}

TEST(ArePinsDrawable, FollowsTheBodyLength) {
  test_support::ChipModel m{};
  initParameters(m.params);
  m.params.bodyLength = 4.0;  // 12 pins of 0.6 need 3.6, 14 need 4.2
  EXPECT_EQ(largestDrawablePinCount(m.params), 12);
  m.params.bodyLength = 0.0;  // not even 0 pins leave a positive gap
  EXPECT_EQ(largestDrawablePinCount(m.params), -1);
}

struct ExpectedStation {
  double distance;
  int segment;
  double fractionPct;
};

struct StationCase {
  int pinCount;
  double distanceTolerance;
  double pctTolerance;
  std::vector<ExpectedStation> stations;
};

TEST(PinStation, FlatBodyPlacesTheStationsEvenly) {
  const StationCase cases[] = {
      {16,
       kFourDecimals,
       kThreeDecimals,
       {{0.8778, 3, 7.222},
        {2.0556, 7, 19.444},
        {3.2333, 11, 31.667},
        {4.4111, 15, 43.889},
        {5.5889, 19, 56.111},
        {6.7667, 23, 68.333},
        {7.9444, 27, 80.556},
        {9.1222, 31, 92.778}}},
      {4, kFourDecimals, kThreeDecimals, {{3.2333, 11, 31.667}, {6.7667, 23, 68.333}}},
      // 1.52 + 0.3 + 2.12 i, and 3.5 segments per unit length: exact to the printed digits.
      {8,
       kArithmeticTolerance,
       1e-9,
       {{1.82, 6, 37}, {3.94, 13, 79}, {6.06, 21, 21}, {8.18, 28, 63}}},
  };
  for (const StationCase& c : cases) {
    const auto m = framedModel(c.pinCount);
    for (int i = 0; i < static_cast<int>(c.stations.size()); ++i) {
      const ExpectedStation& e = c.stations[static_cast<std::size_t>(i)];
      const PinStation s = pinStation(m->params, m->frame, i);
      const std::string where =
          "pinCount " + std::to_string(c.pinCount) + " pin " + std::to_string(i);
      EXPECT_EQ(s.segmentIndex, e.segment) << where;
      EXPECT_NEAR(s.fractionPct, e.fractionPct, c.pctTolerance) << where;
      EXPECT_NEAR(stationDistance(*m, s), e.distance, c.distanceTolerance) << where;
      EXPECT_EQ(s.tiltDeg, 0.0) << where;  // every height of a flat spine is exactly 0
    }
  }
}

TEST(PinStation, SixteenPinsAreOnePitchApart) {
  // First root one gap after the body start, the station in the middle of the root, then
  // one pitch of gap + pin width per pin: d = 7.9 / 9 + i * 10.6 / 9.
  const auto m = framedModel(16);
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(stationDistance(*m, pinStation(m->params, m->frame, i)), (7.9 + 10.6 * i) / 9,
                1e-12)
        << "pin " << i;
  }
}

TEST(PinStation, TiltFollowsTheRiseOfAStraightSpine) {
  const double angles[] = {30.0, -30.0, 5.0, -60.0, 0.0};
  const auto flat = framedModel(16);
  for (const double angle : angles) {
    auto m = framedModel(16);
    layStraightSpine(*m, angle);
    for (int i = 0; i < 8; ++i) {
      const PinStation s = pinStation(m->params, m->frame, i);
      const PinStation f = pinStation(flat->params, flat->frame, i);
      EXPECT_NEAR(s.tiltDeg, angle, kAngleTolerance) << "angle " << angle << " pin " << i;
      // Stations are measured along the spine, so the slope does not move them.
      EXPECT_EQ(s.segmentIndex, f.segmentIndex) << "angle " << angle << " pin " << i;
      EXPECT_EQ(s.fractionPct, f.fractionPct) << "angle " << angle << " pin " << i;
    }
  }
}

TEST(PinStation, BentBodyTiltsWithItsSegmentAndKeepsTheFlatStations) {
  struct Case {
    double amplitude;
    double phaseDeg;
  };
  const Case cases[] = {{1, 80}, {1, 260}, {3, 170}, {3, 350}};
  const auto flat = framedModel(16);
  for (const Case& c : cases) {
    const auto m = framedModel(16, c.amplitude, c.phaseDeg);
    int rising = 0;
    int falling = 0;
    for (int i = 0; i < 8; ++i) {
      const PinStation s = pinStation(m->params, m->frame, i);
      const PinStation f = pinStation(flat->params, flat->frame, i);
      const std::string where = "amplitude " + std::to_string(c.amplitude) + " phase " +
                                std::to_string(c.phaseDeg) + " pin " + std::to_string(i);
      EXPECT_EQ(s.segmentIndex, f.segmentIndex) << where;
      EXPECT_EQ(s.fractionPct, f.fractionPct) << where;
      const double rise = m->frame.spineH[s.segmentIndex + 2] - m->frame.spineH[s.segmentIndex + 1];
      const double run = m->frame.spineX[s.segmentIndex + 2] - m->frame.spineX[s.segmentIndex + 1];
      EXPECT_GT(run, 0.0) << where;
      EXPECT_NEAR(std::tan(s.tiltDeg * (PI_VALUE / 180)), rise / run, 1e-9) << where;
      if (rise > 0) {
        EXPECT_GT(s.tiltDeg, 0.0) << where;
        ++rising;
      } else if (rise < 0) {
        EXPECT_LT(s.tiltDeg, 0.0) << where;
        ++falling;
      }
      EXPECT_GT(s.tiltDeg, -90.0) << where;
      EXPECT_LT(s.tiltDeg, 90.0) << where;
    }
    // A wave of 12 over a body of about 10 has both slopes under the pins.
    EXPECT_GT(rising, 0) << "amplitude " << c.amplitude << " phase " << c.phaseDeg;
    EXPECT_GT(falling, 0) << "amplitude " << c.amplitude << " phase " << c.phaseDeg;
  }
}

TEST(PinStation, EveryAcceptedCountKeepsItsStationsOnTheSpine) {
  test_support::ChipModel defaults{};
  initParameters(defaults.params);
  const int largest = largestDrawablePinCount(defaults.params);
  ASSERT_EQ(largest, 32);
  for (int pinCount = 0; pinCount <= largest; pinCount += 2) {
    const auto m = framedModel(pinCount);
    const int positions = pinPositionCount(m->params);
    double previous = 0.0;
    for (int i = 0; i < positions; ++i) {
      const PinStation s = pinStation(m->params, m->frame, i);
      const std::string where =
          "pinCount " + std::to_string(pinCount) + " pin " + std::to_string(i);
      EXPECT_GE(s.segmentIndex, 0) << where;
      EXPECT_LE(s.segmentIndex + 2, m->params.spinePointCount) << where;
      EXPECT_GE(s.fractionPct, 0.0) << where;
      EXPECT_LT(s.fractionPct, 100.0) << where;
      // The root of every pin lies on the body, after the one before it.
      const double d = stationDistance(*m, s);
      EXPECT_GT(d - 0.5 * m->params.pinWidth, previous) << where;
      EXPECT_LT(d + 0.5 * m->params.pinWidth, m->params.bodyLength) << where;
      previous = d + 0.5 * m->params.pinWidth;
    }
  }
}

}  // namespace
}  // namespace tarvolk
