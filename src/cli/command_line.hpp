// The command line: GNU-style options read from argv with CLI11, one for every option row,
// their occurrences handed to the settings (settings.hpp) to become one checked CommandLine.
// CLI11's own errors are reworded here to name the option or argument at fault. Nothing
// here writes to a console or changes a folder: the caller reports and acts on the record.
#pragma once

#include "cli/command.hpp"
#include "cli/settings.hpp"

namespace tarvolk {

// Reads the options in argv[1..argc-1]; every --config file is read through readFile.
// A command line that does not read is a usage error whatever else it holds, the first fault
// in the order of the arguments deciding: an unknown option, an argument that is not an
// option, a missing value (an option followed by another one has none: "--pictures --pins
// 16"), a flag given a value ("--help=1"). Then, in this order: --version and --help print
// their text without reading the other values; --serve, whose command line main hands to
// the serve layer before it comes here, is a usage error; --completion SHELL prints its
// script (an unknown SHELL is a usage error). Otherwise what settleCommandLine finds
// decides the kind. A missing argv (argc < 1) reads as no options.
CommandLine parseCommandLine(int argc, const char* const* argv,
                             const FileReader& readFile = readConfigFile);

}  // namespace tarvolk
