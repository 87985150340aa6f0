// The check of every frame of an animated run: which frame fails first, and which animated
// setting the refusal holds responsible. Several settings animate at once, the one at fault
// not listed first, and a value that fails may be one derived from the animated setting.
// Each frame's value was computed apart from the program, by python3 from the ramp's formula
// (t = (k-1)/(N-1); v = a + (b-a)*t; print(repr(v))), and each bound by hand from the model's
// conditions: 2n pins fit a body of length L with pins of width w while n x w < L; the wave
// is too steep where amplitude x pi / wave length > sqrt(8) (its bound printed rounded down
// to six digits, python3: math.floor(sqrt(8) * wl / pi * 1e6) / 1e6).
#include "frame/animation_check.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/parameters.hpp"

namespace tarvolk {
namespace {

struct Ramp {
  ParameterId parameter;
  double from;
  double to;
};

struct FixedValue {
  ParameterId parameter;
  double value;
};

struct AttributionCase {
  const char* what;
  std::vector<Ramp> ramps;        // the animated settings, in the order given
  std::vector<FixedValue> fixed;  // values given for the run, derived ones no longer following
  int pins;
  std::int64_t frame;  // the first frame that fails
  int setting;         // the index of the setting held responsible
  const char* line;
};

// The run of 10 frames as the command line settles it: the built-in parameters with the
// given values, each animated setting at its first key, each derived value given neither a
// value nor an animation following its source.
struct AnimatedRun {
  ModelParameters base = builtInParameters();
  Animation animation;
};

AnimatedRun animatedRun(const AttributionCase& c) {
  AnimatedRun run;
  run.base.frameCount = 10;
  run.base.pinCount = c.pins;
  for (const FixedValue& f : c.fixed) run.base.*parameterRow(f.parameter).real = f.value;
  for (const Ramp& r : c.ramps) {
    AnimatedSetting& s = run.animation.settings[static_cast<std::size_t>(run.animation.count++)];
    s.parameter = r.parameter;
    s.keyCount = 2;
    s.keys[0] = r.from;
    s.keys[1] = r.to;
    run.base.*parameterRow(r.parameter).real = r.from;
  }
  for (const ParameterRow& row : parameterRows()) {
    bool given = findAnimated(run.animation, row.id) != nullptr;
    for (const FixedValue& f : c.fixed) given = given || f.parameter == row.id;
    run.animation.follows[static_cast<std::size_t>(row.id)] =
        row.derived && row.real != nullptr && !given;
  }
  return run;
}

TEST(AnimationCheck, TheRefusalNamesTheAnimationThatMovesTheFailedCondition) {
  using P = ParameterId;
  const AttributionCase cases[] = {
      // L = 10 - 12 (k-1)/9: frame 4 L = 6 holds 8 pins of 0.6 (4.8); frame 5 L =
      // 4.666666666666667 does not, 7 x 0.6 = 4.2 does.
      {"the pins' fit, the body length third",
       {{P::viewPitchDeg, 10, 40}, {P::viewYawDeg, 0, 90}, {P::bodyLength, 10, -2}},
       {},
       16,
       5,
       2,
       "--animate body-length=10:-2: frame 5 has body length 4.666666666666667: cannot draw 16 "
       "pins: at most 14 fit on the body"},
      // w = 0.6 + 1.4 (k-1)/9: 8 w < 10 up to frame 5 (w = 1.2222), not at frame 6 (w =
      // 1.3777777777777778, 7 w = 9.64 fits).
      {"the pins' fit, the pin width second",
       {{P::viewYawDeg, 0, 90}, {P::pinWidth, 0.6, 2}},
       {},
       16,
       6,
       1,
       "--animate pin-width=0.6:2: frame 6 has pin width 1.3777777777777778: cannot draw 16 "
       "pins: at most 14 fit on the body"},
      // Both inputs of the fit move: the body length, the earlier row, is held responsible.
      // L = 10 - 2 (k-1)/9, w as above: frame 5 has L = 9.11111111111111 and 8 w = 9.7778.
      {"the pins' fit, both of its inputs moving",
       {{P::pinWidth, 0.6, 2}, {P::bodyLength, 10, 8}},
       {},
       16,
       5,
       1,
       "--animate body-length=10:8: frame 5 has body length 9.11111111111111: cannot draw 16 "
       "pins: at most 14 fit on the body"},
      // w = 0.6 - 1.6 (k-1)/9 falls below 0 at frame 5; the pins are not reached.
      {"a value of its own, second",
       {{P::viewPitchDeg, 0, 30}, {P::pinWidth, 0.6, -1}},
       {},
       16,
       5,
       1,
       "--animate pin-width=0.6:-1: frame 5 has pin width -0.11111111111111116: must be above 0"},
      // Body width = row spacing - 0.3 = 3 - 2.8 - 0.3 at frame 10.
      {"a derived value that fails its own check, its source second",
       {{P::viewYawDeg, 0, 90}, {P::rowSpacing, 3, 0.2}},
       {},
       0,
       10,
       1,
       "--animate row-spacing=3:0.2: frame 10 has body width -0.09999999999999981 (row spacing "
       "- 0.3): must be above 0"},
      // L = 10 - 9.5 (k-1)/9 and the wave length 1.2 L: frame 9 (1.2 x 1.5556 = 1.87) is
      // drawable; frame 10's 0.6 holds an amplitude of at most 0.540189.
      {"a steep wave through the wave length that follows the body, third",
       {{P::viewYawDeg, 0, 90}, {P::viewPitchDeg, 0, 30}, {P::bodyLength, 10, 0.5}},
       {{P::waveAmplitude, 1}},
       0,
       10,
       2,
       "--animate body-length=10:0.5: frame 10 has wave length 0.6 (1.2 x body length): wave "
       "amplitude 1: the wave is too steep for the chord solver: with a wave length of 0.6 the "
       "amplitude may be at most 0.540189 either way (amplitude x pi / wave length at most "
       "sqrt(8))"},
      // wl = 5 - 4.99 (k-1)/9: frame 8's 1.1189 holds amplitude 1 (pi / sqrt(8) = 1.1107),
      // frame 9's 0.5644444444444447 does not. The wave length is animated, not derived.
      {"a steep wave through the animated wave length, second",
       {{P::viewYawDeg, 0, 90}, {P::waveLength, 5, 0.01}},
       {{P::waveAmplitude, 1}},
       0,
       9,
       1,
       "--animate wave-length=5:0.01: frame 9 has wave length 0.5644444444444447: wave "
       "amplitude 1: the wave is too steep for the chord solver: with a wave length of "
       "0.5644444444444447 the amplitude may be at most 0.508178 either way (amplitude x pi / "
       "wave length at most sqrt(8))"},
      // The amplitude, named by the check, is animated: a = 1 + 11 (k-1)/9 passes 10.8037, the
      // bound of the wave length 12, at frame 10.
      {"a steep wave, the amplitude the check names animated beside the body",
       {{P::pinWidth, 0.6, 0.7}, {P::waveAmplitude, 1, 12}},
       {{P::waveLength, 12}},
       0,
       10,
       1,
       "--animate wave-amplitude=1:12: frame 10 has wave amplitude 12: the wave is too steep for "
       "the chord solver: with a wave length of 12 the amplitude may be at most 10.8037 either "
       "way (amplitude x pi / wave length at most sqrt(8))"},
      // The wave length is given, so it does not follow the animated body: nothing moves the
      // amplitude 1 or the wave length 0.5 (at most 0.450158), and every frame fails.
      {"a fixed value no animation moves",
       {{P::bodyLength, 10, 12}, {P::viewYawDeg, 0, 90}},
       {{P::waveAmplitude, 1}, {P::waveLength, 0.5}},
       0,
       1,
       kNoAnimatedSetting,
       "--animate: frame 1 has wave amplitude 1: the wave is too steep for the chord solver: "
       "with a wave length of 0.5 the amplitude may be at most 0.450158 either way (amplitude x "
       "pi / wave length at most sqrt(8)) (no animation moves the wave amplitude or wave "
       "length)"},
      // 40 pins never fit the built-in body of 10 (at most 16 x 0.6 < 10, so 32).
      {"a pin count no animation moves",
       {{P::viewYawDeg, 0, 90}},
       {},
       40,
       1,
       kNoAnimatedSetting,
       "--animate: frame 1 cannot draw 40 pins: at most 32 fit on the body (no animation moves "
       "the pins, body length or pin width)"},
  };
  for (const AttributionCase& c : cases) {
    const AnimatedRun run = animatedRun(c);
    const std::optional<AnimationProblem> problem =
        findAnimationProblem(run.base, run.animation, true);
    ASSERT_TRUE(problem.has_value()) << c.what;
    EXPECT_EQ(problem->frame, c.frame) << c.what;
    EXPECT_EQ(problem->setting, c.setting) << c.what;
    EXPECT_EQ(animationProblemLine(run.animation, *problem), c.line) << c.what;
  }
}

// Without the pins checked (their number still to be asked), a frame the pins alone make
// undrawable passes, and a drawable run has no problem at all.
TEST(AnimationCheck, ARunWhoseFramesAllPassHasNoProblem) {
  const AttributionCase pinsOnly = {
      "", {{ParameterId::viewYawDeg, 0, 90}, {ParameterId::bodyLength, 10, 4}}, {}, 16, 0, 0, ""};
  const AnimatedRun run = animatedRun(pinsOnly);
  EXPECT_FALSE(findAnimationProblem(run.base, run.animation, false).has_value());
  const std::optional<AnimationProblem> withPins =
      findAnimationProblem(run.base, run.animation, true);
  ASSERT_TRUE(withPins.has_value());
  EXPECT_EQ(withPins->setting, 1);
  AnimatedRun fitting = run;
  fitting.base.pinCount = 12;  // 6 x 0.6 = 3.6 < 4
  EXPECT_FALSE(findAnimationProblem(fitting.base, fitting.animation, true).has_value());
}

}  // namespace
}  // namespace tarvolk
