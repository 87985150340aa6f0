// Every option of the program as one row: its names, its value, its help words, the values
// it can take and what it sets. The parameter options come from the parameter rows of the
// core layer (core/parameters.hpp); the run options are the rows of option_rows.cpp. The
// command line (command_line.hpp), the config file and the layering (settings.hpp) and the
// help text (help_text.hpp) all read these rows, so a run option is added with one row there.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "core/parameters.hpp"

namespace tarvolk {

enum class OptionGroup {
  general,  // help and version: the help's "Options"
  model,    // a model parameter: "Model"
  run,      // how the run goes and what it writes: "Run"
};

enum class OptionAction {
  help,        // print the help and end
  version,     // print the version and end
  parameter,   // set the model parameter `parameter`
  run,         // `apply` the value to the command
  preset,      // start from the named preset
  config,      // read settings from the named file
  completion,  // print the completion script of the named shell and end
  serve,       // run the preview server on the address instead: the only option then given
};

// How the preview page's slider offers an option's numbers: from min to max in steps of
// step, the values min + k x step. Any value can still be typed; the slider only spans the
// values worth trying. All zero: none given, the page takes the row's range or one from the
// unit.
struct SliderHint {
  double min = 0;
  double max = 0;
  double step = 0;
};

// Reads an option's value into the command; returns why the text does not read (a usage
// error), or nothing.
// An integer beyond an int reads as the int nearest to it (parseSaturatedInt), so that the
// option's own range refuses it as a number that cannot be used, not as malformed text.
using ApplyOption = std::optional<std::string> (*)(const std::string& text, CommandLine& command);
// The number an option has set in the command, for its range check and its default.
using OptionNumber = double (*)(const CommandLine& command);

struct OptionRow {
  const char* name;                 // the long option without dashes, also its config name
  const char* shortName = nullptr;  // one letter, or nullptr
  // The value's name in the help text; nullptr: a flag, whose apply gets an empty text for
  // each occurrence (a config file line gives its value's text). "FILE" and "DIR" also make
  // the shell completion offer file and folder names.
  const char* valueName = nullptr;
  // The usage error of the option written without its value (argument_reader.hpp); nullptr:
  // "--NAME: missing value VALUE".
  const char* missingValue = nullptr;
  // What the option does, for the help text. "{min}", "{max}" and "{default}" stand for the
  // row's numbers below and for number(CommandLine{}); "{formats}" and "{other formats}"
  // for the names of the formats that take the option and of those that do not, and the
  // other words about the formats (see rowText) for what the format table says.
  const char* help = "";
  std::span<const std::string_view> choices = {};  // the only values it takes; empty: any
  OptionGroup group = OptionGroup::run;
  OptionAction action = OptionAction::run;
  ParameterId parameter = ParameterId::frameCount;  // action parameter: what it sets
  ApplyOption apply = nullptr;                      // action run
  OptionNumber number = nullptr;                    // the number it sets, or nullptr
  double min = 0.0;
  double max = 0.0;
  // The refusal of a number outside min..max (placeholders as in help); nullptr: the range
  // is only shown, not checked.
  const char* rangeRefusal = nullptr;
  // Whether a number above max is taken all the same (max is only shown): --jobs runs at most
  // max threads, however many are asked for.
  bool openAbove = false;
  // Whether the default is the machine's (--jobs: its hardware threads) rather than the
  // number of the built-in command: the help's "{default}" is then left as it is.
  bool machineDefault = false;
  // The formats that take the option (nullptr: all); the usage error of an option given with
  // another format names them (formatNamesTaking).
  bool (*takesFormat)(OutputFormat) = nullptr;
  // Whether a config file may give the option (a parameter, a run option or the preset):
  // a config file carries a look, the model and picture settings, the counts and the jobs,
  // but not where the run writes or how it speaks (-o, -C and the like), which a file
  // shared between runs must not decide. A line naming an option without it is a usage
  // error. Off unless a row says so, so that a new option stays on the command line until
  // it is meant for a file too.
  bool inConfig = false;
  // The preview page's slider for the option's numbers (SliderHint).
  SliderHint slider = {};
  // Whether the option shapes only the command line and its console (where the run writes,
  // how it speaks, its threads), not the bytes of what it writes: a preview draws without it.
  bool commandLineOnly = false;  // Whether every occurrence of the option applies, in the order of
                                 // the layers and as given,
  // instead of the last one alone (--animate).
  bool repeats = false;
};

// Every option, in the order of the help text: help, version and completion, the model
// parameters in the order of their rows, the answers to the questions, the run options,
// preset, config.
std::span<const OptionRow> optionRows();

// The row of the option named name (without dashes), or nullptr.
const OptionRow* findOptionRow(std::string_view name);

// Whether the option's value is a file name or a folder name, as completion offers them:
// the value names FILE and DIR.
bool takesFileName(const OptionRow& row);
bool takesFolderName(const OptionRow& row);

// The position of a row in optionRows(). Precondition: row is one of them.
std::size_t optionIndex(const OptionRow& row);

// The row of the option that sets the parameter (see optionRowOf), or nullptr.
const OptionRow* optionRowOfParameter(ParameterId id);

// A named set of option values, below the config file and the options.
struct PresetValue {
  const char* option;
  const char* text;
};
struct Preset {
  const char* name;
  const char* help;
  std::span<const PresetValue> values;
};

// Every preset, in the order of --preset's choices.
std::span<const Preset> presets();

// The preset named name, or nullptr.
const Preset* findPreset(std::string_view name);

// text with the row's numbers in place of "{min}", "{max}" and "{default}" (the number of
// the built-in command, number(CommandLine{})), and kBuiltInPinCount in place of "{pins}",
// and kMaxAnimationKeys in place of "{keys}",
// each number as numberText writes it, and the colour names (colourNames) in place of
// "{colours}". A placeholder the row has no number for stays.
std::string rowText(const OptionRow& row, std::string_view text);

// The long and short names of a row as the help shows them: "-j,--jobs", "--yaw".
std::string optionNames(const OptionRow& row);

}  // namespace tarvolk
