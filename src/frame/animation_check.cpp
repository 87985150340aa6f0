#include "frame/animation_check.hpp"

#include "core/value_text.hpp"

namespace tarvolk {

namespace {

// The animated setting whose parameter is the one at fault or one of its sources; else the
// first one.
int settingAtFault(const Animation& animation, ParameterId id) {
  for (const ParameterRow* row = &parameterRow(id);; row = &parameterRow(row->source)) {
    for (int i = 0; i < animation.count; ++i) {
      if (animation.settings[static_cast<std::size_t>(i)].parameter == row->id) return i;
    }
    if (!row->derived) return 0;
  }
}

// "body length 2", "body width -0.1 (row spacing - 0.3)": the parameter in words with its
// value, and how it is derived.
std::string parameterWords(ParameterId id, const std::string& value) {
  const ParameterRow& row = parameterRow(id);
  std::string words = row.option != nullptr ? row.option : row.field;
  for (char& c : words) {
    if (c == '-') c = ' ';
  }
  words += " " + value;
  if (row.derived && row.derivation != nullptr) words += std::string(" (") + row.derivation + ")";
  return words;
}

}  // namespace

std::optional<AnimationProblem> findAnimationProblem(const ModelParameters& base,
                                                     const Animation& animation, bool checkPins) {
  ModelParameters frame{};
  for (std::int64_t k = 1; k <= base.frameCount; ++k) {
    frameParameters(base, animation, k, frame);
    std::optional<ModelProblem> problem = findBodyProblem(frame);
    if (!problem && checkPins) problem = findPinCountProblem(frame);
    if (problem) {
      return AnimationProblem{k, settingAtFault(animation, problem->parameter),
                              std::move(*problem)};
    }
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
  const AnimatedSetting& setting = animation.settings[static_cast<std::size_t>(problem.setting)];
  std::string line =
      "--animate " + animationText(setting) + ": frame " + std::to_string(problem.frame) + " ";
  if (problem.problem.parameter == ParameterId::pinCount) {
    return line + problem.problem.message;
  }
  return line + "has " + parameterWords(problem.problem.parameter, problem.problem.value) + ": " +
         problem.problem.reason;
}

}  // namespace tarvolk
