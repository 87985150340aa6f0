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
  // The animated setting (its index) held responsible, or kNoAnimatedSetting: the first of
  // the failed condition's inputs (ModelProblem::inputs, the parameter at fault first) that
  // is animated or follows, through its derivations, a source that is; that input is
  // through, its value in the frame throughValue.
  int setting = 0;
  ParameterId through = ParameterId::frameCount;
  std::string throughValue;
  ModelProblem problem;
};

// AnimationProblem::setting when no animated setting moves any parameter the failed condition
// reads (the run's fixed values then fail it in every frame).
inline constexpr int kNoAnimatedSetting = -1;

// The first frame, in frame order, of frames 1..base.frameCount whose parameters
// (frameParameters) fail findBodyProblem, or with checkPins findPinCountProblem; nothing
// when every frame passes or the run has no frame.
std::optional<AnimationProblem> findAnimationProblem(const ModelParameters& base,
                                                     const Animation& animation, bool checkPins);

// The setting as a value of --animate writes it: "yaw=0:360:loop", the keys in their
// shortest exact form, the shape only where it was named.
std::string animationText(const AnimatedSetting& setting);

// The refusal of a frame, e.g. "--animate body-length=10:-2: frame 9 has body length
// -0.666...: must be above 0", the reason as the fixed value's check gives it. Where the
// setting moves another input of the condition than the parameter at fault, that input's
// value comes first: "--animate body-length=10:-2: frame 5 has body length 4.67: cannot draw
// 16 pins: at most 14 fit on the body". Without a setting held responsible the line says
// that no animation moves the value.
std::string animationProblemLine(const Animation& animation, const AnimationProblem& problem);

}  // namespace tarvolk
