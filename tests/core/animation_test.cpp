// The values of an animated setting frame by frame, and the parameters of a frame: the
// expected numbers were computed apart from the program, by python3 from the shapes'
// formulas in the same order of double operations, e.g. for ease and frame k of N:
//   t = (k-1)/(N-1); s = t*t*(3-2*t); v = a + (b-a)*s; print('%.17g' % v)
// and for K keys: u = t*(K-1); i = min(floor(u), K-2); v = k[i] + (k[i+1]-k[i])*s(u-i).
#include "core/animation.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/parameters.hpp"

namespace tarvolk {
namespace {

AnimatedSetting settingOf(ParameterId id, std::initializer_list<double> keys,
                          AnimationShape shape) {
  AnimatedSetting s;
  s.parameter = id;
  s.shape = shape;
  for (const double key : keys) s.keys[static_cast<std::size_t>(s.keyCount++)] = key;
  return s;
}

struct ValueCase {
  const char* what;
  AnimatedSetting setting;
  int frames;
  std::vector<const char*> expected;  // frame 1.. as python3 printed them with %.17g
};

TEST(AnimatedValue, EveryShapeAndKeysGiveTheFormulasValues) {
  using S = AnimationShape;
  const ParameterId yaw = ParameterId::viewYawDeg;
  const ValueCase cases[] = {
      {"ramp 2:-3", settingOf(yaw, {2, -3}, S::ramp), 5, {"2", "0.75", "-0.5", "-1.75", "-3"}},
      {"ease 2:-3",
       settingOf(yaw, {2, -3}, S::ease),
       5,
       {"2", "1.21875", "-0.5", "-2.21875", "-3"}},
      // loop never reaches the last value: frame N + 1 would be the first again.
      {"loop 2:-3", settingOf(yaw, {2, -3}, S::loop), 5, {"2", "1", "0", "-1", "-2"}},
      // pingpong turns back at the middle of the run; the last frame is one step short of
      // the start, here by a rounding of 1 - |1 - 1.6|.
      {"pingpong 2:-3",
       settingOf(yaw, {2, -3}, S::pingpong),
       5,
       {"2", "0", "-2", "-2", "4.4408920985006262e-16"}},
      {"a turntable",
       settingOf(yaw, {0, 360}, S::loop),
       6,
       {"0", "60", "120", "180", "240", "300"}},
      {"one frame of a ramp", settingOf(yaw, {3, 7}, S::ramp), 1, {"3"}},
      {"one frame of a loop", settingOf(yaw, {3, 7}, S::loop), 1, {"3"}},
      {"four keys, ramp",
       settingOf(yaw, {1, 5, -1, 2}, S::ramp),
       7,
       {"1", "3", "5", "2", "-1", "0.5", "2"}},
      {"three keys, ease", settingOf(yaw, {0, 10, 4}, S::ease), 5, {"0", "5", "10", "7", "4"}},
      {"four keys, the last stretch",
       settingOf(ParameterId::viewPitchDeg, {0, 30, 60, 45}, S::ramp),
       6,
       {"0", "18.000000000000004", "36.000000000000007", "53.999999999999993", "53.999999999999993",
        "45"}},
      {"three keys, ease, within the stretches",
       settingOf(ParameterId::pinWidth, {0.6, 0.4, 0.5}, S::ease),
       6,
       {"0.59999999999999998", "0.52959999999999996", "0.42079999999999995", "0.41039999999999999",
        "0.46479999999999999", "0.5"}},
  };
  for (const ValueCase& c : cases) {
    ASSERT_EQ(c.expected.size(), static_cast<std::size_t>(c.frames)) << c.what;
    for (int k = 1; k <= c.frames; ++k) {
      EXPECT_EQ(animatedValue(c.setting, k, c.frames), std::strtod(c.expected[k - 1], nullptr))
          << c.what << ", frame " << k << " of " << c.frames;
    }
  }
}

// A run animating body-length and row spacing, with the body width given: the values
// derived from the body length follow it, the given body width stays.
class FrameParametersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = builtInParameters();
    base.frameCount = 6;
    base.pinCount = 16;
    base.bodyWidth = 2.5;  // given
    animation.settings[0] = settingOf(ParameterId::bodyLength, {10, 14}, AnimationShape::ease);
    animation.settings[1] = settingOf(ParameterId::rowSpacing, {3, 4}, AnimationShape::pingpong);
    animation.count = 2;
    for (const ParameterId id :
         {ParameterId::pinPointLength, ParameterId::waveLength, ParameterId::pictureSize,
          ParameterId::viewOffsetX, ParameterId::viewOffsetY, ParameterId::viewOffsetZ}) {
      animation.follows[static_cast<std::size_t>(id)] = true;
    }
  }

  ModelParameters base{};
  Animation animation;
};

TEST_F(FrameParametersTest, DerivedValuesFollowTheFrameValueAndGivenOnesStay) {
  // python3: 10 + 4 * s, s = t*t*(3-2*t), t = 2/5 -> 11.408000000000001; 1.2 x, 1.25 x, 0.5 x
  // of that: 13.6896, 14.260000000000002, 7.1300000000000008.
  ModelParameters frame{};
  frameParameters(base, animation, 3, frame);
  EXPECT_EQ(frame.bodyLength, std::strtod("11.408000000000001", nullptr));
  EXPECT_EQ(frame.waveLength, std::strtod("13.6896", nullptr));
  EXPECT_EQ(frame.pictureSize, std::strtod("14.260000000000002", nullptr));
  EXPECT_EQ(frame.viewOffsetX, std::strtod("7.1300000000000008", nullptr));
  EXPECT_EQ(frame.viewOffsetZ, frame.viewOffsetX);
  EXPECT_EQ(frame.rowSpacing, std::strtod("3.6666666666666665", nullptr));
  EXPECT_EQ(frame.bodyWidth, 2.5) << "a given derived value does not follow its source";
  EXPECT_EQ(frame.pinPointLength, base.pinPointLength);
  EXPECT_EQ(frame.frameCount, 6);
  EXPECT_EQ(frame.pinCount, 16);
  EXPECT_EQ(frame.viewYawDeg, base.viewYawDeg);
}

TEST_F(FrameParametersTest, AFrameDependsOnItsNumberAloneNotOnTheFrameBefore) {
  ModelParameters fresh{};
  frameParameters(base, animation, 4, fresh);
  ModelParameters reused{};
  for (const int k : {6, 1, 4}) frameParameters(base, animation, k, reused);
  EXPECT_EQ(reused.bodyLength, fresh.bodyLength);
  EXPECT_EQ(reused.pictureSize, fresh.pictureSize);
  EXPECT_EQ(reused.rowSpacing, fresh.rowSpacing);
}

TEST_F(FrameParametersTest, ChangesOverTheRunFollowsTheDerivations) {
  EXPECT_TRUE(changesOverTheRun(animation, ParameterId::bodyLength));
  EXPECT_TRUE(changesOverTheRun(animation, ParameterId::viewOffsetY)) << "through picture size";
  EXPECT_FALSE(changesOverTheRun(animation, ParameterId::bodyWidth)) << "given";
  EXPECT_FALSE(changesOverTheRun(animation, ParameterId::pinPointLength)) << "a still source";
  EXPECT_FALSE(changesOverTheRun(animation, ParameterId::viewYawDeg));
  EXPECT_FALSE(changesOverTheRun(Animation{}, ParameterId::pictureSize));
}

}  // namespace
}  // namespace tarvolk
