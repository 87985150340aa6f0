// Settings that change over a run: each animated parameter goes from key to key over the
// frames along a shape, and every frame is drawn from parameters of its own, which
// frameParameters computes from the run's parameters. The table is plain data of fixed
// capacity, so a frame's parameters are computed without allocating.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/model.hpp"
#include "core/parameters.hpp"

namespace tarvolk {

// How an animated value goes over the frames, for frame k of N (k from 1):
enum class AnimationShape : std::uint8_t {
  ramp,      // t = (k - 1) / (N - 1) (0 when N = 1), s = t: from the first key to the last
  ease,      // t as ramp, s = t x t x (3 - 2 t): starting and ending slowly
  loop,      // t = (k - 1) / N, s = t: frame N + 1 would be frame 1 again
  pingpong,  // t = (k - 1) / N, s = 1 - |1 - 2 t|: there and back
};

// The most keys one animated setting has.
inline constexpr int kMaxAnimationKeys = 16;
// The most settings a run animates: one per parameter at most.
inline constexpr int kMaxAnimatedSettings = static_cast<int>(kParameterCount);

// One animated parameter: keys spaced evenly over the run.
struct AnimatedSetting {
  ParameterId parameter = ParameterId::frameCount;
  AnimationShape shape = AnimationShape::ramp;
  bool shapeGiven = false;  // the shape was named, for the text of a message
  int keyCount = 0;         // 2..kMaxAnimationKeys; loop and pingpong: 2
  std::array<double, kMaxAnimationKeys> keys{};
};

// Every animated parameter of a run, in the order given, and which derived parameters follow
// their sources in every frame: those given neither a value nor an animation of their own.
struct Animation {
  int count = 0;
  std::array<AnimatedSetting, kMaxAnimatedSettings> settings{};
  std::array<bool, kParameterCount> follows{};  // by ParameterId; derived real rows only
};

// True when the run animates anything.
inline bool isAnimated(const Animation& a) {
  return a.count > 0;
}

// The animated setting of the parameter, or nullptr.
const AnimatedSetting* findAnimated(const Animation& a, ParameterId id);

// The shape's s for t in [0, 1], as its enumerator says.
double shapeOf(AnimationShape shape, double t);

// The value of the setting in frame k of frameCount, computed in doubles in this order:
// t of the shape (AnimationShape), then with two keys v0 + (v1 - v0) x s(t); with K keys
// u = t x (K - 1), i = min(floor(u), K - 2), v_i + (v_{i+1} - v_i) x s(u - i).
// Precondition: 1 <= k <= frameCount, keyCount >= 2.
double animatedValue(const AnimatedSetting& setting, std::int64_t k, std::int64_t frameCount);

// Frame k's parameters into frame: the run's parameters with every animated one at its value
// for frame k of base.frameCount, and each derived parameter that follows its source derived
// again, in the order of the parameter rows, as the settings derive a fixed value.
// Precondition: 1 <= k <= base.frameCount.
void frameParameters(const ModelParameters& base, const Animation& animation, std::int64_t k,
                     ModelParameters& frame);

// Whether the parameter's value in some frame may differ from the run's: it is animated, or
// it follows a source that is.
bool changesOverTheRun(const Animation& animation, ParameterId id);

// The name of the shape as written after the keys: "ramp", "ease", "loop", "pingpong".
const char* shapeName(AnimationShape shape);

}  // namespace tarvolk
