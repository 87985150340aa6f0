// The command line: the options read from argv by the reader of the option rows
// (argument_reader.hpp), their occurrences handed to the settings (settings.hpp) to become
// one checked CommandLine. Nothing here writes to a console or changes a folder: the caller
// reports and acts on the record.
#pragma once

#include "cli/command.hpp"
#include "cli/settings.hpp"

namespace tarvolk {

// Reads the options in argv[1..argc-1]; every --config file is read through readFile.
// A command line that does not read is a usage error whatever else it holds, the first fault
// in the order of the arguments deciding: an unknown option, an argument that is not an
// option (every one after "--" included), a missing value (an option followed by another
// one has none: "--pictures --pins 16"), a flag given a value ("--help=1"). Then, in this
// order: --serve is the server on its address when it is the only option given, and a usage
// error beside any other; --version and --help print their text without reading the other
// values; --completion SHELL prints its script (an unknown SHELL is a usage error).
// Otherwise what settleCommandLine finds decides the kind. A missing argv (argc < 1) reads
// as no options.
CommandLine parseCommandLine(int argc, const char* const* argv,
                             const FileReader& readFile = readConfigFile);

}  // namespace tarvolk
