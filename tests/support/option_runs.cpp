/*
 * Runs the tarvolk executable on an input that fails every read, and compares a refused run's
 * status and both output streams with exact text.
 */
#include "support/option_runs.hpp"

#include <gtest/gtest.h>

namespace tarvolk::test_support {

ProgramResult runWithoutInput(const TempDir& dir, const std::vector<std::string>& args) {
  ProgramOptions options;
  options.workDir = dir.path();
  options.unreadableInput = true;
  options.args = args;
  return runTarvolk(options);
}

void expectRefusal(const ProgramResult& result, int status, const std::string& line,
                   const std::string& context) {
  EXPECT_EQ(result.exitCode, status) << context;
  // Only status 2 brings the hint, so a refusal with status 1 must end after its own line.
  const std::string hint = status == kUsageStatus ? kUsageHint : "";
  EXPECT_EQ(result.err, "tarvolk: " + line + "\n" + hint) << context;
  EXPECT_EQ(result.out, "") << context;
}

}  // namespace tarvolk::test_support
