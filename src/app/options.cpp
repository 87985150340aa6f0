/*
 * Turns the program's arguments into a CommandLine. CLI11 only collects texts; parseCommandLine
 * then stacks them as Setting entries, the preset lowest, the config file above it and the command
 * line on top, checks that each one reads and lets the last one for an option win. Parameters are
 * set in table order so that derived values follow their sources, and the format rules, picture
 * ranges and model checks come last. The first failure ends the parse as a usage error or a
 * refusal. The two option tables drive the parser, the help and the messages, and several vectors
 * run parallel to them by index.
 */
#include "app/options.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "frame/model_check.hpp"
#include "geometry/spine.hpp"
#include "pins/pin_station.hpp"

#ifndef TARVOLK_VERSION
// Used when the build defines no version of its own; --version prints it.
#define TARVOLK_VERSION "1.0"
#endif

namespace tarvolk {

namespace {

// Also serves as the program's own name when it is started without any arguments array.
constexpr const char* kProgramName = "tarvolk";

// --- the options ------------------------------------------------------------------------

// One option per built-in parameter. A parameter derived from another one follows it,
// through `derive`, unless it is given itself.
struct ParameterOption {
  const char* name;               // the option without its dashes, also its name in a config file
  const char* field;              // the ModelParameters field, as ModelProblem names it
  const char* valueName;          // the value's name in the help text
  const char* meaning;            // what the parameter is, for the help text
  const char* allowed;            // what the model can draw, for the help text
  // In each row exactly one of real and integer is set. parseParameter and valueOf test integer
  // first and otherwise use real without a test.
  double ModelParameters::*real;  // the field of a real parameter, or nullptr
  int ModelParameters::*integer;  // the field of an integer parameter, or nullptr
  // Writes through real, so only a real parameter can be derived. It may read only fields that
  // earlier rows have settled.
  double (*derive)(const ModelParameters&);  // the default from other parameters, or nullptr
  const char* derivation;                    // how it is derived, for the help text
  // Must name an earlier row of this table: buildParameters depends on that order, and originNote
  // follows these names from row to row until one has no source.
  const char* source;                        // the option it is derived from
};

// Help text only. The value itself is judged later by findBodyProblem.
constexpr const char* kPositive = "above 0";

// A length with a fixed built-in default: derive and its two texts are null, so buildParameters
// leaves the built-in value unless one is given.
constexpr ParameterOption length(const char* name, const char* field, double ModelParameters::*real,
                                 const char* meaning) {
  return {name, field, "LENGTH", meaning, kPositive, real, nullptr, nullptr, nullptr, nullptr};
}

// The derivation text is written by hand beside the function that computes it. The help and the
// error notes show the text, so a change of the formula needs both.
constexpr ParameterOption derivedLength(const char* name, const char* field,
                                        double ModelParameters::*real, const char* meaning,
                                        double (*derive)(const ModelParameters&),
                                        const char* derivation, const char* source) {
  return {name, field, "LENGTH", meaning, kPositive, real, nullptr, derive, derivation, source};
}

// For real values that need their own value name or allowed range, such as angles and the wave
// amplitude, which may be zero or negative.
constexpr ParameterOption real(const char* name, const char* field, const char* valueName,
                               double ModelParameters::*value, const char* meaning,
                               const char* allowed) {
  return {name, field, valueName, meaning, allowed, value, nullptr, nullptr, nullptr, nullptr};
}

// In the order in which initParameters sets the parameters, so that every source is set
// before the values derived from it.
const ParameterOption kParameterOptions[] = {
    length("body-length", "bodyLength", &ModelParameters::bodyLength,
           "length of the chip body along x"),
    length("row-spacing", "rowSpacing", &ModelParameters::rowSpacing,
           "depth between the two pin rows"),
    derivedLength(
        "body-width", "bodyWidth", &ModelParameters::bodyWidth,
        "depth of the body, centred between the rows",
        [](const ModelParameters& p) { return bodyWidthFrom(p.rowSpacing); }, "row spacing - 0.3",
        "row-spacing"),
    length("body-thickness", "bodyThickness", &ModelParameters::bodyThickness,
           "thickness of the body across its spine"),
    length("pin-tip-length", "pinTipLength", &ModelParameters::pinTipLength,
           "length of a leg's narrow part from the shoulder to its taper"),
    derivedLength(
        "pin-point-length", "pinPointLength", &ModelParameters::pinPointLength,
        "distance from a leg's shoulder to its point",
        [](const ModelParameters& p) { return pinPointLengthFrom(p.pinTipLength); },
        "pin tip length + 0.2", "pin-tip-length"),
    length("pin-width", "pinWidth", &ModelParameters::pinWidth,
           "width of a pin along the body; the pins of a row must leave gaps between them"),
    length("pin-standoff", "pinStandoff", &ModelParameters::pinStandoff,
           "how far the legs stand outside the rows"),
    length("pin-shoulder-height", "pinShoulderHeight", &ModelParameters::pinShoulderHeight,
           "drop from a pin's root to the shoulder where the leg narrows"),
    length("pin-tip-width", "pinTipWidth", &ModelParameters::pinTipWidth,
           "width of a leg's narrow part"),
    real("wave-amplitude", "waveAmplitude", "LENGTH", &ModelParameters::waveAmplitude,
         "full height of the wave that bends the body (0: straight)",
         "either sign; amplitude x pi / wave length at most sqrt(8)"),
    derivedLength(
        "wave-length", "waveLength", &ModelParameters::waveLength, "length of that wave along x",
        [](const ModelParameters& p) { return waveLengthFrom(p.bodyLength); }, "1.2 x body length",
        "body-length"),
    real("phase-offset", "phaseOffsetDeg", "DEGREES", &ModelParameters::phaseOffsetDeg,
         "phase of the wave in the first frame", "any finite angle"),
    real("yaw", "viewYawDeg", "DEGREES", &ModelParameters::viewYawDeg,
         "view rotation about the vertical axis", "any finite angle"),
    real("pitch", "viewPitchDeg", "DEGREES", &ModelParameters::viewPitchDeg,
         "view rotation about the body's length", "any finite angle"),
    derivedLength(
        "picture-size", "pictureSize", &ModelParameters::pictureSize,
        "side of the square picture and its border",
        [](const ModelParameters& p) { return pictureSizeFrom(p.bodyLength); },
        "1.25 x body length", "body-length"),
    {"view-offset-x", "viewOffsetX", "LENGTH", "shift of the picture to the right",
     "any finite value", &ModelParameters::viewOffsetX, nullptr,
     [](const ModelParameters& p) { return viewOffsetFrom(p.pictureSize); }, "0.5 x picture size",
     "picture-size"},
    {"view-offset-y", "viewOffsetY", "LENGTH", "shift of the picture in depth", "any finite value",
     &ModelParameters::viewOffsetY, nullptr,
     [](const ModelParameters& p) { return viewOffsetFrom(p.pictureSize); }, "0.5 x picture size",
     "picture-size"},
    {"view-offset-z", "viewOffsetZ", "LENGTH", "shift of the picture upward", "any finite value",
     &ModelParameters::viewOffsetZ, nullptr,
     [](const ModelParameters& p) { return viewOffsetFrom(p.pictureSize); }, "0.5 x picture size",
     "picture-size"},
    {"spine-density", "spineDensity", "N",
     "spine points per gap between the built-in 16 pins, less 2: the spine has "
     "(16 x 0.5 + 1) x (N + 2) points, whatever the pin number",
     nullptr, nullptr, &ModelParameters::spineDensity, nullptr, nullptr, nullptr},
};

// The field the spine density decides: a spine point count problem is the density's.
constexpr const char* kSpinePointCountField = "spinePointCount";

// Options that set up the run rather than the model. `apply` takes the value's text and
// returns why it is malformed, or nothing. To add one, add a row here.
struct RunOption {
  // Names are unique across both tables: the lookups try the parameter options first, and would
  // not reach a run option of the same name.
  const char* name;       // the long option without dashes, also its config file name
  const char* shortName;  // one letter, or nullptr
  const char* valueName;
  const char* help;
  // Lets problemLine find the option when the model check complains about this field. Options that
  // set no model field have nullptr.
  const char* field;  // the ModelParameters field it sets, or nullptr
  // Runs on a scratch command for each setting and once more on the real command for the winning
  // one, so it may change nothing outside the command it is given.
  std::optional<std::string> (*apply)(const std::string& text, CommandLine& command);
};

// Declared ahead because the callbacks in the table below call them.
std::optional<std::string> parseInt(const std::string& text, int& value);
std::optional<std::string> parseReal(const std::string& text, double& value);

const RunOption kRunOptions[] = {
    {"pictures", nullptr, "N",
     "number of pictures (frames) to write; the question is not asked. 0 or less: none",
     "frameCount",
     [](const std::string& text, CommandLine& command) {
       if (auto error = parseInt(text, command.parameters.frameCount)) return error;
       // Set only after the number has been read. Giving the option is what switches off the
       // question, whatever the number is.
       command.settings.askPictures = false;
       return std::optional<std::string>();
     }},
    {"pins", nullptr, "N",
     "number of pins of both rows together; the question is not asked. Even, and as many as "
     "fit along the body",
     "pinCount",
     [](const std::string& text, CommandLine& command) {
       if (auto error = parseInt(text, command.parameters.pinCount)) return error;
       // Besides skipping the question, this makes parseCommandLine check the pin count at once;
       // without it the count is still open at that point.
       command.settings.askPins = false;
       return std::optional<std::string>();
     }},
    {"jobs", "j", "N",
     "threads that compute the frames, 1 or more (1: one thread); at most 64 run. Every N "
     "writes the same files in the same order. Default: the hardware threads",
     nullptr,
     [](const std::string& text, CommandLine& command) {
       int jobs = 0;
       if (auto error = parseInt(text, jobs)) return error;
       // "--jobs 0" is a good integer but a usage error all the same. There is no upper limit
       // here: more than 64 is accepted, and the help says how many run.
       if (jobs < 1) return std::optional<std::string>("not a positive integer");
       command.settings.jobs = jobs;
       return std::optional<std::string>();
     }},
    {"directory", "C", "DIR",
     "change to the existing folder DIR before writing anything: every output file, "
     "relative names included, lands in DIR",
     nullptr,
     [](const std::string& text, CommandLine& command) {
       // Refused because enterDirectory takes an empty name to mean no change of folder.
       if (text.empty()) return std::optional<std::string>("an empty folder name");
       command.directory = text;
       return std::optional<std::string>();
     }},
    {"format", nullptr, "FORMAT",
     "what to write: dat (the plot-data files TEST01.DAT, TEST02.DAT, ...; the default), gif "
     "(one looping animated GIF of all frames, tarvolk.gif), png (one picture per frame, "
     "TEST01.PNG, TEST02.PNG, ...) or svg (one animated SVG of all frames that plays in a "
     "browser, tarvolk.svg)",
     nullptr,
     [](const std::string& text, CommandLine& command) {
       // The refusal lists the names by hand, so a new format needs its name added to this text.
       const std::optional<OutputFormat> format = formatNamed(text);
       if (!format) return std::optional<std::string>("not one of dat, gif, png, svg");
       command.output.format = *format;
       return std::optional<std::string>();
     }},
    {"output", "o", "FILE",
     "the file of the gif or svg animation instead of tarvolk.gif or tarvolk.svg; it is "
     "written under a temporary name beside it and renamed when complete",
     nullptr,
     [](const std::string& text, CommandLine& command) {
       // Whether the format takes a name at all is not known here, since --format may come later;
       // misplacedOutputOption decides that once all options are applied.
       if (text.empty()) return std::optional<std::string>("an empty file name");
       command.output.name = text;
       return std::optional<std::string>();
     }},
    {"size", nullptr, "PIXELS",
     "width and height of the pictures (gif, png, svg), which the picture square fills; "
     "from 32 to 4096. Default 480",
     nullptr,
     [](const std::string& text, CommandLine& command) {
       // Only the syntax is checked, as for line-width and delay below. A malformed number is a
       // usage error, while one outside the range is a refusal, which imageSettingProblem gives
       // later.
       return parseInt(text, command.output.image.size);
     }},
    {"line-width", nullptr, "PIXELS",
     "width of the picture's lines in pixels (gif, png, svg); from 0.1 to 16. Default 1", nullptr,
     [](const std::string& text, CommandLine& command) {
       return parseReal(text, command.output.image.lineWidth);
     }},
    {"delay", nullptr, "HUNDREDTHS",
     "time each frame of the animation is shown, in hundredths of a second (gif, svg); from 1 "
     "to 65535. Default 10",
     nullptr,
     [](const std::string& text, CommandLine& command) {
       return parseInt(text, command.output.image.delay);
     }},
};

// The output options that only some formats take: given with another format they are a
// usage error.
struct FormatRule {
  // Must be a name in kRunOptions; chosenRunSetting asserts that it finds it.
  const char* option;
  bool (*takes)(OutputFormat);
  // The words for the message, kept in step with takes by hand.
  const char* formats;
};

// When several options do not fit the format, the first row here is the one reported.
const FormatRule kFormatRules[] = {
    {"output", isAnimation, "gif or svg"},
    {"size", isPicture, "gif, png or svg"},
    {"line-width", isPicture, "gif, png or svg"},
    {"delay", isAnimation, "gif or svg"},
};

// The range of each picture setting, for its refusal.
struct ImageRange {
  const char* option;
  // Looks at the finished settings, not at the option's text, so it judges the value after all
  // layers.
  bool (*isValid)(const ImageSettings&);
  // The limits stand here as words and in isValid as constants; both need the change when a limit
  // moves.
  const char* range;
};

const ImageRange kImageRanges[] = {
    {"size",
     [](const ImageSettings& s) { return s.size >= kMinImageSize && s.size <= kMaxImageSize; },
     "the pictures' size must lie between 32 and 4096 pixels"},
    {"line-width",
     [](const ImageSettings& s) {
       // Both comparisons must hold, so a NaN, which from_chars reads from "nan", is refused as
       // well.
       return s.lineWidth >= kMinLineWidth && s.lineWidth <= kMaxLineWidth;
     },
     "the line width must lie between 0.1 and 16 pixels"},
    {"delay",
     [](const ImageSettings& s) { return s.delay >= kMinFrameDelay && s.delay <= kMaxFrameDelay; },
     "the delay must lie between 1 and 65535 hundredths of a second"},
};

// A named set of parameter values, below the config file and the options.
struct Preset {
  const char* name;
  const char* help;
  // The texts go through the same parsing as a user's values.
  struct Value {
    const char* option;
    const char* text;
  };
  std::vector<Value> values;
};

// The names must be those of the two option tables. Preset values do not pass isKnownSetting, and
// the later steps skip a name that neither table has.
const Preset kPresets[] = {
    {"walking",
     "a bending body seen from above at an angle, so that the chip walks",
     {{"wave-amplitude", "1"}, {"yaw", "30"}, {"pitch", "25"}}},
};

// Preset and config stand outside the option tables because they bring in whole layers of settings
// rather than set one value.
constexpr const char* kPresetOption = "preset";
constexpr const char* kConfigOption = "config";

// --- values -----------------------------------------------------------------------------

// "+" is accepted before a number, which from_chars does not take itself.
std::string_view withoutPlus(std::string_view text) {
  // "+5" becomes "5". "+-5" and "++5" keep their plus, and so does a lone "+", so that from_chars
  // refuses them instead of reading what follows.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  return text;
}

// Takes the whole text or nothing, without leading or trailing blanks. The value is written only
// on success, so callers may pass a field that holds a default.
std::optional<std::string> parseInt(const std::string& text, int& value) {
  const std::string_view digits = withoutPlus(text);
  int parsed = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  // Too large is reported only when the number fills the text: "99999999999" is out of range, but
  // "99999999999x" is not an integer.
  if (result.ec == std::errc::result_out_of_range && result.ptr == digits.data() + digits.size()) {
    return "out of range: an integer from " + std::to_string(INT_MIN) + " to " +
           std::to_string(INT_MAX);
  }
  // from_chars stops quietly at the first character that does not fit, so "12x" is caught by the
  // end pointer, not by the error code.
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size() || digits.empty()) {
    return std::string("not an integer");
  }
  value = parsed;
  return std::nullopt;
}

// Works like parseInt, but also takes exponents such as "1e3" and the words "inf" and "nan". Those
// pass as numbers here, and later checks must deal with them.
std::optional<std::string> parseReal(const std::string& text, double& value) {
  const std::string_view digits = withoutPlus(text);
  double parsed = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  // "1e999" ends here, since it is well formed but has no double.
  if (result.ec == std::errc::result_out_of_range && result.ptr == digits.data() + digits.size()) {
    return std::string("out of the range of a double");
  }
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size() || digits.empty()) {
    return std::string("not a number");
  }
  value = parsed;
  return std::nullopt;
}

std::optional<std::string> parseParameter(const ParameterOption& option, const std::string& text,
                                          ModelParameters& p) {
  // The pointer to member chooses the field of p. A text that does not read leaves p as it was.
  if (option.integer != nullptr) return parseInt(text, p.*option.integer);
  return parseReal(text, p.*option.real);
}

// The shortest text that reads back as v.
std::string numberText(double v) {
  // The shortest form of a double takes at most 24 characters, so the buffer cannot be too small
  // and the error code needs no test.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, v);
  // to_chars writes no terminating zero, so the end comes from its result.
  return std::string(text, result.ptr);
}

// The text with every control character written as \n, \t or \xNN, so that an error line
// stays one line whatever a user passed.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, the bytes of a UTF-8 letter are negative and would count as below
    // 0x20. As unsigned they are above 0x7f and pass through.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      // An escape character, byte 0x1b, comes out as the four characters \x1b. The backslash
      // itself is not escaped, so text that has been through here once stays the same the second
      // time.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string inQuotes(std::string_view text) {
  return "'" + printable(text) + "'";
}

// --- settings from the preset, the config file and the command line ---------------------

// One value given for an option, and where it was given.
struct Setting {
  std::string name;  // the option's name without dashes
  std::string text;
  std::string origin;  // "" on the command line, "FILE:LINE" in a config file, "--preset P"
};

// The pointer leads into the table, and callers subtract the table's start from it to get the
// index used in the parallel vectors.
const ParameterOption* findParameterOption(std::string_view name) {
  for (const ParameterOption& option : kParameterOptions) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// Gives an index by subtraction in the same way, but into kRunOptions; the two tables are counted
// separately.
const RunOption* findRunOption(std::string_view name) {
  for (const RunOption& option : kRunOptions) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

const Preset* findPreset(std::string_view name) {
  for (const Preset& preset : kPresets) {
    if (name == preset.name) return &preset;
  }
  return nullptr;
}

std::string presetNames() {
  std::string names;
  for (const Preset& preset : kPresets)
    names += (names.empty() ? "" : ", ") + std::string(preset.name);
  return names;
}

// How a setting is named in a message: "--yaw 30x" on the command line, "FILE:3: yaw 30x"
// in a config file.
std::string settingText(const Setting& s) {
  if (s.origin.empty()) return "--" + s.name + " " + printable(s.text);
  return printable(s.origin) + ": " + s.name + " " + printable(s.text);
}

std::string trimmed(std::string_view text) {
  // The carriage return counts as a blank so that a config file with CRLF line ends reads like any
  // other.
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Used for names in a config file. config is not among them, and readConfigLines gives it a
// message of its own before asking here.
bool isKnownSetting(std::string_view name) {
  return findParameterOption(name) != nullptr || findRunOption(name) != nullptr ||
         name == kPresetOption;
}

// The "name = value" lines of a config file; blank lines and everything from "#" on are
// skipped. Returns the usage error of the first line that is not a known setting.
std::optional<std::string> readConfigLines(const std::string& path, std::string_view text,
                                           std::vector<Setting>& settings) {
  int lineNumber = 0;
  // The second condition lets an empty file through once, as a single blank line that yields no
  // setting.
  while (!text.empty() || lineNumber == 0) {
    ++lineNumber;
    // The last line may lack its newline; find then gives npos, and min turns that into the end of
    // the text.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // Steps over the newline too, but not beyond the end when there is none.
    text.remove_prefix(std::min(end + 1, text.size()));
    // The comment is cut off before the line is split, so a value cannot contain "#".
    line = line.substr(0, std::min(line.find('#'), line.size()));
    const std::string origin = path + ":" + std::to_string(lineNumber);
    if (trimmed(line).empty()) continue;
    // The first equals sign divides the line, and later ones belong to the value: "a = b = c"
    // gives the name "a" and the value "b = c".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      return printable(origin) + ": expected 'name = value', not " + inQuotes(trimmed(line));
    }
    const std::string name = trimmed(line.substr(0, equals));
    const std::string value = trimmed(line.substr(equals + 1));
    // Tested before isKnownSetting, which would call the name unknown and hide the real reason.
    if (name == kConfigOption) return printable(origin) + ": a config file cannot name another";
    if (!isKnownSetting(name)) {
      return printable(origin) + ": unknown setting " + inQuotes(name) +
             " (the names are the long options without their dashes)";
    }
    // The value is not read yet and may be empty. checkValueSyntax judges it later and uses origin
    // to name the file and line.
    settings.push_back({name, value, origin});
  }
  return std::nullopt;
}

// The values of the chosen preset as settings, or the usage error of an unknown preset.
std::optional<std::string> presetSettings(const Setting& choice, std::vector<Setting>& settings) {
  const Preset* preset = findPreset(choice.text);
  if (preset == nullptr) {
    return settingText(choice) + ": no such preset (there is: " + presetNames() + ")";
  }
  for (const Preset::Value& v : preset->values) {
    // The origin is "--preset" with the preset's name even when a config file chose it, so an
    // error in one of these values points at the preset.
    settings.push_back({v.option, v.text, std::string("--preset ") + preset->name});
  }
  return std::nullopt;
}

// --- the command line itself ------------------------------------------------------------

// The body lengths the search for the spine's middle resolves, for the help text.
std::string bodyLengthHelp(const ModelParameters& defaults) {
  char text[160];
  // N spine points have N - 1 chords between them, so the body must be longer than N - 1 times the
  // search's last step. The upper limit is rounded down first because %.0f rounds to nearest: 99.7
  // would print as 100, which is above the limit.
  std::snprintf(text, sizeof text,
                ", its spine chords longer than the last step of the search for the spine's "
                "middle, %g (above %g with %d spine points), and at most %.0f",
                spineMarchResolution(), spineMarchResolution() * (defaults.spinePointCount - 1),
                defaults.spinePointCount, std::floor(longestSpineBodyLength()));
  return text;
}

// The spine densities that can be drawn, for the help text.
std::string spineDensityHelp() {
  std::string list;
  // The list comes from the model's own function, so the help follows it when the drawable
  // densities change.
  for (const int d : drawableSpineDensities())
    list += (list.empty() ? "" : " ") + std::to_string(d);
  return "; drawable: " + list;
}

// "<meaning>; <allowed>. Default <value>[, or <derivation> when that is given]."
std::string parameterHelp(const ParameterOption& option, const ModelParameters& defaults) {
  std::string help = option.meaning;
  if (option.allowed != nullptr) help += "; " + std::string(option.allowed);
  // Comparing the pointers to members picks out the two rows whose limits are computed instead of
  // written in the table.
  if (option.integer == &ModelParameters::spineDensity) help += spineDensityHelp();
  if (option.real == &ModelParameters::bodyLength) help += bodyLengthHelp(defaults);
  // Has to come before the line for real values, as an integer row has no real field to read.
  if (option.integer != nullptr)
    return help + ". Default " + std::to_string(defaults.*option.integer);
  help += ". Default " + numberText(defaults.*option.real);
  // For picture-size the text ends ". Default 12.5 = 1.25 x body length, following --body-length".
  if (option.derivation != nullptr) {
    help += std::string(" = ") + option.derivation + ", following --" + option.source;
  }
  return help;
}

std::string pinsHelp(const ModelParameters& defaults) {
  // Computed for the built-in body only. A longer body or narrower pins change the limit, which is
  // why the text says so.
  return ": at most " + std::to_string(largestDrawablePinCount(defaults)) +
         " with the built-in body";
}

// initParameters' values, computed once.
const ModelParameters& builtInParameters() {
  static const ModelParameters parameters = [] {
    // initParameters fills a whole Model. Only its parameters are copied out, and the model is
    // freed when the lambda returns.
    const auto model = std::make_unique<Model>();
    initParameters(*model);
    return ModelParameters(*model);
  }();
  return parameters;
}

// The help text of every option, computed once: the parameter options', the run options',
// and the preset's, in the order of their tables.
struct OptionHelp {
  // Entry i belongs to kParameterOptions[i], and in run to kRunOptions[i]; addOptions reads both
  // by index.
  std::vector<std::string> parameters;
  std::vector<std::string> run;
  std::string preset;
};

const OptionHelp& optionHelp() {
  // Filled by the first call and then kept, so the references handed out stay valid.
  static const OptionHelp help = [] {
    const ModelParameters& defaults = builtInParameters();
    OptionHelp h;
    for (const ParameterOption& option : kParameterOptions) {
      h.parameters.push_back(parameterHelp(option, defaults));
    }
    for (const RunOption& option : kRunOptions) {
      std::string text = option.help;
      // The pins row is the one run option whose help carries a computed limit, so it is picked
      // out by name.
      if (std::string_view(option.name) == "pins") text += pinsHelp(defaults);
      h.run.push_back(text);
    }
    h.preset = "start from a named look; the config file and the options override it:";
    for (const Preset& preset : kPresets) {
      // Gives " walking (a bending body ...: --wave-amplitude 1 --yaw 30 --pitch 25)", so the help
      // shows what a preset sets without a hand-written copy.
      h.preset += std::string(" ") + preset.name + " (" + preset.help + ":";
      for (const Preset::Value& v : preset.values) {
        h.preset += std::string(" --") + v.option + " " + v.text;
      }
      h.preset += ")";
    }
    return h;
  }();
  return help;
}

// Help text in lines of at most kHelpWidth characters: each option's names in a column of
// their own, its description wrapped beside them.
constexpr std::size_t kHelpWidth = 79;
// Where the descriptions start, counted from 0, so that each description line has at most 49
// characters left.
constexpr std::size_t kHelpNameColumn = 30;

// The words of text as lines of at most width characters after indent blanks, the first
// line's indent already written by the caller.
std::string wrapped(std::string_view text, std::size_t indent, std::size_t firstColumn) {
  std::string out;
  // Follows the position in the current line, including what the caller has already written.
  std::size_t column = firstColumn;
  bool lineStart = true;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    // Two blanks in a row give an empty word. Skipping it leaves a single blank in the output.
    if (word.empty()) continue;
    // The 1 is the blank before the word: at column 75 a word of three letters ends at 79 and
    // fits, while one of four goes to the next line. A word too long for any line is still written
    // whole, since a line that is still empty is not broken.
    if (!lineStart && column + 1 + word.size() > kHelpWidth) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      lineStart = true;
    }
    if (!lineStart) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineStart = false;
  }
  return out;
}

// Each newline in the text starts a new line in the output, and only the lines between them are
// wrapped. An empty text gives nothing, not even a blank line.
std::string wrappedParagraphs(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    out += wrapped(text.substr(0, end), 0, 0) + "\n";
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

// Replaces two steps of CLI11's formatter, the whole page and one option's entry, and uses the
// inherited functions for the usage line and the names. addOptions installs it.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const override {
    std::string out = make_usage(app, name) + "\n" + wrappedParagraphs(app->get_description());
    for (const std::string& group : app->get_groups()) {
      out += "\n" + group + ":\n";
      for (const CLI::Option* opt : app->get_options()) {
        // All options are gone through again for each group, so within a group they keep the order
        // in which addOptions added them.
        if (opt->get_group() == group) out += make_option(opt, false);
      }
    }
    return out + "\n" + wrappedParagraphs(app->get_footer());
  }

  std::string make_option(const CLI::Option* opt, bool isPositional) const override {
    std::string names = "  " + make_option_name(opt, isPositional) + make_option_opts(opt);
    // Names of up to 28 characters share a line with their description, with at least two blanks
    // between. Longer ones get a line to themselves, and the description starts in its column
    // below.
    if (names.size() + 2 > kHelpNameColumn) {
      names += "\n";
      names.append(kHelpNameColumn, ' ');
    } else {
      // The test above has made sure that names is shorter than the column, so this unsigned
      // subtraction cannot wrap round.
      names.append(kHelpNameColumn - names.size(), ' ');
    }
    return names + wrapped(make_option_desc(opt), kHelpNameColumn, kHelpNameColumn) + "\n";
  }
};

// The parser and the places where it leaves the options' text.
struct Parser {
  CLI::App app{
      "Writes the frames of a walking chip animation as plot-data files "
      "TEST01.DAT, TEST02.DAT, ..., or as a looping GIF, PNG pictures or an animated SVG "
      "(--format). Without options it asks for the number of "
      "pictures and pins and draws the built-in chip.",
      kProgramName};
  // Slot i belongs to kParameterOptions[i] and in runSlots to kRunOptions[i]. commandLineSettings
  // depends on addOptions filling them in that order.
  std::vector<CLI::Option*> parameterSlots;
  std::vector<CLI::Option*> runSlots;
  // CLI11 writes into this string during the parse, through a reference bound by addOptions, so
  // the Parser has to stay in place until then. The same holds for configText.
  std::string presetText;
  // The slot tells an option that was not given from one given with an empty text, which the
  // string alone cannot.
  CLI::Option* presetSlot = nullptr;
  std::string configText;
  CLI::Option* configSlot = nullptr;
};

void addOptions(Parser& parser) {
  const OptionHelp& help = optionHelp();
  CLI::App& app = parser.app;
  app.set_help_flag("-h,--help", "print this help and end");
  app.set_version_flag("--version", std::string(kProgramName) + " " + TARVOLK_VERSION,
                       "print the version and end");
  app.formatter(std::make_shared<HelpFormatter>());
  for (std::size_t i = 0; i < std::size(kParameterOptions); ++i) {
    const ParameterOption& option = kParameterOptions[i];
    // No variable is bound: the texts stay in the CLI11 option and are read later with results(),
    // so CLI11 converts no numbers and the error messages are this program's own. TakeLast keeps a
    // repeated option from being an error.
    parser.parameterSlots.push_back(app.add_option(std::string("--") + option.name)
                                        ->description(help.parameters[i])
                                        ->type_name(option.valueName)
                                        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                                        ->group("Model"));
  }
  for (std::size_t i = 0; i < std::size(kRunOptions); ++i) {
    const RunOption& option = kRunOptions[i];
    std::string names = std::string("--") + option.name;
    // CLI11 takes the short and long names as one comma-joined text, such as "-j,--jobs".
    if (option.shortName != nullptr) names = std::string("-") + option.shortName + "," + names;
    parser.runSlots.push_back(app.add_option(names)
                                  ->description(help.run[i])
                                  ->type_name(option.valueName)
                                  ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                                  ->group("Run"));
  }
  parser.presetSlot = app.add_option("--preset", parser.presetText, help.preset)
                          ->type_name("NAME")
                          ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                          ->group("Run");
  parser.configSlot =
      app.add_option("--config", parser.configText,
                     "read settings from FILE, one 'name = value' a line, the names being the "
                     "long options without dashes; '#' starts a comment. The options override "
                     "it")
          ->type_name("FILE")
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
          ->group("Run");
  // The figures follow the derivations in the table: 14 x 1.2 = 16.8, 14 x 1.25 = 17.5 and half of
  // that 8.75. They must be worked out again when a factor changes.
  app.footer(
      "Lengths are in model units (the built-in picture is 12.5 units square), angles in "
      "degrees. A value derived from another one follows it unless it is given itself: "
      "--body-length 14 also gives a wave length of 16.8, a picture size of 17.5 and view "
      "offsets of 8.75. A value the model cannot draw is refused before anything is written.\n"
      "Exit status: 0 success, 1 a value that cannot be drawn or a failed run, 2 a usage "
      "error.");
}

// For input that cannot be read as options and values. All such errors pass through printable
// here, so the message stays on one line; parts that were escaped before are not changed again.
CommandLine usageError(std::string line) {
  CommandLine command;
  command.kind = CommandKind::usageError;
  command.text = printable(line);
  return command;
}

// For input that reads well but cannot be used: a value outside its range, a body that cannot be
// drawn, or a config file that cannot be opened. The separate kind is what keeps it apart from a
// usage error.
CommandLine refusal(std::string line) {
  CommandLine command;
  command.kind = CommandKind::refused;
  command.text = printable(line);
  return command;
}

std::string describeParseError(const CLI::ParseError& error, const CLI::App& app) {
  // "--yaw: 1 required DEGREES missing": the option and the value it lacks.
  const std::string what = error.what();
  // Takes CLI11's sentence apart by its wording. If the wording does not match, the code falls
  // through and the sentence is shown unchanged.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    const std::size_t colon = what.find(": ");
    const std::size_t required = what.find(" required ");
    const std::size_t missing = what.rfind(" missing");
    // " missing" has 8 characters, so this asks that the sentence end with it.
    if (colon != std::string::npos && required != std::string::npos && missing == what.size() - 8 &&
        required < missing) {
      // 10 is the length of " required ". From the example above come "--yaw" and "DEGREES", which
      // give "--yaw: missing value DEGREES".
      const std::size_t valueName = required + 10;
      return what.substr(0, colon) + ": missing value " +
             what.substr(valueName, missing - valueName);
    }
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    std::vector<std::string> extras = app.remaining();
    // The separator "--" is not what the user got wrong, so it must not be reported in place of
    // the word behind it.
    std::erase(extras, "--");
    if (!extras.empty()) {
      const std::string& first = extras.front();
      // A lone "-" is treated as an argument, not as an option.
      if (first.size() > 1 && first[0] == '-') return "unknown option " + inQuotes(first);
      return "unexpected argument " + inQuotes(first) + " (the program takes options only)";
    }
  }
  return what;
}

// The command-line settings, in the order of the tables, every occurrence of an option in
// the order given (the last one wins, but each must read).
std::vector<Setting> commandLineSettings(const Parser& parser) {
  // The order between different options is lost here, which does no harm: each option is decided
  // by its own last occurrence, and that order is kept.
  std::vector<Setting> settings;
  for (std::size_t i = 0; i < parser.parameterSlots.size(); ++i) {
    for (const std::string& text : parser.parameterSlots[i]->results()) {
      // The empty origin marks the command line; settingText and originNote test for it.
      settings.push_back({kParameterOptions[i].name, text, ""});
    }
  }
  for (std::size_t i = 0; i < parser.runSlots.size(); ++i) {
    for (const std::string& text : parser.runSlots[i]->results()) {
      settings.push_back({kRunOptions[i].name, text, ""});
    }
  }
  return settings;
}

// The winning setting of each option after all layers.
struct Chosen {
  // Indexed like the option table, with nullptr for an option that no layer gives. The pointers
  // lead into the vector passed to chooseSettings, which must outlive this and not grow.
  std::vector<const Setting*> parameters =
      std::vector<const Setting*>(std::size(kParameterOptions));
  std::vector<const Setting*> run = std::vector<const Setting*>(std::size(kRunOptions));
};

Chosen chooseSettings(const std::vector<Setting>& layers) {
  Chosen chosen;
  for (const Setting& s : layers) {
    if (const ParameterOption* option = findParameterOption(s.name)) {
      // A later setting simply replaces an earlier one, so the order of layers is the order of
      // precedence. The pointer difference is the option's index.
      chosen.parameters[static_cast<std::size_t>(option - kParameterOptions)] = &s;
    } else if (const RunOption* run = findRunOption(s.name)) {
      chosen.run[static_cast<std::size_t>(run - kRunOptions)] = &s;
    }
  }
  return chosen;
}

// Every setting's value must read, whether or not a later one overrides it.
std::optional<std::string> checkValueSyntax(const std::vector<Setting>& layers) {
  for (const Setting& s : layers) {
    if (const ParameterOption* option = findParameterOption(s.name)) {
      // The value is read into a throwaway target, as only the reason matters here. Later steps
      // can then rely on the winning texts being readable.
      ModelParameters scratch{};
      if (auto error = parseParameter(*option, s.text, scratch))
        return settingText(s) + ": " + *error;
    } else if (const RunOption* run = findRunOption(s.name)) {
      // A fresh command for each setting, so that no setting is judged by what another has left
      // behind.
      CommandLine scratch;
      if (auto error = run->apply(s.text, scratch)) return settingText(s) + ": " + *error;
    }
  }
  return std::nullopt;
}

// initParameters' values, then every chosen value, each derived value after its sources.
ModelParameters buildParameters(const Chosen& chosen) {
  // A copy, so the shared built-in values stay as they are.
  ModelParameters p = builtInParameters();
  for (std::size_t i = 0; i < std::size(kParameterOptions); ++i) {
    const ParameterOption& option = kParameterOptions[i];
    if (chosen.parameters[i] != nullptr) {
      // The result is dropped because checkValueSyntax has already read this same text without an
      // error.
      parseParameter(option, chosen.parameters[i]->text, p);
    } else if (option.derive != nullptr) {
      // With --body-length 14 the wave length becomes 16.8 and the picture size 17.5, and the
      // offsets, which come later in the table, then take 8.75 from the new picture size. When no
      // source is given, this computes the default again.
      p.*option.real = option.derive(p);
    }
  }
  // The point count is no option of its own. A density without a count gives 0, and
  // findBodyProblem, which runs later, judges the result.
  p.spinePointCount = spinePointCountFrom(p.spineDensity).value_or(0);
  return p;
}

std::size_t parameterIndexOfField(std::string_view field) {
  // A user can change only the density, so a problem with the point count is reported under that
  // option.
  if (field == kSpinePointCountField) field = "spineDensity";
  for (std::size_t i = 0; i < std::size(kParameterOptions); ++i) {
    if (field == kParameterOptions[i].field) return i;
  }
  // The table's size means not found; problemLine compares with it before using the index.
  return std::size(kParameterOptions);
}

std::string valueOf(const ParameterOption& option, const ModelParameters& p) {
  if (option.integer != nullptr) return std::to_string(p.*option.integer);
  return numberText(p.*option.real);
}

// Where the value at fault came from, for the error line: nothing on the command line.
// Where the value at fault came from, for the error line: nothing on the command line, the
// config file's line or the preset, or the given value it was derived from, through as many
// derivations as lie between them.
std::string originNote(const Setting* given, const ParameterOption* option, const Chosen& chosen,
                       const ModelParameters& p) {
  // A given value needs no derivation, even when the option has one: what counts is where it was
  // written.
  if (given != nullptr) return given->origin.empty() ? "" : " (" + printable(given->origin) + ")";
  // Goes from source to source until one was given. With only --body-length 14 given and
  // view-offset-x at fault, it passes picture-size and stops at body-length, giving " (0.5 x
  // picture size, from --body-length 14)".
  for (const ParameterOption* derived = option; derived != nullptr && derived->source != nullptr;) {
    const ParameterOption* source = findParameterOption(derived->source);
    const std::size_t index = static_cast<std::size_t>(source - kParameterOptions);
    if (chosen.parameters[index] != nullptr) {
      // The derivation shown is that of the option at fault, not of the step in between, while the
      // value is that of the source that was given.
      return std::string(" (") + option->derivation + ", from --" + source->name + " " +
             valueOf(*source, p) + ")";
    }
    derived = source;
  }
  // Neither the option nor anything it depends on was given. Run options, passed with a null
  // option, end here as well when they were not given.
  return " (built in)";
}

std::string problemLine(const ModelProblem& problem, const Chosen& chosen,
                        const ModelParameters& p) {
  // The model names its fields, not the options, so the field is looked up among the parameters
  // first and then among the run options that set a field.
  const std::size_t index = parameterIndexOfField(problem.parameter);
  if (index < std::size(kParameterOptions)) {
    const ParameterOption& option = kParameterOptions[index];
    return "--" + std::string(option.name) + " " + problem.value +
           originNote(chosen.parameters[index], &option, chosen, p) + ": " + problem.reason;
  }
  for (std::size_t i = 0; i < std::size(kRunOptions); ++i) {
    const RunOption& option = kRunOptions[i];
    if (option.field != nullptr && std::string_view(problem.parameter) == option.field) {
      return "--" + std::string(option.name) + " " + problem.value +
             originNote(chosen.run[i], nullptr, chosen, p) + ": " + problem.reason;
    }
  }
  // A field that no option sets leaves the model's own message as the best one available.
  return problem.message;
}

const Setting* chosenRunSetting(const Chosen& chosen, std::string_view name) {
  const RunOption* option = findRunOption(name);
  // The names come from kFormatRules and kImageRanges, not from the user, so a miss is a mistake
  // in those tables.
  assert(option != nullptr && "a run option of the tables");
  return chosen.run[static_cast<std::size_t>(option - kRunOptions)];
}

// The usage error of an output option given for a format that does not take it.
std::optional<std::string> misplacedOutputOption(const Chosen& chosen, const OutputChoice& output) {
  for (const FormatRule& rule : kFormatRules) {
    const Setting* given = chosenRunSetting(chosen, rule.option);
    // Only a given option can be out of place: the default size beside the dat format is no error.
    // The format is final by now, so the order of the options does not matter.
    if (given == nullptr || rule.takes(output.format)) continue;
    return settingText(*given) + ": only with --format " + rule.formats + " (the format is " +
           formatName(output.format) + ")";
  }
  return std::nullopt;
}

// The refusal of a picture setting out of its range.
std::optional<std::string> imageSettingProblem(const Chosen& chosen, const OutputChoice& output) {
  for (const ImageRange& range : kImageRanges) {
    if (range.isValid(output.image)) continue;
    const Setting* given = chosenRunSetting(chosen, range.option);
    // The built-in settings lie inside their ranges, so a value outside must have come from a
    // setting. A new default outside its range would break this.
    assert(given != nullptr && "the built-in image settings are valid");
    return settingText(*given) + ": " + range.range;
  }
  return std::nullopt;
}

}  // namespace

int defaultJobCount() {
  const unsigned threads = std::thread::hardware_concurrency();
  // hardware_concurrency gives 0 when the number is not known; one job is used then.
  return threads == 0 ? 1 : static_cast<int>(std::min<unsigned>(threads, INT_MAX));
}

FileText readConfigFile(const std::string& path) {
  FileText file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, as later calls may overwrite errno.
    file.error = errno;
    return file;
  }
  struct stat info {};
  // A folder can be opened for reading without an error, so it is recognised here. If fstat itself
  // fails, the read below decides.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    file.error = EISDIR;
    return file;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal has interrupted the call before any data came, so it is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      file.error = errno;
      break;
    }
    if (n == 0) break;
    // The size is tested before the piece is added, so the text never grows beyond the limit, and
    // a file of exactly that size is accepted. Counting while reading also works for a pipe, whose
    // length is not known beforehand.
    if (file.text.size() + static_cast<std::size_t>(n) > kMaxConfigFileBytes) {
      file.error = EFBIG;
      break;
    }
    file.text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // A file that failed halfway gives no text at all, so its first lines cannot be taken for the
  // whole.
  if (file.error != 0) file.text.clear();
  return file;
}

// The config file is read only through readFile, so a caller can supply the contents without a
// real file. The result is one of the text to show, an error line or a finished command; nothing
// is printed here.
CommandLine parseCommandLine(int argc, const char* const* argv, const FileReader& readFile) {
  // A program started without even its own name has no options either.
  static const char* const kNoArguments[] = {kProgramName, nullptr};
  if (argc < 1 || argv == nullptr) {
    argc = 1;
    argv = kNoArguments;
  }
  Parser parser;
  addOptions(parser);
  try {
    // CLI11 reports help and version by throwing too. Both types derive from ParseError, so their
    // handlers must stand before the general one.
    parser.app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    CommandLine command;
    command.kind = CommandKind::showText;
    command.text = parser.app.help();
    return command;
  } catch (const CLI::CallForVersion& version) {
    CommandLine command;
    command.kind = CommandKind::showText;
    // The exception for --version carries the version text itself as its message.
    command.text = std::string(version.what()) + "\n";
    return command;
  } catch (const CLI::ParseError& error) {
    return usageError(describeParseError(error, parser.app));
  }

  std::vector<Setting> config;
  // Tested by count and not by the text, so that an empty name is still tried and reported.
  if (parser.configSlot->count() > 0) {
    const std::string& path = parser.configText;
    const FileText file = readFile(path);
    if (file.error != 0) {
      // A file that cannot be read is a refusal, while a line in it that does not parse is a usage
      // error.
      return refusal("cannot read config file " + inQuotes(path) + ": " +
                     std::strerror(file.error));
    }
    if (auto error = readConfigLines(path, file.text, config)) return usageError(*error);
  }

  // The preset of the command line, else the config file's last one.
  std::optional<Setting> presetChoice;
  std::vector<Setting> presetChoices;
  for (const Setting& s : config) {
    // The config file's presets are collected first and the command line's after them, so the last
    // entry is the one that counts.
    if (s.name == kPresetOption) presetChoices.push_back(s);
  }
  for (const std::string& text : parser.presetSlot->results()) {
    presetChoices.push_back({kPresetOption, text, ""});
  }
  for (const Setting& choice : presetChoices) {
    // Every preset named must exist, even one that a later one overrides.
    if (findPreset(choice.text) == nullptr || &choice == &presetChoices.back()) {
      // The loop ends at the first unknown preset or else at the last one. An unknown one is kept
      // on purpose: presetSettings then fails on it and words the error.
      presetChoice = choice;
      break;
    }
  }
  // Lowest layer first: the preset's values, then the config file's, then the command line's.
  std::vector<Setting> layers;
  if (presetChoice) {
    if (auto error = presetSettings(*presetChoice, layers)) return usageError(*error);
  }
  for (Setting& s : config) {
    // The file's preset lines have been used above and are left out, since they set no value
    // themselves.
    if (s.name != kPresetOption) layers.push_back(std::move(s));
  }
  for (Setting& s : commandLineSettings(parser)) layers.push_back(std::move(s));
  if (auto error = checkValueSyntax(layers)) return usageError(*error);

  // chosen points into layers, so layers must not be changed from here on.
  const Chosen chosen = chooseSettings(layers);
  CommandLine command;
  command.parameters = buildParameters(chosen);
  // Set before the loop, so that a given --jobs replaces it.
  command.settings.jobs = defaultJobCount();
  // Goes through the table and not the order given. Each callback runs at most once on the real
  // command, with the winning text, which has already been read without an error.
  for (std::size_t i = 0; i < std::size(kRunOptions); ++i) {
    if (chosen.run[i] != nullptr) kRunOptions[i].apply(chosen.run[i]->text, command);
  }

  // Usage errors come before refusals: an option that does not belong to the format is reported as
  // such, even if its value is also out of range.
  if (auto error = misplacedOutputOption(chosen, command.output)) return usageError(*error);
  if (auto problem = imageSettingProblem(chosen, command.output)) return refusal(*problem);
  // The body is checked with its final values, after derivation, so a given length can be refused
  // for what it does to another value.
  if (auto problem = findBodyProblem(command.parameters)) {
    return refusal(problemLine(*problem, chosen, command.parameters));
  }
  // If the pin question is still to be asked, the count here is only the built-in one, and
  // complaining about it would blame the user for a value not yet given.
  if (!command.settings.askPins) {
    if (auto problem = findPinCountProblem(command.parameters)) {
      return refusal(problemLine(*problem, chosen, command.parameters));
    }
  }
  return command;
}

bool showText(Console& console, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), console.out);
  // The result of fwrite is not looked at: text may still sit in the buffer, so only the flush and
  // the stream's error mark tell whether all of it went out.
  if (std::fflush(console.out) != 0 || std::ferror(console.out)) {
    // Taken before reportError makes calls of its own. EIO stands in when no error number was set,
    // so the message does not say that all went well.
    const int error = errno != 0 ? errno : EIO;
    reportError(console, "cannot write standard output: %s", std::strerror(error));
    return false;
  }
  return true;
}

void reportUsageError(Console& console, std::string_view line) {
  // The line is passed as an argument and not as the format, so a percent sign in it is printed as
  // it is. A string_view need not end in a zero, hence the explicit length.
  reportError(console, "%.*s", static_cast<int>(line.size()), line.data());
  std::fprintf(console.err, "Try '%s --help' for more information.\n", kProgramName);
  std::fflush(console.err);
}

bool enterDirectory(Console& console, const std::string& directory) {
  // No -C was given: the run stays in the folder it was started in.
  if (directory.empty()) return true;
  // Changes the folder for the whole process, so relative names used after this call start there.
  // The config file is read earlier, during the parse, and its path is taken from the starting
  // folder.
  if (::chdir(directory.c_str()) != 0) {
    // Saved first, because building the quoted name may change errno before strerror reads it.
    const int error = errno;
    reportError(console, "cannot change to folder %s: %s", inQuotes(directory).c_str(),
                std::strerror(error));
    return false;
  }
  return true;
}

}  // namespace tarvolk
