#include "pins/outline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/model.hpp"
#include "geometry/spine.hpp"
#include "pins/pin_station.hpp"
#include "support/chip_model.hpp"
#include "support/pin_models.hpp"

namespace tarvolk {
namespace {

using test_support::framedModel;
using test_support::OffLimits;

// A handful of double operations.
constexpr double kArithmeticTolerance = 1e-12;
// The spine points come out of the chain search within this of their ideal places, and the
// foot search settles to about the same.
constexpr double kRootTolerance = 1e-6;
// Half a unit in the last digit of a distance printed with four or three decimals.
constexpr double kFourDecimals = 5e-5;
constexpr double kThreeDecimals = 5e-4;

// What the outline builder must leave alone: records and points it has not been asked for.
const PinRecord kUntouchedRecord = {{7, 7}, {7, 7}, 7};
constexpr double kUntouchedPoint = 99.0;

std::size_t doubles(int count) {
  return sizeof(double) * static_cast<std::size_t>(count);
}

// buildOutline with every slot that is not one of its points or records marked off limits:
// the slot before each curve's first point, the spine beyond its last point, the edge curves
// (built after the outline) and the records beyond the pins of a row. The model is on the
// heap, so a record past the end of the table is caught as well.
void buildOutlineWithinTables(test_support::ChipModel& m) {
  const int n = m.params.spinePointCount;
  const int positions = pinPositionCount(m.params);
  const OffLimits spineX0(&m.frame.spineX[0], doubles(1));
  const OffLimits spineH0(&m.frame.spineH[0], doubles(1));
  const OffLimits spineXTail(&m.frame.spineX[static_cast<std::size_t>(n) + 1],
                             doubles(kCurveCapacity - n - 1));
  const OffLimits spineHTail(&m.frame.spineH[static_cast<std::size_t>(n) + 1],
                             doubles(kCurveCapacity - n - 1));
  const OffLimits topX(m.frame.topEdgeX.data(), doubles(kCurveCapacity));
  const OffLimits topH(m.frame.topEdgeH.data(), doubles(kCurveCapacity));
  const OffLimits bottomX(m.frame.bottomEdgeX.data(), doubles(kCurveCapacity));
  const OffLimits bottomH(m.frame.bottomEdgeH.data(), doubles(kCurveCapacity));
  const OffLimits outlineX0(&m.frame.outlineX[0], doubles(1));
  const OffLimits outlineH0(&m.frame.outlineH[0], doubles(1));
  const OffLimits otherRecords(
      m.frame.pins.data() + positions,
      sizeof(PinRecord) * static_cast<std::size_t>(kPinCapacity - positions));
  buildOutline(m.params, m.frame);
}

// Fills the outline and the records with marks that the builder must replace or keep, then
// builds the outline.
void buildMarkedOutline(test_support::ChipModel& m) {
  m.frame.outlineX.fill(kUntouchedPoint);
  m.frame.outlineH.fill(kUntouchedPoint);
  m.frame.pins.fill(kUntouchedRecord);
  buildOutlineWithinTables(m);
}

std::unique_ptr<test_support::ChipModel> outlinedModel(int pinCount, double amplitude = 0.0,
                                                       double phaseDeg = 80.0) {
  auto m = framedModel(pinCount, amplitude, phaseDeg);
  buildMarkedOutline(*m);
  return m;
}

Point2 spinePoint(const test_support::ChipModel& m, int j) {
  return {m.frame.spineX[j], m.frame.spineH[j]};
}
Point2 outlinePoint(const test_support::ChipModel& m, int k) {
  return {m.frame.outlineX[k], m.frame.outlineH[k]};
}
bool isSamePoint(Point2 p, Point2 q) {
  return p.x == q.x && p.h == q.h;
}
bool isSameRecord(const PinRecord& a, const PinRecord& b) {
  return isSamePoint(a.rootA, b.rootA) && isSamePoint(a.rootB, b.rootB) && a.tiltDeg == b.tiltDeg;
}
bool isNumber(Point2 p) {
  return !std::isnan(p.x) && !std::isnan(p.h);
}

// One expected point of the outline: a spine point or a root of a pin record.
struct Item {
  enum Kind { spine, rootA, rootB } kind;
  int index;
};
using Items = std::vector<Item>;

Items spinePoints(int first, int last) {
  Items items;
  for (int j = first; j <= last; ++j) items.push_back({Item::spine, j});
  return items;
}

// The two roots of each pin from first to last, back to back.
Items pinRoots(int first, int last) {
  Items items;
  for (int i = first; i <= last; ++i) {
    items.push_back({Item::rootA, i});
    items.push_back({Item::rootB, i});
  }
  return items;
}

Items join(std::initializer_list<Items> parts) {
  Items items;
  for (const Items& part : parts) items.insert(items.end(), part.begin(), part.end());
  return items;
}

Point2 pointOf(const test_support::ChipModel& m, const Item& item) {
  switch (item.kind) {
    case Item::spine:
      return spinePoint(m, item.index);
    case Item::rootA:
      return m.frame.pins[static_cast<std::size_t>(item.index)].rootA;
    case Item::rootB:
      return m.frame.pins[static_cast<std::size_t>(item.index)].rootB;
  }
  return {};
}

std::string describe(const Item& item) {
  switch (item.kind) {
    case Item::spine:
      return "spine point " + std::to_string(item.index);
    case Item::rootA:
      return "rootA of pin " + std::to_string(item.index);
    case Item::rootB:
      return "rootB of pin " + std::to_string(item.index);
  }
  return {};
}

// The outline after its last point, up to the last spine point, is cleared.
void expectClearedAfterLast(const test_support::ChipModel& m, const std::string& where) {
  for (int k = m.frame.outlineLast + 1; k <= m.params.spinePointCount; ++k) {
    EXPECT_EQ(m.frame.outlineX[k], 0.0) << where << ", index " << k;
    EXPECT_EQ(m.frame.outlineH[k], 0.0) << where << ", index " << k;
  }
}

// The outline is the spine with the roots of pins 0..positions-1 merged in, in walking
// order: every point is either a spine point later than the last one taken, or the next
// pin's rootA directly followed by its rootB; it ends with the last spine point or with the
// last pin's rootB.
void expectSpineWithRootsMergedIn(const test_support::ChipModel& m, int positions,
                                  const std::string& where) {
  ASSERT_GE(m.frame.outlineLast, 1) << where;
  ASSERT_LE(m.frame.outlineLast, kMaxCurvePoints) << where;
  int nextSpine = 1;
  int nextPin = 0;
  for (int k = 1; k <= m.frame.outlineLast; ++k) {
    const Point2 p = outlinePoint(m, k);
    if (nextPin < positions &&
        isSamePoint(p, m.frame.pins[static_cast<std::size_t>(nextPin)].rootA)) {
      ASSERT_LT(k, m.frame.outlineLast) << where << ": the outline ends with a rootA";
      EXPECT_TRUE(isSamePoint(outlinePoint(m, k + 1),
                              m.frame.pins[static_cast<std::size_t>(nextPin)].rootB))
          << where << ": rootA of pin " << nextPin << " at " << k << " without its rootB";
      ++k;
      ++nextPin;
      continue;
    }
    int j = nextSpine;
    while (j <= m.params.spinePointCount && !isSamePoint(p, spinePoint(m, j))) ++j;
    ASSERT_LE(j, m.params.spinePointCount)
        << where << ": outline point " << k << " (" << p.x << ", " << p.h
        << ") is neither the next root nor a later spine point";
    nextSpine = j + 1;
  }
  EXPECT_EQ(nextPin, positions) << where << ": not every pin is in the outline";
  const Point2 last = outlinePoint(m, m.frame.outlineLast);
  const bool endsOnSpine = isSamePoint(last, spinePoint(m, m.params.spinePointCount));
  const bool endsOnRoot =
      positions > 0 &&
      isSamePoint(last, m.frame.pins[static_cast<std::size_t>(positions) - 1].rootB);
  EXPECT_TRUE(endsOnSpine || endsOnRoot)
      << where << ": the outline ends at (" << last.x << ", " << last.h << ")";
}

TEST(IsApart, HalfASpineStepIsApart) {
  const double half = (10.0 / 35) / 2;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double spineStep;
    Point2 p;
    Point2 q;
    bool apart;
  };
  const Case cases[] = {
      {"exactly half a step along x", 10.0 / 35, {0, 0}, {half, 0}, true},
      {"exactly half a step in height", 10.0 / 35, {0, 0}, {0, half}, true},
      {"just under half a step", 10.0 / 35, {0, 0}, {std::nextafter(half, 0.0), 0}, false},
      {"a whole step", 10.0 / 35, {1, 0}, {1 + 2 * half, 0}, true},
      {"the same point", 10.0 / 35, {3, 0.5}, {3, 0.5}, false},
      // Both coordinates count: 3-4-5 is exactly half of a step of 10.
      {"3-4-5 at half a step", 10.0, {1, 1}, {4, 5}, true},
      {"just inside a 3-4-5", 10.0, {1, 1}, {4, 4.99}, false},
      {"x alone under half a step", 10.0, {0, 0}, {4, 3}, true},
      {"not a number", 10.0 / 35, {nan, 0}, {0, 0}, true},
  };
  test_support::ChipModel m{};
  initParameters(m.params);
  for (const Case& c : cases) {
    m.frame.spineStep = c.spineStep;
    EXPECT_EQ(isApart(m.frame, c.p.x, c.p.h, c.q.x, c.q.h), c.apart) << c.name;
    EXPECT_EQ(isApart(m.frame, c.q.x, c.q.h, c.p.x, c.p.h), c.apart) << c.name << ", swapped";
  }
}

TEST(BuildOutline, SixteenPinRootsAreHalfAPinEitherSideOfTheStations) {
  const double printedA[] = {0.5778, 1.7556, 2.9333, 4.1111, 5.2889, 6.4667, 7.6444, 8.8222};
  const double printedB[] = {1.1778, 2.3556, 3.5333, 4.7111, 5.8889, 7.0667, 8.2444, 9.4222};
  const auto m = outlinedModel(16);
  EXPECT_NEAR(m->frame.pinGap, 5.2 / 9, kArithmeticTolerance);
  for (int i = 0; i < 8; ++i) {
    const PinRecord& pin = m->frame.pins[static_cast<std::size_t>(i)];
    EXPECT_NEAR(pin.rootA.x, printedA[i], kFourDecimals) << "pin " << i;
    EXPECT_NEAR(pin.rootB.x, printedB[i], kFourDecimals) << "pin " << i;
    // Stations at (7.9 + 10.6 i) / 9, so rootA.x = (5.2 + 10.6 i) / 9 and rootB.x =
    // 10.6 (i + 1) / 9.
    EXPECT_NEAR(pin.rootA.x, (5.2 + 10.6 * i) / 9, kRootTolerance) << "pin " << i;
    EXPECT_NEAR(pin.rootB.x, 10.6 * (i + 1) / 9, kRootTolerance) << "pin " << i;
    EXPECT_NEAR(pin.rootA.h, 0.0, kRootTolerance) << "pin " << i;
    EXPECT_NEAR(pin.rootB.h, 0.0, kRootTolerance) << "pin " << i;
    EXPECT_EQ(pin.tiltDeg, 0.0) << "pin " << i;
  }
  for (int i = 8; i < kPinCapacity; ++i) {
    EXPECT_TRUE(isSameRecord(m->frame.pins[static_cast<std::size_t>(i)], kUntouchedRecord))
        << "record " << i << " was written";
  }
}

TEST(BuildOutline, FlatBodyOutlinesInWalkingOrder) {
  struct Case {
    const char* name;
    int pinCount;
    Items items;
  };
  const Case cases[] = {
      {"16 pins: spine points 3 and 22 dropped, 19 kept", 16,
       join({spinePoints(1, 2), pinRoots(0, 0), spinePoints(6, 6), pinRoots(1, 1),
             spinePoints(10, 10), pinRoots(2, 2), spinePoints(14, 14), pinRoots(3, 3),
             spinePoints(18, 19), pinRoots(4, 4), spinePoints(23, 23), pinRoots(5, 5),
             spinePoints(27, 27), pinRoots(6, 6), spinePoints(31, 31), pinRoots(7, 7),
             spinePoints(35, 36)})},
      {"4 pins", 4,
       join({spinePoints(1, 10), pinRoots(0, 0), spinePoints(14, 23), pinRoots(1, 1),
             spinePoints(27, 36)})},
      {"24 pins: the roots back to back", 24,
       join({spinePoints(1, 1), pinRoots(0, 11), spinePoints(36, 36)})},
      {"0 pins: the spine", 0, spinePoints(1, 36)},
      // Odd counts (1 and 15) are refused by the program and left open by the model's rules
      // (its merge would place a record never filled); the library fills the whole
      // positions only, chosen here and kept as a robustness check of buildOutline.
      {"1 pin: no pin position, the spine", 1, spinePoints(1, 36)},
      // Seven positions with a gap of 5.5 / 8.5: stations at 0.9471 + 1.2471 i.
      {"15 pins", 15,
       join({spinePoints(1, 2), pinRoots(0, 0), spinePoints(6, 7), pinRoots(1, 1),
             spinePoints(11, 11), pinRoots(2, 2), spinePoints(15, 15), pinRoots(3, 3),
             spinePoints(19, 20), pinRoots(4, 4), spinePoints(24, 24), pinRoots(5, 5),
             spinePoints(28, 28), pinRoots(6, 6), spinePoints(33, 36)})},
      // The first rootA lies within half a step of spine point 1 and the last rootB within
      // half a step of spine point 36: the outline is the roots alone and ends with the
      // last rootB. Whether spine point 36 follows is left open by the model's rules; ending
      // with the rootB is the choice made here.
      {"28 pins", 28, pinRoots(0, 13)},
      {"32 pins", 32, pinRoots(0, 15)},
  };
  for (const Case& c : cases) {
    const auto m = outlinedModel(c.pinCount);
    ASSERT_EQ(m->frame.outlineLast, static_cast<int>(c.items.size())) << c.name;
    for (int k = 1; k <= m->frame.outlineLast; ++k) {
      const Item& item = c.items[static_cast<std::size_t>(k) - 1];
      const Point2 expected = pointOf(*m, item);
      EXPECT_EQ(m->frame.outlineX[k], expected.x)
          << c.name << ", point " << k << ": " << describe(item);
      EXPECT_EQ(m->frame.outlineH[k], expected.h)
          << c.name << ", point " << k << ": " << describe(item);
    }
    expectClearedAfterLast(*m, c.name);
  }
}

TEST(BuildOutline, SixteenPinsDropTheSpinePointsNextToARoot) {
  const auto m = outlinedModel(16);
  const double limit = m->frame.spineStep / 2;  // 0.142857
  const PinRecord& pin0 = m->frame.pins[0];
  const PinRecord& pin4 = m->frame.pins[4];
  // Point 3 lies 0.0063 before pin 0's rootA, point 22 0.111 beyond pin 4's rootB: both
  // closer than the limit. Point 19 lies 0.146 before pin 4's rootA, just beyond it.
  EXPECT_NEAR(pin0.rootA.x - m->frame.spineX[3], 0.0063, kFourDecimals);
  EXPECT_NEAR(m->frame.spineX[22] - pin4.rootB.x, 0.111, kThreeDecimals);
  EXPECT_NEAR(pin4.rootA.x - m->frame.spineX[19], 0.146, kThreeDecimals);
  EXPECT_GT(pin4.rootA.x - m->frame.spineX[19], limit);

  const auto inOutline = [&](int j) {
    for (int k = 1; k <= m->frame.outlineLast; ++k) {
      if (isSamePoint(outlinePoint(*m, k), spinePoint(*m, j))) return true;
    }
    return false;
  };
  EXPECT_FALSE(inOutline(3));
  EXPECT_FALSE(inOutline(22));
  EXPECT_TRUE(inOutline(19));
}

TEST(BuildOutline, NarrowPinsSkipTheSpinePointAfterTheOneThatReachesTheRoot) {
  // Pins of 0.1 with 8 pins: gap 1.92, roots 1.92..2.02, 3.94..4.04, 5.96..6.06 and
  // 7.98..8.08. Spine point 8 (x 2.0) reaches the first rootA; point 9 (x 2.2857) lies well
  // beyond that pin's rootB and apart from it, yet it is skipped with point 8, and the walk
  // resumes at point 10. Likewise points 16, 23 and 30.
  auto m = framedModel(8);
  m->params.pinWidth = 0.1;
  buildMarkedOutline(*m);
  const double rootA[] = {1.92, 3.94, 5.96, 7.98};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(m->frame.pins[static_cast<std::size_t>(i)].rootA.x, rootA[i], kRootTolerance)
        << "pin " << i;
    EXPECT_NEAR(m->frame.pins[static_cast<std::size_t>(i)].rootB.x, rootA[i] + 0.1, kRootTolerance)
        << "pin " << i;
  }
  const Items items = join({spinePoints(1, 7), pinRoots(0, 0), spinePoints(10, 14), pinRoots(1, 1),
                            spinePoints(17, 21), pinRoots(2, 2), spinePoints(24, 28),
                            pinRoots(3, 3), spinePoints(31, 36)});
  ASSERT_EQ(m->frame.outlineLast, static_cast<int>(items.size()));
  for (int k = 1; k <= m->frame.outlineLast; ++k) {
    const Item& item = items[static_cast<std::size_t>(k) - 1];
    EXPECT_TRUE(isSamePoint(outlinePoint(*m, k), pointOf(*m, item)))
        << "point " << k << ": " << describe(item);
  }
}

// Odd counts are refused by the program and their merge is left open by the model's rules;
// this checks the library's choice, whole positions only, as a robustness check.
TEST(BuildOutline, OddCountFillsTheWholePositionsAndKeepsTheHalfPinInTheGap) {
  const auto m = outlinedModel(15);
  EXPECT_NEAR(m->frame.pinGap, 5.5 / 8.5, kArithmeticTolerance);
  for (int i = 0; i < 7; ++i) {
    // Stations at 5.5 / 8.5 + 0.3 + i (5.5 / 8.5 + 0.6).
    const double station = 5.5 / 8.5 + 0.3 + i * (5.5 / 8.5 + 0.6);
    EXPECT_NEAR(m->frame.pins[static_cast<std::size_t>(i)].rootB.x, station + 0.3, kRootTolerance)
        << "pin " << i;
  }
  for (int i = 7; i < kPinCapacity; ++i) {
    EXPECT_TRUE(isSameRecord(m->frame.pins[static_cast<std::size_t>(i)], kUntouchedRecord))
        << "record " << i << " was written";
  }
}

TEST(BuildOutline, EveryAcceptedCountStaysWithinItsTables) {
  test_support::ChipModel defaults{};
  initParameters(defaults.params);
  const int largest = largestDrawablePinCount(defaults.params);
  ASSERT_EQ(largest, 32);
  for (int pinCount = 0; pinCount <= largest; pinCount += 2) {
    const auto m = outlinedModel(pinCount);
    const std::string where = std::to_string(pinCount) + " pins";
    const int positions = pinPositionCount(m->params);
    for (int i = 0; i < positions; ++i) {
      const PinRecord& pin = m->frame.pins[static_cast<std::size_t>(i)];
      EXPECT_NEAR(pin.rootB.x - pin.rootA.x, m->params.pinWidth, kArithmeticTolerance)
          << where << ", pin " << i;
      EXPECT_NEAR(pin.rootB.h, 0.0, kRootTolerance) << where << ", pin " << i;
      if (i > 0) {
        EXPECT_NEAR(pin.rootA.x - m->frame.pins[static_cast<std::size_t>(i) - 1].rootB.x,
                    m->frame.pinGap, kRootTolerance)
            << where << ", pin " << i;
      }
    }
    for (int i = positions; i < kPinCapacity; ++i) {
      EXPECT_TRUE(isSameRecord(m->frame.pins[static_cast<std::size_t>(i)], kUntouchedRecord))
          << where << ", record " << i << " was written";
    }
    expectSpineWithRootsMergedIn(*m, positions, where);
    for (int k = 2; k <= m->frame.outlineLast; ++k) {
      EXPECT_GE(m->frame.outlineX[k], m->frame.outlineX[k - 1]) << where << ", point " << k;
    }
    expectClearedAfterLast(*m, where);
  }
}

TEST(BuildOutline, BentBodyKeepsTheRootsApartAndTheOutlineGoingForward) {
  const double amplitudes[] = {1.0, 3.0};
  const double phases[] = {0.0, 80.0, 170.0, 260.0, 330.0};
  const int pinCounts[] = {16, 24};
  for (const double amplitude : amplitudes) {
    for (const double phase : phases) {
      for (const int pinCount : pinCounts) {
        const auto m = outlinedModel(pinCount, amplitude, phase);
        const std::string where = "amplitude " + std::to_string(amplitude) + " phase " +
                                  std::to_string(phase) + ", " + std::to_string(pinCount) + " pins";
        const int positions = pinCount / 2;
        for (int i = 0; i < positions; ++i) {
          const PinRecord& pin = m->frame.pins[static_cast<std::size_t>(i)];
          ASSERT_TRUE(isNumber(pin.rootA) && isNumber(pin.rootB) && !std::isnan(pin.tiltDeg))
              << where << ", pin " << i;
          EXPECT_EQ(pin.tiltDeg, pinStation(m->params, m->frame, i).tiltDeg)
              << where << ", pin " << i;
          // rootA lies one pin width back from the foot along the pin's tilt.
          const double t = pin.tiltDeg * (PI_VALUE / 180);
          EXPECT_NEAR(pin.rootB.x - pin.rootA.x, m->params.pinWidth * std::cos(t),
                      kArithmeticTolerance)
              << where << ", pin " << i;
          EXPECT_NEAR(pin.rootB.h - pin.rootA.h, m->params.pinWidth * std::sin(t),
                      kArithmeticTolerance)
              << where << ", pin " << i;
        }
        for (int k = 1; k <= m->frame.outlineLast; ++k) {
          ASSERT_TRUE(isNumber(outlinePoint(*m, k))) << where << ", point " << k;
        }
        for (int k = 2; k <= m->frame.outlineLast; ++k) {
          EXPECT_GT(m->frame.outlineX[k], m->frame.outlineX[k - 1]) << where << ", point " << k;
        }
        expectSpineWithRootsMergedIn(*m, positions, where);
        expectClearedAfterLast(*m, where);
      }
    }
  }
}

// The outline can hold one point more than the spine: a placed pin's two roots take the
// place of two spine points, but the last pin placed at the last spine point takes the
// place of that one alone. With 36 pins of width 0.26 on the flat body the gap is
// (10 - 18 x 0.26) / 19 = 0.28: pin k's rootA lies at 0.28 + 0.54 k, and spine point j at
// (j - 1) x 10 / 35, so pin k is placed at spine point 2k + 2 (the first at or beyond its
// rootA, with every point between the pins too near a root) and pin 17 at point 36, the
// last: point 1, then the 36 roots.
TEST(BuildOutline, HoldsAtMostOnePointMoreThanTheSpine) {
  auto m = std::make_unique<test_support::ChipModel>();
  initParameters(m->params);
  m->params.pinCount = 36;
  m->params.pinWidth = 0.26;
  m->frame.phaseDeg = 80.0;
  m->frame.spineX[0] = 0.5 * m->params.bodyLength;
  clearCurves(m->params, m->frame);
  buildSpine(m->params, m->frame);
  computeSpineHeights(m->params, m->frame);
  buildOutline(m->params, m->frame);
  const int n = m->params.spinePointCount;
  ASSERT_EQ(n, 36);
  EXPECT_EQ(m->frame.outlineLast, n + 1);
  EXPECT_EQ(m->frame.outlineX[1], m->frame.spineX[1]);
  for (int i = 0; i < 18; ++i) {
    const PinRecord& pin = m->frame.pins[static_cast<std::size_t>(i)];
    EXPECT_EQ(m->frame.outlineX[2 * i + 2], pin.rootA.x) << "pin " << i;
    EXPECT_EQ(m->frame.outlineX[2 * i + 3], pin.rootB.x) << "pin " << i;
  }
}

}  // namespace
}  // namespace tarvolk
