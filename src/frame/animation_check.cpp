#include "frame/animation_check.hpp"

#include "core/value_text.hpp"

namespace tarvolk {

namespace {

// The animated setting of the parameter, or of the source it follows through its
// derivations in every frame; kNoAnimatedSetting when the parameter keeps the run's value.
int animatedSettingOf(const Animation& animation, ParameterId id) {
  for (const ParameterRow* row = &parameterRow(id);; row = &parameterRow(row->source)) {
    for (int i = 0; i < animation.count; ++i) {
      if (animation.settings[static_cast<std::size_t>(i)].parameter == row->id) return i;
    }
    if (!row->derived || !animation.follows[static_cast<std::size_t>(row->id)]) {
      return kNoAnimatedSetting;
    }
  }
}

// Frame k's problem with the animated setting held responsible for it: that of the first of
// the condition's inputs an animated setting moves.
AnimationProblem attributed(const Animation& animation, std::int64_t k,
                            const ModelParameters& frame, ModelProblem problem) {
  AnimationProblem found{k, kNoAnimatedSetting, problem.parameter, problem.value, {}};
  for (int i = 0; i < problem.inputCount; ++i) {
    const ParameterId input = problem.inputs[static_cast<std::size_t>(i)];
    const int setting = animatedSettingOf(animation, input);
    if (setting == kNoAnimatedSetting) continue;
    found.setting = setting;
    found.through = input;
    if (input != problem.parameter) {
      found.throughValue = numberText(parameterValue(frame, parameterRow(input)));
    }
    break;
  }
  found.problem = std::move(problem);
  return found;
}

// The parameter's name in words: "body length", "pins".
std::string parameterName(ParameterId id) {
  const ParameterRow& row = parameterRow(id);
  std::string words = row.option != nullptr ? row.option : row.field;
  for (char& c : words) {
    if (c == '-') c = ' ';
  }
  return words;
}

// "body length 2", "body width -0.1 (row spacing - 0.3)": the parameter in words with its
// value, and how it is derived where it follows its source in the run.
std::string parameterWords(const Animation& animation, ParameterId id, const std::string& value) {
  const ParameterRow& row = parameterRow(id);
  std::string words = parameterName(id) + " " + value;
  if (row.derived && row.derivation != nullptr && animation.follows[static_cast<std::size_t>(id)]) {
    words += std::string(" (") + row.derivation + ")";
  }
  return words;
}

// The fault as the fixed value's check words it: "cannot draw 16 pins: at most 14 fit on
// the body", "wave amplitude 12: the wave is too steep ...".
std::string faultWords(const Animation& animation, const ModelProblem& problem) {
  if (problem.parameter == ParameterId::pinCount) return problem.message;
  return parameterWords(animation, problem.parameter, problem.value) + ": " + problem.reason;
}

// "the pins, body length or pin width": the condition's inputs in words.
std::string inputNames(const ModelProblem& problem) {
  std::string names;
  for (int i = 0; i < problem.inputCount; ++i) {
    if (i > 0) names += i + 1 == problem.inputCount ? " or " : ", ";
    names += parameterName(problem.inputs[static_cast<std::size_t>(i)]);
  }
  return names;
}

}  // namespace

std::optional<AnimationProblem> findAnimationProblem(const ModelParameters& base,
                                                     const Animation& animation, bool checkPins) {
  ModelParameters frame{};
  for (std::int64_t k = 1; k <= base.frameCount; ++k) {
    frameParameters(base, animation, k, frame);
    std::optional<ModelProblem> problem = findBodyProblem(frame);
    if (!problem && checkPins) problem = findPinCountProblem(frame);
    if (problem) return attributed(animation, k, frame, std::move(*problem));
  }
  return std::nullopt;
}

std::string animationText(const AnimatedSetting& setting) {
  std::string text = parameterRow(setting.parameter).option;
  for (int i = 0; i < setting.keyCount; ++i) {
    text += i == 0 ? '=' : ':';
    text += numberText(setting.keys[static_cast<std::size_t>(i)]);
  }
  if (setting.shapeGiven) text += std::string(":") + shapeName(setting.shape);
  return text;
}

std::string animationProblemLine(const Animation& animation, const AnimationProblem& problem) {
  const ModelProblem& fault = problem.problem;
  const std::string frame = "frame " + std::to_string(problem.frame) + " ";
  // "has body length -0.67: must be above 0", "cannot draw 16 pins: ..."
  const std::string has = fault.parameter == ParameterId::pinCount ? "" : "has ";
  if (problem.setting == kNoAnimatedSetting) {
    return "--animate: " + frame + has + faultWords(animation, fault) +
           " (no animation moves the " + inputNames(fault) + ")";
  }
  const AnimatedSetting& setting = animation.settings[static_cast<std::size_t>(problem.setting)];
  const std::string line = "--animate " + animationText(setting) + ": " + frame;
  if (problem.through == fault.parameter) return line + has + faultWords(animation, fault);
  // The value the setting moves, then the fault it leads to.
  return line + "has " + parameterWords(animation, problem.through, problem.throughValue) + ": " +
         faultWords(animation, fault);
}

}  // namespace tarvolk
