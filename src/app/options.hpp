// The command line: GNU-style options for every built-in parameter, the two answers, a
// preset look, a config file and the folder of the run, read into one plain record that
// says what the program is to do. Nothing here writes to a console or changes a folder: the
// caller reports and acts on the record, and main picks the exit status from its kind.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/driver.hpp"
#include "app/output_choice.hpp"
#include "core/model.hpp"

namespace tarvolk {

// What the command line asks for.
enum class CommandKind {
  run,         // a run over parameters and settings, in directory
  showText,    // text is to be printed on standard output, and the program ends successfully
  usageError,  // the command line is wrong: text is the error line (exit status 2)
  refused,     // a value cannot be drawn, or the config file cannot be read: text is the error
               // line (exit status 1)
};

// The outcome of reading the command line.
struct CommandLine {
  CommandKind kind = CommandKind::run;
  // showText: the whole text, ending in a line end. usageError, refused: the one error line,
  // without "tarvolk: " and without a line end.
  std::string text;
  // initParameters' values, then the preset's, the config file's and the options' values in
  // that order, each later one overriding the earlier; a derived value that none of them
  // sets follows its source as initParameters derives it. Checked: for a run,
  // findBodyProblem finds nothing, nor findPinCountProblem when --pins is given.
  ModelParameters parameters{};
  // The questions that --pictures and --pins answered are not asked; jobs is --jobs or
  // defaultJobCount().
  RunSettings settings{};
  std::string directory;  // -C: the folder to change to before the run; empty: stay
  // --format, -o, --size, --line-width, --delay: what the run writes. Checked: the image
  // settings are valid, and -o is given only for an animation, --size and --line-width only
  // for pictures, --delay only for an animation.
  OutputChoice output{};
};

// The threads a run computes its frames with unless --jobs says otherwise: the hardware
// threads, or 1 where their number is not known.
int defaultJobCount();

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

// Reads the options in argv[1..argc-1]; a --config file is read through readFile.
// --help and --version win over everything else that can be read; otherwise the first
// usage error, the first problem of a config file, and then the first value that cannot be
// drawn (naming its option, e.g. "--spine-density 3: gives 45 spine points, ...") decide
// the kind.
CommandLine parseCommandLine(int argc, const char* const* argv,
                             const FileReader& readFile = readConfigFile);

// Prints a showText command's text on out; false (after reporting) when out fails.
bool showText(Console& console, std::string_view text);

// Reports a usage error: its line, then a line that points to --help.
void reportUsageError(Console& console, std::string_view line);

// Makes directory the working directory; nothing to do when it is empty. Reports the
// failure and returns false when the folder cannot be entered.
bool enterDirectory(Console& console, const std::string& directory);

}  // namespace tarvolk
