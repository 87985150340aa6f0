// The settings of a run in their layers: a preset, then a config file, then the options of
// the command line, each later one overriding the earlier. Every value is read and checked
// here, so that what leaves is a checked CommandLine; nothing here knows argv (see
// command_line.hpp) or writes to a console.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace tarvolk {

// One value given for an option, and where it was given.
struct Setting {
  std::string name;    // the option's name without dashes
  std::string text;    // its value as given
  std::string origin;  // "" on the command line, "FILE:LINE" in a config file, "--preset P"
  // A config line whose value a comment took whole ("fill = #d0d0d0"): the text from the
  // '#' on, for the hint to quote it when the empty value does not read; "" otherwise.
  std::string comment = {};
};

// What the command line gave, before any layering.
struct GivenOptions {
  // Every occurrence of a parameter or run option, the options in the order of optionRows()
  // and each option's occurrences in the order given (the last one wins, but each must read).
  std::vector<Setting> settings;
  std::vector<std::string> presets;  // every --preset, in the order given
  std::vector<std::string> configs;  // every --config file, in the order given
};

// The whole text of a file, or the errno value of the failure to read it.
struct FileText {
  std::string text;
  int error = 0;
};
using FileReader = std::function<FileText(const std::string& path)>;

// The largest config file that is read; a longer one fails with EFBIG, which the refusal
// gives as this limit.
inline constexpr std::size_t kMaxConfigFileBytes = 1 << 20;

// Reads a config file from the file system: a regular file (or a pipe) of at most
// kMaxConfigFileBytes. A folder fails with EISDIR.
FileText readConfigFile(const std::string& path);

// The "name = value" lines of a config file's text, each with its origin "PATH:LINE"; a
// UTF-8 byte-order mark at the start, blank lines and everything from "#" on are skipped,
// blanks and tabs around the name and the value and a CR before the line end are not part
// of them; a value in double quotes is taken as it is, "#" included (fill = "#d0d0d0").
// Returns the usage error of the first line, naming it, that is not "name = value" with a
// known setting name (the long options without dashes and "preset"), that names an option
// a config file cannot give ("config", and every row without inConfig, such as "output"
// and "directory"), or whose quoted value is not closed or is followed by more than a
// comment; or nothing.
std::optional<std::string> readConfigLines(const std::string& path, std::string_view text,
                                           std::vector<Setting>& settings);

// The threads a run computes its frames with unless --jobs says otherwise: the hardware
// threads, or 1 where their number is not known.
int defaultJobCount();

// The command the given options make: the config files read through readFile in the order
// given, the preset chosen (the command line's last, else the config files' last; every
// preset named must exist), then the layers preset < config files < command line, a later
// config file overriding an earlier one. A run's values are checked in
// this order, the first failure deciding the kind: the config file cannot be read
// (refused), a config line or a preset is wrong (usage error), a value does not read (usage
// error), an output option is given for a format that does not take it (usage error), a
// picture setting is out of range (refused), the body cannot be drawn, and with --pins the
// pin number cannot be drawn (refused, naming the option at fault and where its value came
// from, e.g. "--body-width -0.1 (row spacing - 0.3, from --row-spacing 0.2): must be above 0").
// A pin number beyond an int is such a pin number, not a malformed value: it is refused as
// the one of its sign and parity that an int holds would be, showing the text as given.
CommandLine settleCommandLine(const GivenOptions& given, const FileReader& readFile);

// The usage error and the refusal of a line, made printable.
CommandLine usageError(std::string_view line);
CommandLine refusal(std::string_view line);

}  // namespace tarvolk
