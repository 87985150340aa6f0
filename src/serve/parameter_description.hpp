// What the page needs to know of the settings to make a control for each: the options a
// preview can set, grouped as `--help` groups them, with their units, defaults, the values
// that can be drawn and their help; the presets; the formats. All of it is read from the
// program's option rows (cli/option_rows.hpp) and the parameter rows under them, so a new
// option is a new control without a change here or to the page: the server sends the
// description as JSON (describeAsJson), and the page builds its controls from it alone.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.hpp"
#include "cli/option_rows.hpp"
#include "serve/serve_limits.hpp"

namespace tarvolk {

enum class ValueKind { number, choice, text, flag };

struct ParameterInfo {
  std::string name;   // the long option without dashes, also its config file name
  std::string group;  // "Model", "Run", ... as in --help
  std::string unit;   // the value's name in --help: LENGTH, DEGREES, N, PIXELS, ...
  ValueKind kind = ValueKind::number;
  std::string defaultText;           // the default's text; empty when there is none
  std::string derivation;            // "1.2 x body length" for a derived default, else empty
  std::string source;                // the option a derived default follows, else empty
  std::string help;                  // what it is and what can be drawn, as --help says it
  std::vector<std::string> choices;  // the values of a choice
  // The formats that take the option, in the order of --format's choices; every format for
  // an option that any takes. The command line refuses the option with another format.
  std::vector<std::string> formats;
  SliderHint slider;  // for numbers: the row's, or one from its range or unit
  // What an unset option stands at in the formats whose default differs from one to the
  // next (--quality: each format row's defaultQuality), by format name.
  std::vector<std::pair<std::string, std::string>> formatDefaults;
  // False for the options that shape only the command line (the output file, the folder,
  // the threads), not the picture: the server draws without them (the row's
  // commandLineOnly).
  bool drawn = true;
  // True for the settings --animate takes (cli/animation_option.hpp's isAnimatable): the
  // real parameters of the model and the view, which the page offers to animate.
  bool animates = false;
};

struct PresetInfo {
  std::string name;
  std::string help;
  std::vector<std::pair<std::string, std::string>> values;  // option name, value text
};

struct ParameterDescription {
  std::vector<ParameterInfo> parameters;  // in the order of --help
  std::vector<PresetInfo> presets;
};

// The options of the program that a preview can set: every option row but those of the
// help's general group (help, version, completion) and the config file, in the order of
// the rows.
const ParameterDescription& previewParameters();

// The media type of a format's answer: its row's.
const char* formatMediaType(OutputFormat format);
// The format the page previews the settings in: the first text animation format, which
// the browser draws as lines at any scale.
const FormatRow& previewFormatRow();
// The kind of a format as the description names it: "plot files", "per frame", "animation".
const char* formatKindName(FormatKind kind);

// The parameter of that name, or nullptr.
const ParameterInfo* findParameter(const ParameterDescription& d, std::string_view name);

// The description as one JSON object:
//   {"program": "tarvolk", "version": "1.0",
//    "limits": {"frames": 1000, "size": 2048},
//    "groups": [{"name": "Model", "parameters": [
//        {"name": "body-length", "unit": "LENGTH", "kind": "number", "default": "10",
//         "derivation": "", "source": "", "help": "...", "drawn": true, "animates": true,
//         "formats": [every format that takes it], "slider": {"min": 1, "max": 40, "step": 0.1}},
//        ..., {"name": "quality", ..., "default": "",
//         "formatDefaults": {FORMAT: its default quality, ...}}, ...]}, ...],
//    "presets": [{"name": "walking", "help": "...", "values": {"yaw": "30", ...}}],
//    "formats": [{"name", "label", "extension", "kind" (formatKindName), "type" (the
//                 media type), "preview": whether the page previews in it}, ...]}
// for every row of the format table, in its order.
// A choice has "choices": [...] instead of "slider", text and flags neither. Groups come in
// the order of their first parameter. A whole number is written without a fraction (1, not
// 1.0), any other in the shortest text that reads back as the same double.
std::string describeAsJson(const ParameterDescription& d, const ServeLimits& limits);

// What every numeric option stands at in a settled command line: option names and value
// texts as --help writes numbers, in the order of the description: {"body-length", "14"},
// {"wave-length", "16.8"}, ..., {"size", "480"}. A derived value shows what it follows to;
// an unset --fps the frame rate of the delay (100 / delay), an unset --quality nothing (each
// format has its own default: ParameterInfo::formatDefaults).
std::vector<std::pair<std::string, std::string>> settledValues(const ParameterDescription& d,
                                                               const CommandLine& command);

}  // namespace tarvolk
