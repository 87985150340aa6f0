// The tarvolk executable run with options and nothing to read, and the check of a run it
// refuses.
#pragma once

#include <string>
#include <vector>

#include "support/run_program.hpp"

namespace tarvolk::test_support {

inline constexpr int kUsageStatus = 2;
inline constexpr int kRefusedStatus = 1;
// The line after a usage error's own line.
inline constexpr const char* kUsageHint = "Try 'tarvolk --help' for more information.\n";

// The program in dir with the arguments, and a standard input that fails every read, so that
// a run that reads nothing shows it.
ProgramResult runWithoutInput(const TempDir& dir, const std::vector<std::string>& args);

// A refused run (one that exited): its status is status, standard error holds exactly
// "tarvolk: " + line and the line end, then the hint after a usage error, and standard
// output holds nothing. Each check carries context.
void expectRefusal(const ProgramResult& result, int status, const std::string& line,
                   const std::string& context);

}  // namespace tarvolk::test_support
