/*
 * Computes the parameters that a single frame is drawn from. frameParameters starts from the run's
 * values, overwrites the animated ones through animatedValue, and only then derives the followers
 * again, so that they see this frame's sources. animatedValue turns the frame number into a
 * position, picks the two keys around it and blends them by shapeOf. Each frame is worked out from
 * the base, not from the frame before.
 */
#include "core/animation.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace tarvolk {

namespace {

// The position of frame k along the run, 0 for the first frame.
double runPosition(AnimationShape shape, std::int64_t k, std::int64_t frameCount) {
  const double before = static_cast<double>(k - 1);
  // Dividing by N leaves the last frame one step short of 1: with N = 4, pingpong sits at 0, 0.25,
  // 0.5, 0.75 and gives 0, 0.5, 1, 0.5.
  if (shape == AnimationShape::loop || shape == AnimationShape::pingpong) {
    return before / static_cast<double>(frameCount);
  }
  // A single frame would otherwise divide 0 by 0.
  if (frameCount == 1) return 0.0;
  return before / static_cast<double>(frameCount - 1);
}

}  // namespace

const AnimatedSetting* findAnimated(const Animation& a, ParameterId id) {
  for (int i = 0; i < a.count; ++i) {
    if (a.settings[static_cast<std::size_t>(i)].parameter == id) {
      return &a.settings[static_cast<std::size_t>(i)];
    }
  }
  return nullptr;
}

double shapeOf(AnimationShape shape, double t) {
  switch (shape) {
    case AnimationShape::ease:
      return t * t * (3.0 - 2.0 * t);
    case AnimationShape::pingpong:
      return 1.0 - std::fabs(1.0 - 2.0 * t);
    case AnimationShape::ramp:
    case AnimationShape::loop:
      break;
  }
  return t;
}

double animatedValue(const AnimatedSetting& setting, std::int64_t k, std::int64_t frameCount) {
  assert(k >= 1 && k <= frameCount && "a frame of the run");
  assert(setting.keyCount >= 2 && setting.keyCount <= kMaxAnimationKeys && "keys of a setting");
  const double t = runPosition(setting.shape, k, frameCount);
  if (setting.keyCount == 2) {
    return setting.keys[0] + (setting.keys[1] - setting.keys[0]) * shapeOf(setting.shape, t);
  }
  const double u = t * static_cast<double>(setting.keyCount - 1);
  // At t = 1 the floor is the last key, which has no successor, so the cap keeps the last segment.
  // With 3 keys, frame 4 of 5 has u = 1.5: halfway from keys[1] to keys[2].
  const int i = std::min(static_cast<int>(std::floor(u)), setting.keyCount - 2);
  const auto at = static_cast<std::size_t>(i);
  return setting.keys[at] +
         (setting.keys[at + 1] - setting.keys[at]) * shapeOf(setting.shape, u - i);
}

void frameParameters(const ModelParameters& base, const Animation& animation, std::int64_t k,
                     ModelParameters& frame) {
  frame = base;
  for (int i = 0; i < animation.count; ++i) {
    const AnimatedSetting& setting = animation.settings[static_cast<std::size_t>(i)];
    const ParameterRow& row = parameterRow(setting.parameter);
    assert(row.real != nullptr && "only a real parameter is animated");
    frame.*row.real = animatedValue(setting, k, base.frameCount);
  }
  for (const ParameterRow& row : parameterRows()) {
    if (animation.follows[static_cast<std::size_t>(row.id)]) deriveParameter(frame, row);
  }
}

bool changesOverTheRun(const Animation& animation, ParameterId id) {
  // Climbs from source to source; a row that does not follow ends the walk, so a row without a
  // source must have follows false.
  for (const ParameterRow* row = &parameterRow(id);; row = &parameterRow(row->source)) {
    if (findAnimated(animation, row->id) != nullptr) return true;
    if (!animation.follows[static_cast<std::size_t>(row->id)]) return false;
  }
}

const char* shapeName(AnimationShape shape) {
  switch (shape) {
    case AnimationShape::ease:
      return "ease";
    case AnimationShape::loop:
      return "loop";
    case AnimationShape::pingpong:
      return "pingpong";
    case AnimationShape::ramp:
      break;
  }
  return "ramp";
}

}  // namespace tarvolk
