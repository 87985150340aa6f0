#include "geometry/spine.hpp"
#include "support/chip_model.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "geometry/wave.hpp"

namespace tarvolk {
namespace {

constexpr int kDefaultPoints = 36;
constexpr double kDefaultStep = 10.0 / 35.0;
// A flat spine point lies this close to (j - 1) * spineStep.
constexpr double kFlatPositionTolerance = 1e-6;
// Each point of the middle pair lies this close to the middle -/+ half a step.
constexpr double kMiddlePointTolerance = 5e-8;
// The middle pair is one chord apart to within a few 1e-8.
constexpr double kMiddleChordTolerance = 1e-7;
// Every other chord is as exact as the bisection, relative to the new point's x.
constexpr double kBisectionRelTolerance = 1e-8;
constexpr double kDistanceRounding = 1e-14;
// Figures quoted to three decimals.
constexpr double kThreeDecimals = 5e-4;
// A march that has not ended after this long never will.
constexpr std::chrono::seconds kHangTimeout{30};

// The model as the driver hands it to the geometry for one frame.
test_support::ChipModel frameModel(double amplitude, double phaseDeg) {
  test_support::ChipModel m{};
  initParameters(m.params);
  m.params.waveAmplitude = amplitude;
  m.frame.phaseDeg = phaseDeg;
  m.frame.spineX[0] = 0.5 * m.params.bodyLength;
  return m;
}

void buildBody(test_support::ChipModel& m) {
  clearCurves(m.params, m.frame);
  buildSpine(m.params, m.frame);
  computeSpineHeights(m.params, m.frame);
}

test_support::ChipModel builtSpine(double amplitude, double phaseDeg) {
  test_support::ChipModel m = frameModel(amplitude, phaseDeg);
  buildBody(m);
  return m;
}

double chordLength(const test_support::ChipModel& m, int j) {
  const double dx = m.frame.spineX[j + 1] - m.frame.spineX[j];
  const double dh = m.frame.spineH[j + 1] - m.frame.spineH[j];
  return std::sqrt(dx * dx + dh * dh);
}

double steepestSlope(const test_support::ChipModel& m) {
  return m.params.waveAmplitude * PI_VALUE / m.params.waveLength;
}

// Tolerance of the chord (j, j + 1). The middle pair comes from the stepping search; every
// other point from a bisection started at its inner neighbour, whose stopping test is
// relative to the new point's x; a change in x changes the chord by at most a factor
// sqrt(1 + slope^2).
double chordTolerance(const test_support::ChipModel& m, int j) {
  const int half = m.params.spinePointCount / 2;
  if (j == half) return kMiddleChordTolerance;
  const double newX = j < half ? m.frame.spineX[j] : m.frame.spineX[j + 1];
  const double slope = steepestSlope(m);
  return kBisectionRelTolerance * std::fabs(newX) * std::sqrt(1 + slope * slope) +
         kDistanceRounding;
}

void expectEveryChordIsOneStep(const test_support::ChipModel& m, const char* what) {
  for (int j = 1; j < m.params.spinePointCount; ++j) {
    EXPECT_NEAR(chordLength(m, j), m.frame.spineStep, chordTolerance(m, j))
        << what << ": chord " << j << " to " << j + 1;
  }
}

void expectSameSpine(const test_support::ChipModel& actual, const test_support::ChipModel& expected,
                     const char* what) {
  ASSERT_EQ(actual.params.spinePointCount, expected.params.spinePointCount) << what;
  EXPECT_EQ(actual.frame.spineStep, expected.frame.spineStep) << what;
  for (int j = 1; j <= expected.params.spinePointCount; ++j) {
    EXPECT_EQ(actual.frame.spineX[j], expected.frame.spineX[j]) << what << ": x of point " << j;
    EXPECT_EQ(actual.frame.spineH[j], expected.frame.spineH[j])
        << what << ": height of point " << j;
  }
}

// Runs work on a thread of its own and waits at most timeout for its result, so that a
// march that never ends fails the test instead of stalling the run. work must own
// everything it reads: an unfinished thread is left behind.
template <typename Work>
auto resultWithin(std::chrono::seconds timeout, Work work) -> std::optional<decltype(work())> {
  using Result = decltype(work());
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> result = promise->get_future();
  std::thread([promise, work] { promise->set_value(work()); }).detach();
  if (result.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return result.get();
}

TEST(FlatSpine, RunsEvenlyFromZeroToTheBodyLength) {
  const test_support::ChipModel m = builtSpine(0.0, 80.0);
  ASSERT_EQ(m.params.spinePointCount, kDefaultPoints);
  EXPECT_EQ(m.frame.spineStep, kDefaultStep);
  for (int j = 1; j <= kDefaultPoints; ++j) {
    EXPECT_NEAR(m.frame.spineX[j], (j - 1) * kDefaultStep, kFlatPositionTolerance) << "point " << j;
    EXPECT_EQ(m.frame.spineH[j], 0.0) << "point " << j;
  }
  expectEveryChordIsOneStep(m, "flat");
}

TEST(FlatSpine, MiddlePairMirrorsAboutTheMiddle) {
  const test_support::ChipModel m = builtSpine(0.0, 80.0);
  const double left = m.frame.spineX[18];
  const double right = m.frame.spineX[19];
  EXPECT_NEAR(left, 5.0 - 5.0 / 35.0, kMiddlePointTolerance);
  EXPECT_NEAR(right, 5.0 + 5.0 / 35.0, kMiddlePointTolerance);
  // Both differences from 5 are exact in double, so the mirror must be exact too.
  EXPECT_EQ(right - 5.0, 5.0 - left) << "left " << left << ", right " << right;
  // The stepping search stops just inside the balance: the pair sits nearer the middle.
  EXPECT_GT(left, 5.0 - 5.0 / 35.0);
  EXPECT_LT(right, 5.0 + 5.0 / 35.0);
}

TEST(FlatSpine, IsTheSameInEveryFrame) {
  const test_support::ChipModel first = builtSpine(0.0, 80.0);
  test_support::ChipModel m = frameModel(0.0, 80.0);
  for (int frame = 1; frame <= 10; ++frame) {
    m.frame.phaseDeg = 36.0 * (frame - 1) + 80.0;
    buildBody(m);
    expectSameSpine(m, first, ("frame " + std::to_string(frame)).c_str());
  }
}

TEST(BentSpine, MatchesTheQuotedSpansAndHeights) {
  struct Case {
    double amplitude;
    double phaseDeg;
    double firstX;
    double lastX;
  };
  const Case cases[] = {
      {1.0, 80.0, 0.072, 9.911},
      {3.0, 170.0, 0.777, 9.482},
  };
  for (const Case& c : cases) {
    const test_support::ChipModel m = builtSpine(c.amplitude, c.phaseDeg);
    const auto context = ::testing::Message()
                         << "amplitude " << c.amplitude << ", phase " << c.phaseDeg;
    EXPECT_NEAR(m.frame.spineX[1], c.firstX, kThreeDecimals) << context;
    EXPECT_NEAR(m.frame.spineX[kDefaultPoints], c.lastX, kThreeDecimals) << context;
  }

  // Amplitude 1 at phase 80: the heights run from about 0.0008 up to about 1.0.
  const test_support::ChipModel m = builtSpine(1.0, 80.0);
  double lowest = m.frame.spineH[1];
  double highest = m.frame.spineH[1];
  for (int j = 2; j <= kDefaultPoints; ++j) {
    lowest = std::fmin(lowest, m.frame.spineH[j]);
    highest = std::fmax(highest, m.frame.spineH[j]);
  }
  EXPECT_NEAR(lowest, 0.0008, 0.00005);
  EXPECT_NEAR(highest, 1.0, 0.05);
}

TEST(BentSpine, KeepsEqualChordsOnTheWave) {
  struct Case {
    double amplitude;
    double phaseDeg;
  };
  const Case cases[] = {{1.0, 80.0}, {3.0, 170.0}, {1.0, 0.0},  {2.0, 260.0},
                        {3.0, 45.0}, {0.5, 404.0}, {3.0, 300.0}};
  for (const Case& c : cases) {
    const test_support::ChipModel m = builtSpine(c.amplitude, c.phaseDeg);
    const std::string what =
        "amplitude " + std::to_string(c.amplitude) + ", phase " + std::to_string(c.phaseDeg);
    EXPECT_EQ(m.frame.spineStep, kDefaultStep) << what;
    expectEveryChordIsOneStep(m, what.c_str());

    EXPECT_EQ(m.frame.spineX[19] - 5.0, 5.0 - m.frame.spineX[18]) << what << ": middle pair mirror";

    // Over one chord the height changes by at most the steepest slope times the change in
    // x, so every x step lies between chord / sqrt(1 + slope^2) and the chord itself.
    const double slope = steepestSlope(m);
    const double shortestStep = kDefaultStep / std::sqrt(1 + slope * slope);
    for (int j = 1; j < kDefaultPoints; ++j) {
      const double dx = m.frame.spineX[j + 1] - m.frame.spineX[j];
      EXPECT_GT(dx, shortestStep - kMiddleChordTolerance) << what << ": step " << j;
      EXPECT_LT(dx, kDefaultStep + kMiddleChordTolerance) << what << ": step " << j;
    }
    for (int j = 1; j <= kDefaultPoints; ++j) {
      EXPECT_EQ(m.frame.spineH[j], waveHeight(m.params, m.frame, m.frame.spineX[j]))
          << what << ": point " << j;
      EXPECT_GE(m.frame.spineH[j], 0.0) << what << ": point " << j;
      EXPECT_LE(m.frame.spineH[j], c.amplitude) << what << ": point " << j;
    }
    // A bent chain of the body's length draws its ends in from 0 and 10.
    EXPECT_GT(m.frame.spineX[1], 0.0) << what;
    EXPECT_LT(m.frame.spineX[kDefaultPoints], 10.0) << what;
  }
}

TEST(BentSpine, IsRebuiltFromScratchEveryFrame) {
  // One model through ten frames of a bent body: each frame's spine must be the one a fresh
  // model builds for that phase.
  test_support::ChipModel m = frameModel(2.0, 80.0);
  for (int frame = 1; frame <= 10; ++frame) {
    const double phase = 36.0 * (frame - 1) + 80.0;
    m.frame.phaseDeg = phase;
    buildBody(m);
    expectSameSpine(m, builtSpine(2.0, phase), ("frame " + std::to_string(frame)).c_str());
  }
}

TEST(SpinePinCount, EnteredPinCountDoesNotChangeTheSpine) {
  for (double amplitude : {0.0, 1.0}) {
    const test_support::ChipModel reference = builtSpine(amplitude, 80.0);
    for (int pins : {8, 24, 40}) {
      // The count is entered after initParameters, as the dialogue does.
      test_support::ChipModel m = frameModel(amplitude, 80.0);
      m.params.pinCount = pins;
      buildBody(m);
      expectSameSpine(
          m, reference,
          ("amplitude " + std::to_string(amplitude) + ", " + std::to_string(pins) + " pins")
              .c_str());
    }
  }
}

TEST(MiddleChord, GivesTheMiddlePairOfTheSpine) {
  const test_support::ChipModel m = builtSpine(1.0, 80.0);
  const double left = solveMiddleChord(m.params, m.frame, -1, m.frame.spineStep);
  const double right = solveMiddleChord(m.params, m.frame, 1, m.frame.spineStep);
  EXPECT_EQ(left, m.frame.spineX[18]);
  EXPECT_EQ(right, m.frame.spineX[19]);
  EXPECT_EQ(solveMiddleChord(m.params, m.frame, 0, m.frame.spineStep), left)
      << "any side but 1 is the left point";
  EXPECT_EQ(right - 5.0, 5.0 - left);
  const double dx = right - left;
  const double dh = waveHeight(m.params, m.frame, right) - waveHeight(m.params, m.frame, left);
  EXPECT_NEAR(std::sqrt(dx * dx + dh * dh), m.frame.spineStep, kMiddleChordTolerance);
}

TEST(MiddleChord, EndsWhenASampleLandsExactlyOnTheChord) {
  // Two points: the chord is the whole body length, 10, and the inner march from a0 = 0
  // samples 1, 2, ..., 10 - the last one exactly one chord away. How an exact hit is
  // recognised is left open by the model's rules; counting it as reaching the chord is the
  // choice made here, and the pair at 0 and 10 follows from the geometry.
  test_support::ChipModel m = frameModel(0.0, 80.0);
  m.params.spinePointCount = 2;
  m.frame.spineStep = m.params.bodyLength / (m.params.spinePointCount - 1.0);
  ASSERT_EQ(m.frame.spineStep, 10.0);

  auto shared = std::make_shared<const test_support::ChipModel>(m);
  const auto pair = resultWithin(kHangTimeout, [shared] {
    return std::pair{solveMiddleChord(shared->params, shared->frame, -1, 10.0),
                     solveMiddleChord(shared->params, shared->frame, 1, 10.0)};
  });
  ASSERT_TRUE(pair.has_value()) << "the middle search did not end";
  EXPECT_NEAR(pair->first, 0.0, kMiddlePointTolerance);
  EXPECT_NEAR(pair->second, 10.0, kMiddlePointTolerance);

  const auto built = resultWithin(kHangTimeout, [shared] {
    test_support::ChipModel copy = *shared;
    buildBody(copy);
    return std::pair{copy.frame.spineX[1], copy.frame.spineX[2]};
  });
  ASSERT_TRUE(built.has_value()) << "buildSpine did not end";
  EXPECT_EQ(built->first, pair->first);
  EXPECT_EQ(built->second, pair->second);
}

// The model checks refuse odd point counts, so no run builds such a spine; buildSpine's own
// guard is checked as the model's rules give it.
TEST(SpineTables, OddPointCountLeavesTheSpineAsItWas) {
  constexpr double kEarlier = -7.25;
  for (int count : {3, 35, kMaxCurvePoints}) {
    test_support::ChipModel m = frameModel(1.0, 80.0);
    m.params.spinePointCount = count;

    clearCurves(m.params, m.frame);
    buildSpine(m.params, m.frame);
    EXPECT_EQ(m.frame.spineStep, 10.0 / (count - 1)) << count << " points";
    for (int j = 1; j <= count; ++j) {
      ASSERT_EQ(m.frame.spineX[j], 0.0) << count << " points: point " << j << " after clearing";
    }

    // Whatever the points held before, buildSpine leaves it there.
    for (int j = 1; j < kCurveCapacity; ++j) m.frame.spineX[j] = kEarlier + j;
    buildSpine(m.params, m.frame);
    for (int j = 1; j < kCurveCapacity; ++j) {
      ASSERT_EQ(m.frame.spineX[j], kEarlier + j) << count << " points: slot " << j;
    }
    EXPECT_EQ(m.frame.spineX[0], 5.0) << count << " points: the middle";
  }
}

TEST(SpineTables, BuildingWritesOnlyTheSpinePoints) {
  constexpr double kUntouched = -12345.5;
  // 250 is the largest even count that fits: slot 251 is the last one of the tables.
  for (int count : {kDefaultPoints, 250}) {
    test_support::ChipModel m = frameModel(1.0, 80.0);
    m.params.spinePointCount = count;
    m.frame.spineH.fill(kUntouched);
    m.frame.topEdgeX.fill(kUntouched);
    m.frame.outlineX.fill(kUntouched);
    for (int j = count + 1; j < kCurveCapacity; ++j) m.frame.spineX[j] = kUntouched;

    buildSpine(m.params, m.frame);
    computeSpineHeights(m.params, m.frame);

    EXPECT_EQ(m.frame.spineStep, 10.0 / (count - 1)) << count << " points";
    EXPECT_EQ(m.frame.spineX[0], 5.0) << count << " points: the middle";
    EXPECT_EQ(m.frame.spineH[0], kUntouched) << count << " points: height slot 0";
    for (int j = 1; j <= count; ++j) {
      ASSERT_EQ(m.frame.spineH[j], waveHeight(m.params, m.frame, m.frame.spineX[j]))
          << count << " points: point " << j;
      if (j > 1) {
        ASSERT_GT(m.frame.spineX[j], m.frame.spineX[j - 1]) << count << " points: point " << j;
      }
    }
    for (int j = count + 1; j < kCurveCapacity; ++j) {
      ASSERT_EQ(m.frame.spineX[j], kUntouched) << count << " points: x slot " << j;
      ASSERT_EQ(m.frame.spineH[j], kUntouched) << count << " points: height slot " << j;
    }
    for (int j = 0; j < kCurveCapacity; ++j) {
      ASSERT_EQ(m.frame.topEdgeX[j], kUntouched) << count << " points: top edge slot " << j;
      ASSERT_EQ(m.frame.outlineX[j], kUntouched) << count << " points: outline slot " << j;
    }
    expectEveryChordIsOneStep(m, (std::to_string(count) + " points").c_str());
  }
}

}  // namespace
}  // namespace tarvolk
