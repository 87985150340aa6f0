// What the page needs to know of the settings to make a control for each: the options a
// preview can set, grouped as `--help` groups them, with their units, defaults, the values
// that can be drawn and their help; the presets; the formats. The server sends it to the
// page as JSON (describeAsJson); the page builds its controls from it and from nothing
// else, so a new option needs no change to the page.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serve/serve_limits.hpp"

namespace tarvolk {

enum class ValueKind { real, integer, choice, text };

// How a control offers its values: a slider's range and step. Any value can still be
// typed; the slider only spans the values worth trying.
struct SliderHint {
  double min = 0;
  double max = 0;
  double step = 0;
};

struct ParameterInfo {
  std::string name;      // the long option without dashes, also its config file name
  std::string group;     // "Model", "Run", ... as in --help
  std::string unit;      // the value's name in --help: LENGTH, DEGREES, N, PIXELS, ...
  ValueKind kind = ValueKind::real;
  std::string defaultText;  // the default's text; empty when there is none
  std::string derivation;   // "1.2 x body length" for a derived default, else empty
  std::string source;       // the option a derived default follows, else empty
  std::string help;         // what it is and what can be drawn
  std::vector<std::string> choices;  // the values of a choice
  SliderHint slider;                 // for real and integer values
  // False for the options that shape only the command line (the output file, the folder,
  // the threads), not the picture: the server draws without them.
  bool drawn = true;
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

// The options of the program that a preview can set: every model parameter, the run's
// counts and every output option but the config file.
const ParameterDescription& previewParameters();

// The parameter of that name, or nullptr.
const ParameterInfo* findParameter(const ParameterDescription& d, std::string_view name);

// The description as one JSON object:
//   {"program": "tarvolk", "version": "1.0",
//    "limits": {"frames": 1000, "size": 2048},
//    "groups": [{"name": "Model", "parameters": [
//        {"name": "body-length", "unit": "LENGTH", "kind": "real", "default": "10",
//         "derivation": "", "source": "", "help": "...", "drawn": true,
//         "slider": {"min": 0.5, "max": 40, "step": 0.1}}, ...]}, ...],
//    "presets": [{"name": "walking", "help": "...", "values": {"yaw": "30", ...}}],
//    "formats": [{"name": "svg", "type": "image/svg+xml", "animation": true}, ...]}
// A choice has "choices": [...] instead of "slider". Groups come in the order of their
// first parameter.
std::string describeAsJson(const ParameterDescription& d, const ServeLimits& limits);

// The text as a JSON string, quotes included: every control character, quote and
// backslash escaped, so any text is safe within the document.
std::string jsonString(std::string_view text);

}  // namespace tarvolk
