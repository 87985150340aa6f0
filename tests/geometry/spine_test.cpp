#include "geometry/spine.hpp"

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
Model frameModel(double amplitude, double phaseDeg) {
  Model m{};
  initParameters(m);
  m.waveAmplitude = amplitude;
  m.phaseDeg = phaseDeg;
  m.spineX[0] = 0.5 * m.bodyLength;
  return m;
}

void buildBody(Model& m) {
  clearCurves(m);
  buildSpine(m);
  computeSpineHeights(m);
}

Model builtSpine(double amplitude, double phaseDeg) {
  Model m = frameModel(amplitude, phaseDeg);
  buildBody(m);
  return m;
}

double chordLength(const Model& m, int j) {
  const double dx = m.spineX[j + 1] - m.spineX[j];
  const double dh = m.spineH[j + 1] - m.spineH[j];
  return std::sqrt(dx * dx + dh * dh);
}

double steepestSlope(const Model& m) {
  return m.waveAmplitude * PI_VALUE / m.waveLength;
}

// Tolerance of the chord (j, j + 1). The middle pair comes from the stepping search; every
// other point from a bisection started at its inner neighbour, whose stopping test is
// relative to the new point's x; a change in x changes the chord by at most a factor
// sqrt(1 + slope^2).
double chordTolerance(const Model& m, int j) {
  const int half = m.spinePointCount / 2;
  if (j == half) return kMiddleChordTolerance;
  const double newX = j < half ? m.spineX[j] : m.spineX[j + 1];
  const double slope = steepestSlope(m);
  return kBisectionRelTolerance * std::fabs(newX) * std::sqrt(1 + slope * slope) +
         kDistanceRounding;
}

void expectEveryChordIsOneStep(const Model& m, const char* what) {
  for (int j = 1; j < m.spinePointCount; ++j) {
    EXPECT_NEAR(chordLength(m, j), m.spineStep, chordTolerance(m, j))
        << what << ": chord " << j << " to " << j + 1;
  }
}

void expectSameSpine(const Model& actual, const Model& expected, const char* what) {
  ASSERT_EQ(actual.spinePointCount, expected.spinePointCount) << what;
  EXPECT_EQ(actual.spineStep, expected.spineStep) << what;
  for (int j = 1; j <= expected.spinePointCount; ++j) {
    EXPECT_EQ(actual.spineX[j], expected.spineX[j]) << what << ": x of point " << j;
    EXPECT_EQ(actual.spineH[j], expected.spineH[j]) << what << ": height of point " << j;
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
  const Model m = builtSpine(0.0, 80.0);
  ASSERT_EQ(m.spinePointCount, kDefaultPoints);
  EXPECT_EQ(m.spineStep, kDefaultStep);
  for (int j = 1; j <= kDefaultPoints; ++j) {
    EXPECT_NEAR(m.spineX[j], (j - 1) * kDefaultStep, kFlatPositionTolerance) << "point " << j;
    EXPECT_EQ(m.spineH[j], 0.0) << "point " << j;
  }
  expectEveryChordIsOneStep(m, "flat");
}

TEST(FlatSpine, MiddlePairMirrorsAboutTheMiddle) {
  const Model m = builtSpine(0.0, 80.0);
  const double left = m.spineX[18];
  const double right = m.spineX[19];
  EXPECT_NEAR(left, 5.0 - 5.0 / 35.0, kMiddlePointTolerance);
  EXPECT_NEAR(right, 5.0 + 5.0 / 35.0, kMiddlePointTolerance);
  // Both differences from 5 are exact in double, so the mirror must be exact too.
  EXPECT_EQ(right - 5.0, 5.0 - left) << "left " << left << ", right " << right;
  // The stepping search stops just inside the balance: the pair sits nearer the middle.
  EXPECT_GT(left, 5.0 - 5.0 / 35.0);
  EXPECT_LT(right, 5.0 + 5.0 / 35.0);
}

TEST(FlatSpine, IsTheSameInEveryFrame) {
  const Model first = builtSpine(0.0, 80.0);
  Model m = frameModel(0.0, 80.0);
  for (int frame = 1; frame <= 10; ++frame) {
    m.phaseDeg = 36.0 * (frame - 1) + 80.0;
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
    const Model m = builtSpine(c.amplitude, c.phaseDeg);
    const auto context = ::testing::Message()
                         << "amplitude " << c.amplitude << ", phase " << c.phaseDeg;
    EXPECT_NEAR(m.spineX[1], c.firstX, kThreeDecimals) << context;
    EXPECT_NEAR(m.spineX[kDefaultPoints], c.lastX, kThreeDecimals) << context;
  }

  // Amplitude 1 at phase 80: the heights run from about 0.0008 up to about 1.0.
  const Model m = builtSpine(1.0, 80.0);
  double lowest = m.spineH[1];
  double highest = m.spineH[1];
  for (int j = 2; j <= kDefaultPoints; ++j) {
    lowest = std::fmin(lowest, m.spineH[j]);
    highest = std::fmax(highest, m.spineH[j]);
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
    const Model m = builtSpine(c.amplitude, c.phaseDeg);
    const std::string what =
        "amplitude " + std::to_string(c.amplitude) + ", phase " + std::to_string(c.phaseDeg);
    EXPECT_EQ(m.spineStep, kDefaultStep) << what;
    expectEveryChordIsOneStep(m, what.c_str());

    EXPECT_EQ(m.spineX[19] - 5.0, 5.0 - m.spineX[18]) << what << ": middle pair mirror";

    // Over one chord the height changes by at most the steepest slope times the change in
    // x, so every x step lies between chord / sqrt(1 + slope^2) and the chord itself.
    const double slope = steepestSlope(m);
    const double shortestStep = kDefaultStep / std::sqrt(1 + slope * slope);
    for (int j = 1; j < kDefaultPoints; ++j) {
      const double dx = m.spineX[j + 1] - m.spineX[j];
      EXPECT_GT(dx, shortestStep - kMiddleChordTolerance) << what << ": step " << j;
      EXPECT_LT(dx, kDefaultStep + kMiddleChordTolerance) << what << ": step " << j;
    }
    for (int j = 1; j <= kDefaultPoints; ++j) {
      EXPECT_EQ(m.spineH[j], waveHeight(m, m.spineX[j])) << what << ": point " << j;
      EXPECT_GE(m.spineH[j], 0.0) << what << ": point " << j;
      EXPECT_LE(m.spineH[j], c.amplitude) << what << ": point " << j;
    }
    // A bent chain of the body's length draws its ends in from 0 and 10.
    EXPECT_GT(m.spineX[1], 0.0) << what;
    EXPECT_LT(m.spineX[kDefaultPoints], 10.0) << what;
  }
}

TEST(BentSpine, IsRebuiltFromScratchEveryFrame) {
  // One model through ten frames of a bent body: each frame's spine must be the one a fresh
  // model builds for that phase.
  Model m = frameModel(2.0, 80.0);
  for (int frame = 1; frame <= 10; ++frame) {
    const double phase = 36.0 * (frame - 1) + 80.0;
    m.phaseDeg = phase;
    buildBody(m);
    expectSameSpine(m, builtSpine(2.0, phase), ("frame " + std::to_string(frame)).c_str());
  }
}

TEST(SpinePinCount, EnteredPinCountDoesNotChangeTheSpine) {
  for (double amplitude : {0.0, 1.0}) {
    const Model reference = builtSpine(amplitude, 80.0);
    for (int pins : {8, 24, 40}) {
      // The count is entered after initParameters, as the dialogue does.
      Model m = frameModel(amplitude, 80.0);
      m.pinCount = pins;
      buildBody(m);
      expectSameSpine(
          m, reference,
          ("amplitude " + std::to_string(amplitude) + ", " + std::to_string(pins) + " pins")
              .c_str());
    }
  }
}

TEST(MiddleChord, GivesTheMiddlePairOfTheSpine) {
  const Model m = builtSpine(1.0, 80.0);
  const double left = solveMiddleChord(m, -1, m.spineStep);
  const double right = solveMiddleChord(m, 1, m.spineStep);
  EXPECT_EQ(left, m.spineX[18]);
  EXPECT_EQ(right, m.spineX[19]);
  EXPECT_EQ(solveMiddleChord(m, 0, m.spineStep), left) << "any side but 1 is the left point";
  EXPECT_EQ(right - 5.0, 5.0 - left);
  const double dx = right - left;
  const double dh = waveHeight(m, right) - waveHeight(m, left);
  EXPECT_NEAR(std::sqrt(dx * dx + dh * dh), m.spineStep, kMiddleChordTolerance);
}

TEST(MiddleChord, EndsWhenASampleLandsExactlyOnTheChord) {
  // Two points: the chord is the whole body length, 10, and the inner march from a0 = 0
  // samples 1, 2, ..., 10 - the last one exactly one chord away. How an exact hit is
  // recognised is left open by the model's rules; counting it as reaching the chord is the
  // choice made here, and the pair at 0 and 10 follows from the geometry.
  Model m = frameModel(0.0, 80.0);
  m.spinePointCount = 2;
  m.spineStep = m.bodyLength / (m.spinePointCount - 1.0);
  ASSERT_EQ(m.spineStep, 10.0);

  auto shared = std::make_shared<const Model>(m);
  const auto pair = resultWithin(kHangTimeout, [shared] {
    return std::pair{solveMiddleChord(*shared, -1, 10.0), solveMiddleChord(*shared, 1, 10.0)};
  });
  ASSERT_TRUE(pair.has_value()) << "the middle search did not end";
  EXPECT_NEAR(pair->first, 0.0, kMiddlePointTolerance);
  EXPECT_NEAR(pair->second, 10.0, kMiddlePointTolerance);

  const auto built = resultWithin(kHangTimeout, [shared] {
    Model copy = *shared;
    buildBody(copy);
    return std::pair{copy.spineX[1], copy.spineX[2]};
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
    Model m = frameModel(1.0, 80.0);
    m.spinePointCount = count;

    clearCurves(m);
    buildSpine(m);
    EXPECT_EQ(m.spineStep, 10.0 / (count - 1)) << count << " points";
    for (int j = 1; j <= count; ++j) {
      ASSERT_EQ(m.spineX[j], 0.0) << count << " points: point " << j << " after clearing";
    }

    // Whatever the points held before, buildSpine leaves it there.
    for (int j = 1; j < kCurveCapacity; ++j) m.spineX[j] = kEarlier + j;
    buildSpine(m);
    for (int j = 1; j < kCurveCapacity; ++j) {
      ASSERT_EQ(m.spineX[j], kEarlier + j) << count << " points: slot " << j;
    }
    EXPECT_EQ(m.spineX[0], 5.0) << count << " points: the middle";
  }
}

TEST(SpineTables, BuildingWritesOnlyTheSpinePoints) {
  constexpr double kUntouched = -12345.5;
  // 250 is the largest even count that fits: slot 251 is the last one of the tables.
  for (int count : {kDefaultPoints, 250}) {
    Model m = frameModel(1.0, 80.0);
    m.spinePointCount = count;
    m.spineH.fill(kUntouched);
    m.topEdgeX.fill(kUntouched);
    m.outlineX.fill(kUntouched);
    for (int j = count + 1; j < kCurveCapacity; ++j) m.spineX[j] = kUntouched;

    buildSpine(m);
    computeSpineHeights(m);

    EXPECT_EQ(m.spineStep, 10.0 / (count - 1)) << count << " points";
    EXPECT_EQ(m.spineX[0], 5.0) << count << " points: the middle";
    EXPECT_EQ(m.spineH[0], kUntouched) << count << " points: height slot 0";
    for (int j = 1; j <= count; ++j) {
      ASSERT_EQ(m.spineH[j], waveHeight(m, m.spineX[j])) << count << " points: point " << j;
      if (j > 1) {
        ASSERT_GT(m.spineX[j], m.spineX[j - 1]) << count << " points: point " << j;
      }
    }
    for (int j = count + 1; j < kCurveCapacity; ++j) {
      ASSERT_EQ(m.spineX[j], kUntouched) << count << " points: x slot " << j;
      ASSERT_EQ(m.spineH[j], kUntouched) << count << " points: height slot " << j;
    }
    for (int j = 0; j < kCurveCapacity; ++j) {
      ASSERT_EQ(m.topEdgeX[j], kUntouched) << count << " points: top edge slot " << j;
      ASSERT_EQ(m.outlineX[j], kUntouched) << count << " points: outline slot " << j;
    }
    expectEveryChordIsOneStep(m, (std::to_string(count) + " points").c_str());
  }
}

}  // namespace
}  // namespace tarvolk
