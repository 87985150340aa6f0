// argv read against the option rows (option_rows.hpp): the rows are the parser. Each
// argument is an option of a row, a value of the option before it, "--" or a positional
// argument; the reader says which and nothing more, so that what the options mean stays with
// the settings (settings.hpp) and the command line (command_line.hpp).
//
// The spellings:
//   --name VALUE, --name=VALUE   a row's long name; "--name=" gives no value
//   -x VALUE, -xVALUE            a row's short name; what follows the letter is the value,
//                                "=" included (-j=4 gives "=4")
//   -qh, -qj4                    short flags written together, the last letter may take a value
//   --                           ends the options: every argument after it is positional
// An option written alone takes the next argument as its value, whatever it looks like
// ("--yaw -5", "-o -", "-C --"), unless that argument names another option of the rows
// ("--pictures --pins 16": --pictures is missing its value). A flag takes no value
// ("--help=1", "-q=1"). Long names are matched whole: "--pict" is no abbreviation.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/option_rows.hpp"

namespace tarvolk {

// One option as the command line gave it.
struct OptionOccurrence {
  const OptionRow* row = nullptr;  // one of the rows read against
  std::string text;                // its value; empty for a flag
};

struct ArgumentReading {
  // Every option given, in the order of the arguments, up to the fault if there is one.
  std::vector<OptionOccurrence> occurrences;
  // The usage error of the first argument that does not read, without "tarvolk: ":
  // "unknown option '--frobnicate'", "unexpected argument 'x' (the program takes options
  // only)", "--yaw: missing value DEGREES" (or the row's missingValue), "--help: takes no
  // value, given '1'". Nothing: every argument read.
  std::optional<std::string> fault;
};

// Reads arguments (argv without the program's name) against rows.
ArgumentReading readArguments(std::span<const OptionRow> rows,
                              std::span<const char* const> arguments);

}  // namespace tarvolk
