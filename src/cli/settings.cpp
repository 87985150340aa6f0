#include "cli/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstring>

#include "cli/animation_option.hpp"
#include "cli/option_rows.hpp"
#include "core/value_text.hpp"
#include "frame/animation_check.hpp"
#include "frame/model_check.hpp"

namespace tarvolk {

namespace {

constexpr const char* kPresetOption = "preset";
constexpr const char* kConfigOption = "config";

// How a setting is named in a message: "--yaw 30x" on the command line, "FILE:3: yaw 30x"
// in a config file.
std::string settingText(const Setting& s) {
  if (s.origin.empty()) return "--" + s.name + " " + printable(s.text);
  return printable(s.origin) + ": " + s.name + " " + printable(s.text);
}

std::string trimmed(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The value after a config line's '=': up to a '#' (a comment), or, in double quotes, the
// text between them, '#' included ("#d0d0d0"), followed by nothing but blanks and a
// comment. Returns why it does not read.
std::optional<std::string> readConfigValue(std::string_view rest, std::string& value) {
  const std::string start = trimmed(rest);
  if (start.empty() || start[0] != '"') {
    value = trimmed(rest.substr(0, std::min(rest.find('#'), rest.size())));
    return std::nullopt;
  }
  const std::size_t close = start.find('"', 1);
  if (close == std::string::npos) return "a quoted value without its closing quote";
  const std::string_view after = std::string_view(start).substr(close + 1);
  if (!trimmed(after.substr(0, std::min(after.find('#'), after.size()))).empty()) {
    return "text after the quoted value";
  }
  value = start.substr(1, close - 1);
  return std::nullopt;
}

// A row whose value a setting gives: a parameter or a run option.
const OptionRow* findValueRow(std::string_view name) {
  const OptionRow* row = findOptionRow(name);
  if (row == nullptr) return nullptr;
  const bool takesValue =
      row->action == OptionAction::parameter || row->action == OptionAction::run;
  return takesValue ? row : nullptr;
}

bool isKnownSetting(std::string_view name) {
  return findValueRow(name) != nullptr || name == kPresetOption;
}

// A known setting that a config file cannot give: its row is for the command line only.
bool isCommandLineOnly(std::string_view name) {
  const OptionRow* row = findOptionRow(name);
  return row != nullptr && !row->inConfig;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view withoutByteOrderMark(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

// Why a config file cannot be read, for its refusal: an oversized one names the limit.
std::string readFailure(int error) {
  if (error == EFBIG) {
    return "larger than the " + std::to_string(kMaxConfigFileBytes) +
           " bytes a config file may have";
  }
  return std::strerror(error);
}

std::string presetNames() {
  std::string names;
  for (const Preset& preset : presets())
    names += (names.empty() ? "" : ", ") + std::string(preset.name);
  return names;
}

// The values of the chosen preset as settings, or the usage error of an unknown preset.
std::optional<std::string> presetSettings(const Setting& choice, std::vector<Setting>& settings) {
  const Preset* preset = findPreset(choice.text);
  if (preset == nullptr) {
    return settingText(choice) + ": no such preset (there is: " + presetNames() + ")";
  }
  for (const PresetValue& v : preset->values) {
    settings.push_back({v.option, v.text, std::string("--preset ") + preset->name});
  }
  return std::nullopt;
}

// The preset of the command line, else the config file's last one; every preset named must
// exist, even one that a later one overrides: the first unknown one is chosen, to be refused.
std::optional<Setting> choosePreset(const std::vector<Setting>& config,
                                    const std::vector<std::string>& given) {
  std::vector<Setting> choices;
  for (const Setting& s : config) {
    if (s.name == kPresetOption) choices.push_back(s);
  }
  for (const std::string& text : given) choices.push_back({kPresetOption, text, ""});
  for (const Setting& choice : choices) {
    if (findPreset(choice.text) == nullptr || &choice == &choices.back()) return choice;
  }
  return std::nullopt;
}

// Reads a parameter option's text into its member. An integer beyond an int reads as the
// int nearest to it, of its sign and parity: a pin number or a spine density that far out is
// refused by the model checks as the one an int holds would be (the refusal showing the
// text as given), and a number of pictures by beyondIntProblem.
std::optional<std::string> parseParameter(const ParameterRow& row, const std::string& text,
                                          ModelParameters& p) {
  if (row.integer != nullptr) return parseSaturatedInt(text, p.*row.integer);
  return parseReal(text, p.*row.real);
}

void markAnswered(ParameterId id, RunSettings& settings) {
  if (id == ParameterId::frameCount) settings.askPictures = false;
  if (id == ParameterId::pinCount) settings.askPins = false;
}

// Reads a setting's value into the command.
std::optional<std::string> applySetting(const OptionRow& row, const std::string& text,
                                        CommandLine& command) {
  if (row.action == OptionAction::run) return row.apply(text, command);
  assert(row.action == OptionAction::parameter && "a row that takes a value");
  const ParameterRow& parameter = parameterRow(row.parameter);
  if (auto error = parseParameter(parameter, text, command.parameters)) return error;
  if (parameter.role == ParameterRole::answer) markAnswered(row.parameter, command.settings);
  return std::nullopt;
}

// For a config value that a comment left empty ("fill = #d0d0d0"): how to write it.
std::string commentHint(const Setting& s) {
  if (s.comment.empty()) return "";
  return "; '#' starts a comment in a config file: write " + s.name + " = \"" +
         printable(s.comment) + "\"";
}

// Every setting's value must read, whether or not a later one overrides it.
std::optional<std::string> checkValueSyntax(const std::vector<Setting>& layers) {
  for (const Setting& s : layers) {
    const OptionRow* row = findValueRow(s.name);
    if (row == nullptr) continue;
    CommandLine scratch;
    if (auto error = applySetting(*row, s.text, scratch)) {
      return settingText(s) + ": " + *error + commentHint(s);
    }
  }
  return std::nullopt;
}

// The winning setting of each option after all layers, by the option's index; nullptr where
// none is given.
using Chosen = std::vector<const Setting*>;

Chosen chooseSettings(const std::vector<Setting>& layers) {
  Chosen chosen(optionRows().size(), nullptr);
  for (const Setting& s : layers) {
    if (const OptionRow* row = findValueRow(s.name)) chosen[optionIndex(*row)] = &s;
  }
  return chosen;
}

const Setting* chosenOf(const Chosen& chosen, const OptionRow* row) {
  return row == nullptr ? nullptr : chosen[optionIndex(*row)];
}

const Setting* chosenOfParameter(const Chosen& chosen, ParameterId id) {
  const ParameterRow& row = parameterRow(id);
  return row.option == nullptr ? nullptr : chosenOf(chosen, findOptionRow(row.option));
}

// The built-in values, then every chosen value, each derived value that is not given after
// its sources; then the run options.
CommandLine buildCommand(const Chosen& chosen) {
  CommandLine command;
  command.parameters = builtInParameters();
  command.settings.jobs = defaultJobCount();
  for (const ParameterRow& row : parameterRows()) {
    const Setting* given = chosenOfParameter(chosen, row.id);
    if (given != nullptr) {
      applySetting(*findOptionRow(row.option), given->text, command);
    } else if (row.derived) {
      deriveParameter(command.parameters, row);
    }
  }
  for (const OptionRow& row : optionRows()) {
    const Setting* given = chosen[optionIndex(row)];
    if (given != nullptr && row.action == OptionAction::run && !row.repeats) {
      row.apply(given->text, command);
    }
  }
  return command;
}

// Every occurrence of the options that repeat, in the order of the layers; the usage error
// of the first that does not go with those before it (a setting animated twice).
std::optional<std::string> applyRepeatedSettings(const std::vector<Setting>& layers,
                                                 CommandLine& command) {
  for (const Setting& s : layers) {
    const OptionRow* row = findValueRow(s.name);
    if (row == nullptr || !row->repeats) continue;
    if (auto error = row->apply(s.text, command)) return settingText(s) + ": " + *error;
  }
  return std::nullopt;
}

// The run's parameters are those of the first frame: each animated one at its first value,
// over any value given for it, and each derived one that is given neither a value nor an
// animation follows its source in every frame.
void settleAnimatedParameters(const Chosen& chosen, CommandLine& command) {
  Animation& animation = command.settings.animation;
  if (!isAnimated(animation)) return;
  for (const ParameterRow& row : parameterRows()) {
    const bool given =
        chosenOfParameter(chosen, row.id) != nullptr || findAnimated(animation, row.id) != nullptr;
    animation.follows[static_cast<std::size_t>(row.id)] =
        row.derived && row.real != nullptr && !given;
    if (const AnimatedSetting* a = findAnimated(animation, row.id)) {
      command.parameters.*row.real = a->keys[0];
    } else if (animation.follows[static_cast<std::size_t>(row.id)]) {
      deriveParameter(command.parameters, row);
    }
  }
}

// Where the value at fault came from, for the error line: nothing on the command line, the
// config file's line or the preset, or the given value it was derived from, through as many
// derivations as lie between them.
std::string originNote(const ParameterRow& row, const Chosen& chosen, const ModelParameters& p) {
  if (const Setting* given = chosenOfParameter(chosen, row.id)) {
    return given->origin.empty() ? "" : " (" + printable(given->origin) + ")";
  }
  for (const ParameterRow* derived = &row; derived->derived;) {
    const ParameterRow& source = parameterRow(derived->source);
    if (chosenOfParameter(chosen, source.id) != nullptr) {
      return std::string(" (") + row.derivation + ", from --" + source.option + " " +
             numberText(parameterValue(p, source)) + ")";
    }
    derived = &source;
  }
  return " (built in)";
}

// The value at fault as the refusal shows it: the model's value, or the given text where
// that read beyond an int or a double (an integer read as the nearest int, "1e999" as an
// infinity: see parseParameter).
std::string shownValue(const ModelProblem& problem, const ParameterRow& row, const Chosen& chosen) {
  const Setting* given = chosenOfParameter(chosen, row.id);
  if (given == nullptr) return problem.value;
  int scratch = 0;
  const bool beyondInt = row.integer != nullptr && parseInt(given->text, scratch).has_value();
  const bool beyondDouble = row.real != nullptr && isBeyondDouble(given->text);
  return beyondInt || beyondDouble ? printable(given->text) : problem.value;
}

// The refusal of a model problem, naming the option of the parameter at fault.
std::string problemLine(const ModelProblem& problem, const Chosen& chosen,
                        const ModelParameters& p) {
  const ParameterRow* row = optionRowOf(problem.parameter);
  if (row == nullptr) return problem.message;
  return "--" + std::string(row->option) + " " + shownValue(problem, *row, chosen) +
         originNote(*row, chosen, p) + ": " + problem.reason;
}

// The refusal of an animated run's first frame whose parameters cannot be drawn: every
// frame's when the frame count is given, else the first frame's (which the frame count does
// not change), the pins checked when they are given. The run checks every frame again
// after the dialogue.
std::optional<std::string> findAnimatedRunProblem(const CommandLine& command) {
  const Animation& animation = command.settings.animation;
  if (!isAnimated(animation)) return std::nullopt;
  ModelParameters p = command.parameters;
  if (command.settings.askPictures) p.frameCount = 1;
  const auto problem = findAnimationProblem(p, animation, !command.settings.askPins);
  if (!problem) return std::nullopt;
  return animationProblemLine(animation, *problem);
}

// The usage error of an output option given for a format that does not take it.
std::optional<std::string> misplacedOutputOption(const Chosen& chosen, const OutputChoice& output) {
  for (const OptionRow& row : optionRows()) {
    const Setting* given = chosen[optionIndex(row)];
    if (given == nullptr || row.takesFormat == nullptr || row.takesFormat(output.format)) continue;
    // A flag on the command line is named alone, as it is written (--crop).
    const bool bareFlag = row.valueName == nullptr && given->origin.empty();
    return (bareFlag ? "--" + given->name : settingText(*given)) + ": only with --format " +
           formatNamesTaking(row.takesFormat) + " (the format is " + formatName(output.format) +
           ")";
  }
  return std::nullopt;
}

// The fill that --shading flat shades when no --fill is given.
constexpr Colour kShadedDefaultFill{0xd0, 0xd0, 0xd0};

// Flat shading's demands, or their usage error: the faces hide one another (the hidden
// lines are removed unless --hidden-lines show is given, which is refused) and have a fill
// to shade (light grey unless --fill gives one; --fill none is refused); --light is for a
// shaded run only.
std::optional<std::string> settleShading(const Chosen& chosen, CommandLine& command) {
  const Setting* shading = chosenOf(chosen, findOptionRow("shading"));
  const Setting* light = chosenOf(chosen, findOptionRow("light"));
  ImageSettings& image = command.output.image;
  if (image.shading.mode != ShadingMode::flat) {
    if (light == nullptr) return std::nullopt;
    return settingText(*light) + ": only with --shading flat";
  }
  if (command.settings.hiddenLines == HiddenLines::show &&
      chosenOf(chosen, findOptionRow("hidden-lines")) != nullptr) {
    return settingText(*shading) +
           ": not with --hidden-lines show (the faces of a solid hide the lines behind them)";
  }
  const bool fillGiven = chosenOf(chosen, findOptionRow("fill")) != nullptr;
  if (fillGiven && !image.colours.fill) {
    return settingText(*shading) + ": not with --fill none (the tones are shades of the fill)";
  }
  command.settings.hiddenLines = HiddenLines::remove;
  if (!image.colours.fill) image.colours.fill = kShadedDefaultFill;
  return std::nullopt;
}

// The refusal of a light outside its ranges.
std::optional<std::string> lightOutOfRange(const Chosen& chosen, const CommandLine& command) {
  const Setting* light = chosenOf(chosen, findOptionRow("light"));
  if (light == nullptr) return std::nullopt;
  const Light& l = command.output.image.shading.light;
  if (!(l.azimuth >= kMinLightAzimuth && l.azimuth <= kMaxLightAzimuth)) {
    return settingText(*light) + ": the azimuth must lie between " + numberText(kMinLightAzimuth) +
           " and " + numberText(kMaxLightAzimuth) + " degrees";
  }
  if (!(l.elevation >= kMinLightElevation && l.elevation <= kMaxLightElevation)) {
    return settingText(*light) + ": the elevation must lie between " +
           numberText(kMinLightElevation) + " and " + numberText(kMaxLightElevation) + " degrees";
  }
  return std::nullopt;
}

// The usage error of --frame given for an animation, which is one file of every frame.
std::optional<std::string> frameOfAnAnimation(const Chosen& chosen, const OutputChoice& output) {
  const Setting* frame = chosen[optionIndex(*findOptionRow("frame"))];
  if (frame == nullptr) return std::nullopt;
  const std::string why = frameAloneProblem(output.format);
  if (why.empty()) return std::nullopt;
  return settingText(*frame) + ": " + why;
}

// The usage error of --fps given beside --delay: both set the same time.
std::optional<std::string> doubleFrameTime(const Chosen& chosen) {
  const Setting* fps = chosen[optionIndex(*findOptionRow("fps"))];
  const Setting* delay = chosen[optionIndex(*findOptionRow("delay"))];
  if (fps == nullptr || delay == nullptr) return std::nullopt;
  return settingText(*fps) + ": not with " + settingText(*delay) +
         " (both set the time a frame is shown)";
}

bool isInRange(const OptionRow& row, const CommandLine& command) {
  const double v = row.number(command);
  return v >= row.min && (v <= row.max || row.openAbove);
}

// The refusal of a number set out of its option's range.
std::optional<std::string> rangeProblem(const Chosen& chosen, const CommandLine& command) {
  for (const OptionRow& row : optionRows()) {
    if (row.rangeRefusal == nullptr || isInRange(row, command)) continue;
    const Setting* given = chosen[optionIndex(row)];
    assert(given != nullptr && "the built-in values lie in their ranges");
    return settingText(*given) + ": " + rowText(row, row.rangeRefusal);
  }
  return std::nullopt;
}

// The range of an integer parameter as its refusal beyond an int states it.
std::string integerRange(const ParameterRow& row) {
  if (row.id == ParameterId::spineDensity) {
    const std::vector<int> densities = drawableSpineDensities();
    if (!densities.empty()) {
      return "the spine densities that can be drawn lie between " +
             std::to_string(densities.front()) + " and " + std::to_string(densities.back());
    }
  }
  const char* what = row.id == ParameterId::frameCount ? "the number of pictures" : "the value";
  return std::string(what) + " must lie between " + std::to_string(INT_MIN) + " and " +
         std::to_string(INT_MAX);
}

// The refusal of an integer parameter given beyond an int, which reads as the nearest int
// (parseParameter): the number given cannot be used, whatever the nearest int would draw.
// A pin number is left to the pin check, whose refusal holds for every number that far out.
std::optional<std::string> beyondIntProblem(const Chosen& chosen) {
  for (const ParameterRow& row : parameterRows()) {
    if (row.integer == nullptr || row.id == ParameterId::pinCount) continue;
    const Setting* given = chosenOfParameter(chosen, row.id);
    int scratch = 0;
    if (given == nullptr || !parseInt(given->text, scratch)) continue;
    return settingText(*given) + ": " + integerRange(row);
  }
  return std::nullopt;
}

// With the number of pictures given, whether the run of a file per frame can name its last
// frame (the dialogue's answer is checked by the run).
std::optional<std::string> frameNamesTooLong(const CommandLine& command) {
  if (command.settings.askPictures || isAnimation(command.output.format)) return std::nullopt;
  return findFrameNameProblem(frameNamePattern(command.output), command.parameters.frameCount);
}

// With the number of pictures given, whether the run has the frame --frame asks for (the
// dialogue's answer is checked by the run).
std::optional<std::string> onlyFrameBeyondTheRun(const CommandLine& command) {
  if (command.settings.askPictures) return std::nullopt;
  return findOnlyFrameProblem(command.settings.onlyFrame, command.parameters.frameCount);
}

// The settings of every layer, preset < config < command line, or the usage error of an
// unknown preset.
std::optional<std::string> layerSettings(std::vector<Setting>& config, const GivenOptions& given,
                                         std::vector<Setting>& layers) {
  if (const std::optional<Setting> preset = choosePreset(config, given.presets)) {
    if (auto error = presetSettings(*preset, layers)) return error;
  }
  for (Setting& s : config) {
    if (s.name != kPresetOption) layers.push_back(std::move(s));
  }
  layers.insert(layers.end(), given.settings.begin(), given.settings.end());
  return std::nullopt;
}

}  // namespace

CommandLine usageError(std::string_view line) {
  CommandLine command;
  command.kind = CommandKind::usageError;
  command.text = printable(line);
  return command;
}

CommandLine refusal(std::string_view line) {
  CommandLine command;
  command.kind = CommandKind::refused;
  command.text = printable(line);
  return command;
}

int defaultJobCount() {
  return hardwareThreads();
}

FileText readConfigFile(const std::string& path) {
  FileText file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    file.error = errno;
    return file;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    file.error = EISDIR;
    return file;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      file.error = errno;
      break;
    }
    if (n == 0) break;
    if (file.text.size() + static_cast<std::size_t>(n) > kMaxConfigFileBytes) {
      file.error = EFBIG;
      break;
    }
    file.text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (file.error != 0) file.text.clear();
  return file;
}

std::optional<std::string> readConfigLines(const std::string& path, std::string_view text,
                                           std::vector<Setting>& settings) {
  text = withoutByteOrderMark(text);
  int lineNumber = 0;
  while (!text.empty() || lineNumber == 0) {
    ++lineNumber;
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::string origin = path + ":" + std::to_string(lineNumber);
    const std::size_t equals = line.find('=');
    const std::size_t hash = line.find('#');
    if (equals == std::string_view::npos || hash < equals) {
      const std::string kept = trimmed(line.substr(0, std::min(hash, line.size())));
      if (kept.empty()) continue;
      return printable(origin) + ": expected 'name = value', not " + inQuotes(kept);
    }
    const std::string name = trimmed(line.substr(0, equals));
    std::string value;
    const std::string_view rest = line.substr(equals + 1);
    if (auto error = readConfigValue(rest, value)) {
      return printable(origin) + ": " + *error;
    }
    if (name == kConfigOption) return printable(origin) + ": a config file cannot name another";
    if (!isKnownSetting(name)) {
      return printable(origin) + ": unknown setting " + inQuotes(name) +
             " (the names are the long options without their dashes)";
    }
    if (isCommandLineOnly(name)) {
      return printable(origin) + ": " + inQuotes(name) +
             " can be given on the command line only, not in a config file";
    }
    const std::string raw = trimmed(rest);
    const std::string comment = value.empty() && raw.starts_with('#') ? raw : std::string();
    settings.push_back({name, value, origin, comment});
  }
  return std::nullopt;
}

CommandLine settleCommandLine(const GivenOptions& given, const FileReader& readFile) {
  std::vector<Setting> config;
  for (const std::string& path : given.configs) {
    const FileText file = readFile(path);
    if (file.error != 0) {
      return refusal("cannot read config file " + inQuotes(path) + ": " + readFailure(file.error));
    }
    if (auto error = readConfigLines(path, file.text, config)) return usageError(*error);
  }
  std::vector<Setting> layers;
  if (auto error = layerSettings(config, given, layers)) return usageError(*error);
  if (auto error = checkValueSyntax(layers)) return usageError(*error);

  const Chosen chosen = chooseSettings(layers);
  CommandLine command = buildCommand(chosen);
  if (auto error = applyRepeatedSettings(layers, command)) return usageError(*error);
  settleAnimatedParameters(chosen, command);
  const bool formatGiven = chosenOf(chosen, findOptionRow("format")) != nullptr;
  if (auto error = settleOutputFormat(command.output, formatGiven)) {
    return usageError(settingText(*chosenOf(chosen, findOptionRow("output"))) + ": " + *error);
  }
  if (auto error = misplacedOutputOption(chosen, command.output)) return usageError(*error);
  if (auto error = doubleFrameTime(chosen)) return usageError(*error);
  if (auto error = frameOfAnAnimation(chosen, command.output)) return usageError(*error);
  if (auto error = settleShading(chosen, command)) return usageError(*error);
  if (auto problem = rangeProblem(chosen, command)) return refusal(*problem);
  if (auto problem = lightOutOfRange(chosen, command)) return refusal(*problem);
  if (auto problem = beyondIntProblem(chosen)) return refusal(*problem);
  if (auto problem = frameNamesTooLong(command)) return refusal(*problem);
  if (auto problem = onlyFrameBeyondTheRun(command)) return refusal(*problem);
  // A value that no animation moves is refused as without one.
  const auto bodyProblem = findBodyProblem(command.parameters);
  if (bodyProblem && !changesOverTheRun(command.settings.animation, bodyProblem->parameter)) {
    return refusal(problemLine(*bodyProblem, chosen, command.parameters));
  }
  if (!command.settings.askPins && !bodyProblem) {
    if (auto problem = findPinCountProblem(command.parameters)) {
      return refusal(problemLine(*problem, chosen, command.parameters));
    }
  }
  if (auto problem = findAnimatedRunProblem(command)) return refusal(*problem);
  return command;
}

}  // namespace tarvolk
