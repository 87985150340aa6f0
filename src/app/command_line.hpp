// The command line: GNU-style options read from argv with CLI11, one for every option row,
// their occurrences handed to the settings (settings.hpp) to become one checked CommandLine.
// CLI11's own errors are reworded here to name the option or argument at fault. Nothing
// here writes to a console or changes a folder: the caller reports and acts on the record.
#pragma once

#include "app/command.hpp"
#include "app/settings.hpp"

namespace tarvolk {

// Reads the options in argv[1..argc-1]; a --config file is read through readFile.
// --help and --version win over everything else that can be read; otherwise the first
// usage error (an unknown option, an argument that is not an option, a missing value),
// then what settleCommandLine finds, decide the kind. A missing argv (argc < 1) reads as no
// options.
CommandLine parseCommandLine(int argc, const char* const* argv,
                             const FileReader& readFile = readConfigFile);

}  // namespace tarvolk
