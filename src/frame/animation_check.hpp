// The model checks of an animated run: every frame's parameters must pass them before the
// first frame is drawn, so that a run either draws every frame or is refused before it
// writes anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/animation.hpp"
#include "frame/model_check.hpp"

namespace tarvolk {

// The first frame of an animated run that cannot be drawn, and why.
struct AnimationProblem {
  std::int64_t frame = 0;
  int setting = 0;  // the animated setting (its index) that leads to the parameter at fault
  ModelProblem problem;
};

// The first frame, in frame order, of frames 1..base.frameCount whose parameters
// (frameParameters) fail findBodyProblem, or with checkPins findPinCountProblem; nothing
// when every frame passes or the run has no frame.
std::optional<AnimationProblem> findAnimationProblem(const ModelParameters& base,
                                                     const Animation& animation, bool checkPins);

// The setting as a value of --animate writes it: "yaw=0:360:loop", the keys in their
// shortest exact form, the shape only where it was named.
std::string animationText(const AnimatedSetting& setting);

// The refusal of a frame, e.g. "--animate body-length=10:-2: frame 9 has body length
// -0.666...: must be above 0", the reason as the fixed value's check gives it.
std::string animationProblemLine(const Animation& animation, const AnimationProblem& problem);

}  // namespace tarvolk
