#include "serve/parameter_description.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/command.hpp"
#include "cli/help_text.hpp"
#include "cli/option_rows.hpp"
#include "core/parameters.hpp"
#include "core/value_text.hpp"
#include "run/output_choice.hpp"

namespace tarvolk {

namespace {

// The options that shape only the command line and its console, not the bytes of what it
// writes.
constexpr std::string_view kCommandLineOnly[] = {"jobs",  "directory", "output",
                                                 "quiet", "progress",  "no-progress"};

// The span a slider offers for an option: the values worth trying, narrower than what can
// be drawn. Options without a hint take their row's range, or one from their unit.
struct SliderRow {
  std::string_view name;
  SliderHint hint;
};
constexpr SliderRow kSliders[] = {
    {"body-length", {1, 40, 0.1}},
    {"row-spacing", {0.5, 10, 0.1}},
    {"body-width", {0.1, 10, 0.1}},
    {"body-thickness", {0.1, 5, 0.05}},
    {"pin-tip-length", {0.1, 5, 0.05}},
    {"pin-point-length", {0.1, 5, 0.05}},
    {"pin-width", {0.05, 2, 0.01}},
    {"pin-standoff", {0.01, 2, 0.01}},
    {"pin-shoulder-height", {0.05, 3, 0.05}},
    {"pin-tip-width", {0.01, 1, 0.01}},
    {"wave-amplitude", {-5, 5, 0.05}},
    {"wave-length", {1, 60, 0.1}},
    {"picture-size", {1, 50, 0.1}},
    {"view-offset-x", {-25, 25, 0.05}},
    {"view-offset-y", {-25, 25, 0.05}},
    {"view-offset-z", {-25, 25, 0.05}},
    {"spine-density", {0, 24, 2}},
    {"pictures", {1, 100, 1}},
    {"pins", {0, 40, 2}},
    {"size", {32, 1024, 8}},
    {"line-width", {0.1, 8, 0.1}},
    {"delay", {1, 100, 1}},
};

SliderHint sliderOf(const OptionRow& row) {
  for (const SliderRow& s : kSliders) {
    if (s.name == row.name) return s.hint;
  }
  if (row.max > row.min) return {row.min, row.max, 1};
  if (row.valueName != nullptr && std::strcmp(row.valueName, "DEGREES") == 0) {
    return {-180, 180, 1};
  }
  return {0, 10, 0.1};
}

// Every option of the run: not those of the help's general group (help, version, the
// completion scripts), which print text, nor --config, which reads a file.
bool isDescribed(const OptionRow& row) {
  return row.group != OptionGroup::general && row.action != OptionAction::config;
}

// The command of no option at all, whose values are the options' defaults.
const CommandLine& builtInCommand() {
  static const CommandLine command{};
  return command;
}

ParameterInfo describeRow(const OptionRow& row) {
  ParameterInfo p;
  p.name = row.name;
  p.group = groupHeading(row.group);
  p.unit = row.valueName != nullptr ? row.valueName : "";
  p.help = optionDescription(row);
  p.drawn = std::find(std::begin(kCommandLineOnly), std::end(kCommandLineOnly), p.name) ==
            std::end(kCommandLineOnly);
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
  return "text";
}

void appendParameter(std::string& json, const ParameterInfo& p) {
  json += "{\"name\":" + jsonString(p.name) + ",\"unit\":" + jsonString(p.unit) +
          ",\"kind\":" + jsonString(kindName(p.kind)) +
          ",\"default\":" + jsonString(p.defaultText) +
          ",\"derivation\":" + jsonString(p.derivation) + ",\"source\":" + jsonString(p.source) +
          ",\"help\":" + jsonString(p.help) + ",\"drawn\":" + (p.drawn ? "true" : "false");
  json += ",\"formats\":[";
  for (std::size_t i = 0; i < p.formats.size(); ++i) {
    json += (i > 0 ? "," : "") + jsonString(p.formats[i]);
  }
  json += "]";
  if (p.kind == ValueKind::choice) {
    json += ",\"choices\":[";
    for (std::size_t i = 0; i < p.choices.size(); ++i) {
      json += (i > 0 ? "," : "") + jsonString(p.choices[i]);
    }
    json += "]";
  } else if (p.kind == ValueKind::number) {
    json += ",\"slider\":{\"min\":" + numberText(p.slider.min) +
            ",\"max\":" + numberText(p.slider.max) + ",\"step\":" + numberText(p.slider.step) + "}";
  }
  json += "}";
}

}  // namespace

const ParameterDescription& previewParameters() {
  static const ParameterDescription description = buildDescription();
  return description;
}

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

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string settledValuesJson(const ParameterDescription& d, const CommandLine& command) {
  std::string json = "{";
  for (const ParameterInfo& p : d.parameters) {
    const OptionRow* row = findOptionRow(p.name);
    if (row == nullptr || p.kind != ValueKind::number) continue;
    double value = 0;
    if (row->action == OptionAction::parameter) {
      value = parameterValue(command.parameters, parameterRow(row->parameter));
    } else if (row->number != nullptr) {
      value = row->number(command);
    } else {
      continue;
    }
    json += (json.size() > 1 ? "," : "") + jsonString(p.name) + ":" + jsonString(numberText(value));
  }
  return json + "}";
}

std::string describeAsJson(const ParameterDescription& d, const ServeLimits& limits) {
  std::string json = "{\"program\":\"tarvolk\",\"version\":" + jsonString(TARVOLK_VERSION) +
                     ",\"limits\":{\"frames\":" + std::to_string(limits.maxFrames) +
                     ",\"size\":" + std::to_string(limits.maxImageSize) + "},\"groups\":[";
  std::vector<std::string> groups;
  for (const ParameterInfo& p : d.parameters) {
    if (std::find(groups.begin(), groups.end(), p.group) == groups.end()) groups.push_back(p.group);
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    json += (g > 0 ? "," : "") + std::string("{\"name\":") + jsonString(groups[g]) +
            ",\"parameters\":[";
    bool first = true;
    for (const ParameterInfo& p : d.parameters) {
      if (p.group != groups[g]) continue;
      if (!first) json += ",";
      first = false;
      appendParameter(json, p);
    }
    json += "]}";
  }
  json += "],\"presets\":[";
  for (std::size_t i = 0; i < d.presets.size(); ++i) {
    const PresetInfo& preset = d.presets[i];
    json += (i > 0 ? "," : "") + std::string("{\"name\":") + jsonString(preset.name) +
            ",\"help\":" + jsonString(preset.help) + ",\"values\":{";
    for (std::size_t v = 0; v < preset.values.size(); ++v) {
      json += (v > 0 ? "," : "") + jsonString(preset.values[v].first) + ":" +
              jsonString(preset.values[v].second);
    }
    json += "}}";
  }
  json += "],\"formats\":[";
  bool firstFormat = true;
  for (const FormatRow& format : formatRows()) {
    json += (firstFormat ? "" : ",") + std::string("{\"name\":") + jsonString(format.name) +
            ",\"label\":" + jsonString(format.label) +
            ",\"extension\":" + jsonString(format.extension) +
            ",\"kind\":" + jsonString(formatKindName(format.kind)) +
            ",\"type\":" + jsonString(format.mediaType) +
            ",\"preview\":" + (&format == &previewFormatRow() ? "true" : "false") + "}";
    firstFormat = false;
  }
  return json + "]}";
}

}  // namespace tarvolk
