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

#include "app/command.hpp"

namespace tarvolk {

// One value given for an option, and where it was given.
struct Setting {
  std::string name;    // the option's name without dashes
  std::string text;    // its value as given
  std::string origin;  // "" on the command line, "FILE:LINE" in a config file, "--preset P"
};

// What the command line gave, before any layering.
struct GivenOptions {
  // Every occurrence of a parameter or run option, the options in the order of optionRows()
  // and each option's occurrences in the order given (the last one wins, but each must read).
  std::vector<Setting> settings;
  std::vector<std::string> presets;   // every --preset, in the order given
  std::optional<std::string> config;  // the file of --config (the last one), if given
};

// The whole text of a file, or the errno value of the failure to read it.
struct FileText {
  std::string text;
  int error = 0;
};
using FileReader = std::function<FileText(const std::string& path)>;

// The largest config file that is read; a longer one fails with EFBIG.
inline constexpr std::size_t kMaxConfigFileBytes = 1 << 20;

// Reads a config file from the file system: a regular file (or a pipe) of at most
// kMaxConfigFileBytes. A folder fails with EISDIR.
FileText readConfigFile(const std::string& path);

// The "name = value" lines of a config file's text, each with its origin "PATH:LINE"; blank
// lines and everything from "#" on are skipped. Returns the usage error of the first line
// that is not "name = value" with a known setting name (the long options without dashes and
// "preset"; "config" is refused), naming the line, or nothing.
std::optional<std::string> readConfigLines(const std::string& path, std::string_view text,
                                           std::vector<Setting>& settings);

// The threads a run computes its frames with unless --jobs says otherwise: the hardware
// threads, or 1 where their number is not known.
int defaultJobCount();

// The command the given options make: the config file read through readFile, the preset
// chosen (the command line's last, else the config file's last; every preset named must
// exist), then the layers preset < config < command line. A run's values are checked in
// this order, the first failure deciding the kind: the config file cannot be read
// (refused), a config line or a preset is wrong (usage error), a value does not read (usage
// error), an output option is given for a format that does not take it (usage error), a
// picture setting is out of range (refused), the body cannot be drawn, and with --pins the
// pin number cannot be drawn (refused, naming the option at fault and where its value came
// from, e.g. "--body-width -0.1 (row spacing - 0.3, from --row-spacing 0.2): must be above 0").
CommandLine settleCommandLine(const GivenOptions& given, const FileReader& readFile);

// The usage error and the refusal of a line, made printable.
CommandLine usageError(std::string_view line);
CommandLine refusal(std::string_view line);

}  // namespace tarvolk
