// The command line: GNU-style options read from argv with CLI11, one for every option row,
// their occurrences handed to the settings (settings.hpp) to become one checked CommandLine.
// CLI11's own errors are reworded here to name the option or argument at fault. Nothing
// here writes to a console or changes a folder: the caller reports and acts on the record.
#pragma once

#include "app/command.hpp"
#include "app/settings.hpp"

namespace tarvolk {

// Reads the options in argv[1..argc-1]; every --config file is read through readFile.
// A command line that does not read is a usage error whatever else it holds, the first fault
// in the order of the arguments deciding: an unknown option, an argument that is not an
// option, a missing value (an option followed by another one has none: "--pictures --pins
// 16"), a flag given a value ("--help=1"). Then --version, --help and --completion SHELL, in
// that order, print their text without reading the other values (an unknown SHELL is a
// usage error); otherwise what settleCommandLine finds decides the kind. A missing argv
// (argc < 1) reads as no options.
CommandLine parseCommandLine(int argc, const char* const* argv,
                             const FileReader& readFile = readConfigFile);

}  // namespace tarvolk
