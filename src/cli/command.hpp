// The outcome of reading the command line: one plain record that says what the program is to
// do. It is made from the options, a preset and a config file (settings.hpp) and read from
// argv (command_line.hpp); main picks the exit status from its kind.
#pragma once

#include <string>

#include "core/model.hpp"
#include "run/driver.hpp"
#include "run/output_choice.hpp"

namespace tarvolk {

// What the command line asks for.
enum class CommandKind {
  run,         // a run over parameters and settings, in directory
  showText,    // text is to be printed on standard output, and the program ends successfully
  usageError,  // the command line is wrong: text is the error line (exit status 2)
  refused,     // a value cannot be drawn, or the config file cannot be read: text is the error
               // line (exit status 1)
  serve,       // the preview server is to run: text is --serve's [ADDRESS:]PORT as given,
               // which the serve layer reads
};

struct CommandLine {
  CommandKind kind = CommandKind::run;
  // showText: the whole text, ending in a line end. usageError, refused: the one error line,
  // without "tarvolk: " and without a line end. serve: the address.
  std::string text;
  // initParameters' values, then the preset's, the config file's and the options' values in
  // that order, each later one overriding the earlier; a derived value that none of them
  // sets follows its source as initParameters derives it. Checked: for a run,
  // findBodyProblem finds nothing, nor findPinCountProblem when --pins is given.
  ModelParameters parameters{};
  // The questions that --pictures and --pins answered are not asked; jobs is --jobs or
  // defaultJobCount(); hiddenLines is --hidden-lines, for every format.
  RunSettings settings{};
  std::string directory;  // -C: the folder to change to before the run; empty: stay
  // --format, -o, --size, --line-width, --color, --background, --fill, --matte, --delay,
  // --fps, --quality: what the run writes. Checked: the image settings are valid, and each
  // option is given only for the formats its row takes (formats.hpp): -o for an animation
  // or per-frame format, --size, --line-width and the colours for a picture format,
  // --matte for a format that takes a matte, --delay and --fps for an animation format
  // and not both, --quality for an encoded format.
  OutputChoice output{};
};

}  // namespace tarvolk
