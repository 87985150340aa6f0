#include "geometry/wave.hpp"
#include "support/chip_model.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvolk {
namespace {

// PI_VALUE is about 3e-15 short of pi: values that are exact with pi are off by about that.
constexpr double kPiPrecision = 1e-12;
// The bisection stops once its bracket is no wider than 1e-8 times its midpoint.
constexpr double kBisectionRelTolerance = 1e-8;
// Rounding of a distance computed from doubles of magnitude up to about 100.
constexpr double kDistanceRounding = 1e-13;

constexpr double kDefaultChord = 10.0 / 35.0;

test_support::ChipModel waveModel(double amplitude, double phaseDeg) {
  test_support::ChipModel m{};
  initParameters(m.params);
  m.params.waveAmplitude = amplitude;
  m.frame.phaseDeg = phaseDeg;
  return m;
}

// The steepest slope of the wave: amplitude / 2 times 2 pi / waveLength.
double steepestSlope(const test_support::ChipModel& m) {
  return m.params.waveAmplitude * PI_VALUE / m.params.waveLength;
}

double chordFrom(const test_support::ChipModel& m, double x0, double x) {
  const double dx = x - x0;
  const double dh = waveHeight(m.params, m.frame, x) - waveHeight(m.params, m.frame, x0);
  return std::sqrt(dx * dx + dh * dh);
}

// How far the chord of a point found by bisection may be from the target: the point lies
// within the relative tolerance of the root, and the chord changes at most by a factor
// sqrt(1 + slope^2) of a change in x.
double chordTolerance(const test_support::ChipModel& m, double x) {
  const double slope = steepestSlope(m);
  return kBisectionRelTolerance * std::fabs(x) * std::sqrt(1 + slope * slope) + kDistanceRounding;
}

TEST(WaveHeight, FlatWaveIsZeroEverywhereAndInEveryPhase) {
  const double phases[] = {0.0, 80.0, 116.0, 404.0, -30.0};
  const double xs[] = {-3.0, 0.0, 2.5, 5.0, 10.0, 1000.0};
  for (double phase : phases) {
    const test_support::ChipModel m = waveModel(0.0, phase);
    for (double x : xs) {
      EXPECT_EQ(waveHeight(m.params, m.frame, x), 0.0) << "phase " << phase << ", x " << x;
    }
  }
}

TEST(WaveHeight, FollowsTheCosineFromTroughToCrest) {
  struct Case {
    double amplitude;
    double phaseDeg;
    double x;
    double expected;
  };
  // Crests at x = (k - phase / 360) * 12, troughs half a wave length further on.
  const Case cases[] = {
      {2.0, 0.0, 0.0, 2.0},                    // crest
      {2.0, 0.0, 12.0, 2.0},                   // the next crest, one wave length on
      {2.0, 0.0, 6.0, 0.0},                    // trough
      {2.0, 0.0, 3.0, 1.0},                    // a quarter wave: half the amplitude
      {2.0, 0.0, 9.0, 1.0},                    // three quarters
      {2.0, 360.0, 0.0, 2.0},                  // a full cycle of phase changes nothing
      {1.0, 90.0, 9.0, 1.0},                   // phase 90 moves the crest from 12 back to 9
      {1.0, 90.0, 3.0, 0.0},                   // ... and the trough from 6 back to 3
      {1.0, 90.0, 0.0, 0.5},                   //
      {3.0, 180.0, 6.0, 3.0},                  // phase 180 puts a crest in the middle of the body
      {3.0, 180.0, 0.0, 0.0},                  // ... and troughs at its ends
      {1.0, 80.0, 28.0 / 3.0, 1.0},            // the first frame's crest: (1 - 80 / 360) * 12
      {1.0, 80.0, 0.0, 0.586824088833465175},  // (1 + cos 80 deg) / 2
  };
  for (const Case& c : cases) {
    const test_support::ChipModel m = waveModel(c.amplitude, c.phaseDeg);
    EXPECT_NEAR(waveHeight(m.params, m.frame, c.x), c.expected, kPiPrecision)
        << "amplitude " << c.amplitude << ", phase " << c.phaseDeg << ", x " << c.x;
  }
}

TEST(WaveHeight, TravelsTowardsSmallerXAsThePhaseGrows) {
  // Adding d degrees of phase moves the whole wave d / 360 wave lengths towards smaller x.
  const test_support::ChipModel before = waveModel(1.5, 80.0);
  const test_support::ChipModel after = waveModel(1.5, 116.0);
  const double shift = 36.0 / 360.0 * before.params.waveLength;
  for (double x = -2.0; x <= 12.0; x += 0.7) {
    EXPECT_NEAR(waveHeight(after.params, after.frame, x - shift),
                waveHeight(before.params, before.frame, x), kPiPrecision)
        << "x " << x;
  }
}

TEST(ChordResidual, IsTheSquaredDistanceLessTheSquaredChord) {
  struct Case {
    double amplitude;
    double x0;
    double h0;
    double x;
    double chord;
    double expected;
  };
  const Case cases[] = {
      {0.0, 1.0, 0.0, 4.0, 5.0, -16.0},  // nearer than the chord: negative
      {0.0, 1.0, 4.0, 4.0, 5.0, 0.0},    // a 3-4-5 triangle: exactly on the chord
      {0.0, 0.0, 0.0, -6.0, 5.0, 11.0},  // beyond the chord: positive
      {2.0, 0.0, 2.0, 6.0, 2.0, 36.0},   // crest to trough: 6^2 + 2^2 - 2^2
      {2.0, 3.0, 1.0, 0.0, 1.0, 9.0},    // the height at x enters: 3^2 + 1^2 - 1^2
  };
  for (const Case& c : cases) {
    const test_support::ChipModel m = waveModel(c.amplitude, 0.0);
    EXPECT_NEAR(chordResidual(m.params, m.frame, c.x0, c.h0, c.x, c.chord), c.expected,
                kPiPrecision)
        << "amplitude " << c.amplitude << ", from (" << c.x0 << ", " << c.h0 << ") to x " << c.x
        << ", chord " << c.chord;
  }
}

TEST(SolveChordPoint, FlatWaveStepsOneChordEitherWay) {
  struct Case {
    double x0;
    int direction;
    double chord;
  };
  const Case cases[] = {
      {5.0, +1, kDefaultChord}, {5.0, -1, kDefaultChord},
      {0.3, -1, kDefaultChord}, {9.7, +1, kDefaultChord},
      {-4.0, +1, 1.5},          {-4.0, -1, 1.5},
      {100.0, -1, 2.5},         {2.0, 7, 0.5},  // any direction but -1 searches to the right
  };
  const test_support::ChipModel m = waveModel(0.0, 80.0);
  for (const Case& c : cases) {
    const double expected = c.direction == -1 ? c.x0 - c.chord : c.x0 + c.chord;
    const double x = solveChordPoint(m.params, m.frame, c.x0, c.direction, c.chord);
    EXPECT_NEAR(x, expected, kBisectionRelTolerance * std::fabs(x))
        << "x0 " << c.x0 << ", direction " << c.direction << ", chord " << c.chord;
  }
}

TEST(SolveChordPoint, BentWaveFindsThePointOneChordAwayOnTheRequestedSide) {
  struct Case {
    double amplitude;
    double phaseDeg;
    double x0;
    double chord;
  };
  const Case cases[] = {
      {1.0, 80.0, 5.0, kDefaultChord},
      {3.0, 170.0, 0.9, kDefaultChord},
      {3.0, 170.0, 9.3, kDefaultChord},
      {2.0, 260.0, 4.0, 1.0},
      {3.0, 45.0, 7.5, 0.6},
      {1.0, 0.0, 3.0, kDefaultChord},    // steepest point
      {0.5, 404.0, 0.2, kDefaultChord},  // the left root lies below x = 0
  };
  for (const Case& c : cases) {
    const test_support::ChipModel m = waveModel(c.amplitude, c.phaseDeg);
    for (int direction : {-1, +1}) {
      const double x = solveChordPoint(m.params, m.frame, c.x0, direction, c.chord);
      const auto context = ::testing::Message()
                           << "amplitude " << c.amplitude << ", phase " << c.phaseDeg << ", x0 "
                           << c.x0 << ", chord " << c.chord << ", direction " << direction
                           << ", found x " << x;
      if (direction == -1) {
        EXPECT_LT(x, c.x0) << context;
      } else {
        EXPECT_GT(x, c.x0) << context;
      }
      EXPECT_NEAR(chordFrom(m, c.x0, x), c.chord, chordTolerance(m, x)) << context;
    }
  }
}

TEST(SolveChordPoint, RootJustBelowZeroIsFoundToTheRelativeTolerance) {
  // The leftmost point of the flat body: one chord left of a point a few 1e-8 short of one
  // chord. The relative stopping test has to work its way down to a root of about -3e-8.
  const test_support::ChipModel m = waveModel(0.0, 80.0);
  // (Much nearer 0 the test cannot hold: x0 - x near 0.29 is itself only exact to 3e-17.)
  for (double offset : {-3e-8, 3e-8}) {
    const double x0 = kDefaultChord + offset;
    const double root = x0 - kDefaultChord;  // exact: the two are within a factor 2
    const double x = solveChordPoint(m.params, m.frame, x0, -1, kDefaultChord);
    EXPECT_NE(x, 0.0) << "offset " << offset;
    EXPECT_EQ(std::signbit(x), std::signbit(root)) << "offset " << offset << ", found x " << x;
    EXPECT_NEAR(x, root, kBisectionRelTolerance * std::fabs(x))
        << "offset " << offset << ", found x " << x;
  }
}

TEST(SolveChordPoint, RootExactlyAtZeroStillEnds) {
  // With the root at exactly 0 the bracket shrinks no faster than its midpoint, so the
  // relative test alone never passes; the search must still end, close to 0. What a
  // midpoint of exactly 0 means is left open by the model's rules; counting it as converged
  // is the choice made here.
  const test_support::ChipModel m = waveModel(0.0, 80.0);
  const double x = solveChordPoint(m.params, m.frame, kDefaultChord, -1, kDefaultChord);
  EXPECT_TRUE(std::isfinite(x)) << x;
  EXPECT_NEAR(x, 0.0, kBisectionRelTolerance * kDefaultChord) << x;
}

TEST(IsWaveFlat, OnlyAZeroAmplitudeMakesEveryFrameTheSame) {
  const struct {
    double amplitude;
    bool flat;
  } cases[] = {{0.0, true}, {-0.0, true}, {1.0, false}, {-1e-300, false}, {1e-300, false}};
  for (const auto& c : cases) {
    ModelParameters p{};
    p.waveAmplitude = c.amplitude;
    EXPECT_EQ(isWaveFlat(p), c.flat) << "amplitude " << c.amplitude;
  }
}

}  // namespace
}  // namespace tarvolk
