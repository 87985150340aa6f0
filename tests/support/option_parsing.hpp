// The command line read as the program reads it, with config files held in memory, and the
// checks that a list of command lines fails as it must.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cli/command_line.hpp"

namespace tarvolk::test_support {

// The built-in parameters as the program's description gives them, each derived value by
// its own rule (body width row spacing - 0.3, wave length 1.2 x body length, ...).
ModelParameters describedDefaults();

// Checks every field of actual against expected, so that a value set in the wrong place
// shows by name; doubles are compared exactly. Each check carries context.
void expectParameters(const ModelParameters& actual, const ModelParameters& expected,
                      const std::string& context);

// Config files by path: the reader finds these and nothing else (ENOENT).
using ConfigFiles = std::map<std::string, std::string>;

// parseCommandLine over "tarvolk" followed by args, reading config files from files.
CommandLine parseArgs(const std::vector<std::string>& args, const ConfigFiles& files = {});

// The arguments as one would type them, separated by spaces: the context of a check.
std::string joinedArgs(const std::vector<std::string>& args);

// A command line that is not run, with the kind it must be read as and exactly its text.
struct ParseErrorCase {
  std::vector<std::string> args;
  CommandKind kind;
  std::string text;
};

// Reads each case's command line with files and checks its kind and text, each check with
// the arguments as context.
void expectParseErrors(const std::vector<ParseErrorCase>& cases, const ConfigFiles& files = {});

}  // namespace tarvolk::test_support
