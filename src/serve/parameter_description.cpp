#include "serve/parameter_description.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "serve/json_text.hpp"

#include "cli/animation_option.hpp"
#include "cli/command.hpp"
#include "cli/help_text.hpp"
#include "cli/option_rows.hpp"
#include "core/parameters.hpp"
#include "core/value_text.hpp"
#include "output/video_encoder.hpp"
#include "run/output_choice.hpp"

namespace tarvolk {

namespace {

// The slider of an option: its row's, else the row's range in whole steps, else one from
// its unit.
SliderHint sliderOf(const OptionRow& row) {
  if (row.slider.step > 0) return row.slider;
  if (row.max > row.min) return {row.min, row.max, 1};
  if (row.valueName != nullptr && std::strcmp(row.valueName, "DEGREES") == 0) {
    return {-180, 180, 1};
  }
  return {0, 10, 0.1};
}

// The option whose place is the server's own query item of the same name: a preview's
// "frame" picks the file the answer holds out of the run of every frame (preview_request.hpp),
// as --frame picks the one file a run writes, so the page has no setting of that name.
constexpr std::string_view kServersOwnFrame = "frame";

// Every option of the run: not those of the help's general group (help, version, the
// completion scripts), which print text, nor --config, which reads a file, nor --frame.
bool isDescribed(const OptionRow& row) {
  return row.group != OptionGroup::general && row.action != OptionAction::config &&
         row.name != kServersOwnFrame;
}

// The command of no option at all, whose values are the options' defaults.
const CommandLine& builtInCommand() {
  static const CommandLine command{};
  return command;
}

bool isFps(std::string_view name) {
  return name == "fps";
}

bool isQuality(std::string_view name) {
  return name == "quality";
}

// --fps and --quality, when not given, are none of their numbers (their rows' number is then
// the floor of the range, for the range check): the delay sets the frame rate, and each
// encoder has its own quality. The description says so instead of naming that floor.
void describeUnsetNumber(ParameterInfo& p) {
  if (isFps(p.name)) {
    p.defaultText.clear();
    p.source = "delay";
    p.derivation = "100 / delay frames a second";
  } else if (isQuality(p.name)) {
    p.defaultText.clear();
    for (const FormatRow& row : formatRows()) {
      if (row.defaultQuality != nullptr) p.formatDefaults.emplace_back(row.name, row.defaultQuality);
    }
  }
}

ParameterInfo describeRow(const OptionRow& row) {
  ParameterInfo p;
  p.name = row.name;
  p.group = groupHeading(row.group);
  p.unit = row.valueName != nullptr ? row.valueName : "";
  p.help = optionDescription(row);
  p.drawn = !row.commandLineOnly;
  for (const std::string_view choice : row.choices) p.choices.emplace_back(choice);
  for (const FormatRow& format : formatRows()) {
    if (row.takesFormat == nullptr || row.takesFormat(format.format)) {
      p.formats.emplace_back(format.name);
    }
  }
  const CommandLine& builtIn = builtInCommand();
  if (row.valueName == nullptr) {
    p.kind = ValueKind::flag;
  } else if (!p.choices.empty()) {
    p.kind = ValueKind::choice;
    if (row.name == std::string_view("format")) p.defaultText = formatName(builtIn.output.format);
  } else if (row.action == OptionAction::parameter) {
    const ParameterRow& parameter = parameterRow(row.parameter);
    p.defaultText = numberText(parameterValue(builtInParameters(), parameter));
    p.animates = isAnimatable(parameter);
    if (parameter.derived) {
      p.derivation = parameter.derivation;
      const ParameterRow* source = optionRowOf(parameter.source);
      if (source != nullptr && source->option != nullptr) p.source = source->option;
    }
  } else if (row.number != nullptr || row.max > row.min) {
    if (row.number != nullptr) p.defaultText = numberText(row.number(builtIn));
  } else {
    p.kind = ValueKind::text;
  }
  if (p.kind == ValueKind::number) p.slider = sliderOf(row);
  describeUnsetNumber(p);
  return p;
}

ParameterDescription buildDescription() {
  ParameterDescription d;
  for (const OptionRow& row : optionRows()) {
    if (isDescribed(row)) d.parameters.push_back(describeRow(row));
  }
  for (const Preset& preset : presets()) {
    PresetInfo info{preset.name, preset.help, {}};
    for (const PresetValue& v : preset.values) info.values.emplace_back(v.option, v.text);
    d.presets.push_back(std::move(info));
  }
  return d;
}

const char* kindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::number:
      return "number";
    case ValueKind::choice:
      return "choice";
    case ValueKind::text:
      return "text";
    case ValueKind::flag:
      return "flag";
  }
  // Reached only by a value outside the enumeration. With no default case in the switch, compilers
  // can warn when a new kind is left out.
  return "text";
}

// A number as JSON: a whole one as an integer (1, as numberText writes it, not 1.0), any
// other as the double, which the writer gives in its shortest round-trip text.
Json jsonNumber(double value) {
  constexpr double kLargestExact = 9007199254740992.0;  // 2^53
  if (value == std::floor(value) && std::fabs(value) <= kLargestExact) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

Json parameterJson(const ParameterInfo& p) {
  Json json = {{"name", p.name},
               {"unit", p.unit},
               {"kind", kindName(p.kind)},
               {"default", p.defaultText},
               {"derivation", p.derivation},
               {"source", p.source},
               {"help", p.help},
               {"drawn", p.drawn},
               {"animates", p.animates},
               {"formats", p.formats}};
  if (p.kind == ValueKind::choice) {
    json["choices"] = p.choices;
  } else if (p.kind == ValueKind::number) {
    json["slider"] = {{"min", jsonNumber(p.slider.min)},
                      {"max", jsonNumber(p.slider.max)},
                      {"step", jsonNumber(p.slider.step)}};
  }
  if (!p.formatDefaults.empty()) {
    Json defaults = Json::object();
    for (const auto& [format, text] : p.formatDefaults) defaults[format] = text;
    json["formatDefaults"] = std::move(defaults);
  }
  return json;
}

Json groupsJson(const ParameterDescription& d) {
  std::vector<std::string> groups;
  for (const ParameterInfo& p : d.parameters) {
    if (std::find(groups.begin(), groups.end(), p.group) == groups.end()) groups.push_back(p.group);
  }
  Json json = Json::array();
  for (const std::string& group : groups) {
    Json parameters = Json::array();
    for (const ParameterInfo& p : d.parameters) {
      if (p.group == group) parameters.push_back(parameterJson(p));
    }
    json.push_back({{"name", group}, {"parameters", std::move(parameters)}});
  }
  return json;
}

Json presetsJson(const ParameterDescription& d) {
  Json json = Json::array();
  for (const PresetInfo& preset : d.presets) {
    Json values = Json::object();
    for (const auto& [option, text] : preset.values) values[option] = text;
    json.push_back({{"name", preset.name}, {"help", preset.help}, {"values", std::move(values)}});
  }
  return json;
}

Json formatsJson() {
  Json json = Json::array();
  for (const FormatRow& format : formatRows()) {
    json.push_back({{"name", format.name},
                    {"label", format.label},
                    {"extension", format.extension},
                    {"kind", formatKindName(format.kind)},
                    {"type", format.mediaType},
                    {"preview", &format == &previewFormatRow()}});
  }
  return json;
}

}  // namespace

const ParameterDescription& previewParameters() {
  // Initialised once even when several threads call first, and kept until the program ends, so
  // pointers that findParameter() returns into it stay valid.
  static const ParameterDescription description = buildDescription();
  return description;
}

// The pointer leads into d.parameters, so it lasts only as long as d does and its vector is not
// changed.
const ParameterInfo* findParameter(const ParameterDescription& d, std::string_view name) {
  for (const ParameterInfo& p : d.parameters) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

const char* formatMediaType(OutputFormat format) {
  return formatRow(format).mediaType;
}

const FormatRow& previewFormatRow() {
  for (const FormatRow& row : formatRows()) {
    if (row.kind == FormatKind::animation && row.text) return row;
  }
  return formatRows().front();
}

const char* formatKindName(FormatKind kind) {
  switch (kind) {
    case FormatKind::plotFiles:
      return "plot files";
    case FormatKind::perFrame:
      return "per frame";
    case FormatKind::animation:
      return "animation";
  }
  return "";
}

std::vector<std::pair<std::string, std::string>> settledValues(const ParameterDescription& d,
                                                               const CommandLine& command) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const ParameterInfo& p : d.parameters) {
    const OptionRow* row = findOptionRow(p.name);
    if (row == nullptr || p.kind != ValueKind::number) continue;
    double value = 0;
    if (isFps(p.name) && !command.output.fps) {
      value = 100.0 / frameDelay(command.output);
    } else if (isQuality(p.name) && !command.output.quality) {
      continue;
    } else if (row->action == OptionAction::parameter) {
      value = parameterValue(command.parameters, parameterRow(row->parameter));
    } else if (row->number != nullptr) {
      value = row->number(command);
    } else {
      continue;
    }
    values.emplace_back(p.name, numberText(value));
  }
  return values;
}

std::string describeAsJson(const ParameterDescription& d, const ServeLimits& limits) {
  const Json json = {{"program", "tarvolk"},
                     {"version", TARVOLK_VERSION},
                     {"limits", {{"frames", limits.maxFrames}, {"size", limits.maxImageSize}}},
                     {"groups", groupsJson(d)},
                     {"presets", presetsJson(d)},
                     {"formats", formatsJson()}};
  return jsonText(json);
}

}  // namespace tarvolk
