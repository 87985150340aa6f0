// The command line read from argv: CLI11's errors reworded to name the option or argument
// at fault, help and version over everything else, and a program started without argv.
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/option_parsing.hpp"

namespace tarvolk {
namespace {

using test_support::describedDefaults;
using test_support::expectParameters;
using test_support::expectParseErrors;
using test_support::joinedArgs;
using test_support::parseArgs;

// Each row holds the arguments, the kind expected and the message expected. The message gives the
// option's long name even when the short one was typed, so -C is reported as --directory, and it
// repeats the value as given: " 30" leaves two spaces after --yaw, and "2 " leaves one before the
// colon.
TEST(ParseCommandLine, AMalformedCommandLineIsAUsageErrorNamingTheOption) {
  const CommandKind usage = CommandKind::usageError;
  // The bounds of a 32-bit int, shared by the two rows whose values are well-formed integers that
  // do not fit: 2147483648 is one above the upper bound, and -99999999999 lies below the lower
  // one.
  const std::string intRange = "out of range: an integer from -2147483648 to 2147483647";
  // Near pairs get different messages. "1e999" is written as a number but exceeds the largest
  // double, about 1.8e308, so it is out of range, not "not a number"; "1e3" is a number but no
  // spelling of an integer. "--directory=" has no value at all, while "--directory" followed by an
  // empty argument has one, which is then refused as a folder name.
  expectParseErrors({
      {{"--frobnicate"}, usage, "unknown option '--frobnicate'"},
      {{"--frobnicate=3"}, usage, "unknown option '--frobnicate=3'"},
      {{"-x"}, usage, "unknown option '-x'"},
      {{"TEST01.DAT"}, usage, "unexpected argument 'TEST01.DAT' (the program takes options only)"},
      {{"--yaw", "30", "--", "x"},
       usage,
       "unexpected argument 'x' (the program takes options only)"},
      {{"--yaw"}, usage, "--yaw: missing value DEGREES"},
      {{"--pins"}, usage, "--pins: missing value N"},
      {{"-C"}, usage, "--directory: missing value DIR"},
      {{"--yaw", "30x"}, usage, "--yaw 30x: not a number"},
      {{"--yaw="}, usage, "--yaw: missing value DEGREES"},
      {{"--yaw", " 30"}, usage, "--yaw  30: not a number"},
      {{"--yaw", "0x10"}, usage, "--yaw 0x10: not a number"},
      {{"--body-length", "1e999"}, usage, "--body-length 1e999: out of the range of a double"},
      {{"--pictures", "1e3"}, usage, "--pictures 1e3: not an integer"},
      {{"--pins", "8.0"}, usage, "--pins 8.0: not an integer"},
      {{"--pins", "0x10"}, usage, "--pins 0x10: not an integer"},
      {{"--pins", "++8"}, usage, "--pins ++8: not an integer"},
      {{"--spine-density", "2 "}, usage, "--spine-density 2 : not an integer"},
      {{"--pictures", "2147483648"}, usage, "--pictures 2147483648: " + intRange},
      {{"--pins", "-99999999999"}, usage, "--pins -99999999999: " + intRange},
      {{"--directory="}, usage, "--directory: missing value DIR"},
      {{"--directory", ""}, usage, "--directory : an empty folder name"},
      {{"--preset", "running"}, usage, "--preset running: no such preset (there is: walking)"},
      // A control character in a value stays visible and keeps the line one line.
      {{"--yaw", "3\n0"}, usage, "--yaw 3\\n0: not a number"},
      {{"--bad\x01"}, usage, "unknown option '--bad\\x01'"},
      // Even a value that a later one overrides must be readable.
      {{"--yaw", "x", "--yaw", "3"}, usage, "--yaw x: not a number"},
  });
}

TEST(ParseCommandLine, AProgramStartedWithoutItsNameHasNoOptions) {
  // With argc 0 the array holds only its terminating null, so a parser that skipped a program name
  // without looking at argc would step past the end.
  const char* const argv[] = {nullptr};
  const CommandLine command = parseCommandLine(0, argv);
  EXPECT_EQ(command.kind, CommandKind::run);
  expectParameters(command.parameters, describedDefaults(), "argc 0");
  // Neither --pictures nor --pins was given, so both questions stay switched on.
  EXPECT_TRUE(command.settings.askPictures);
  EXPECT_TRUE(command.settings.askPins);
}

TEST(ParseCommandLine, HelpAndVersionWinOverEverythingElse) {
  // "30x" alone is a usage error in the table above; beside --help it must not be reported.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"--yaw", "30x", "--help"}, {"--help", "--config", "missing.cfg"}}) {
    const CommandLine command = parseArgs(args);
    EXPECT_EQ(command.kind, CommandKind::showText) << joinedArgs(args);
    // rfind with position 0 can match only at the very start, so a result of 0 means the text
    // begins with the usage line; the rest of the help is left unchecked.
    EXPECT_EQ(command.text.rfind("Usage: tarvolk [OPTIONS]\n", 0), 0u) << joinedArgs(args);
  }
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version"}, {"--pins", "15", "--version"}}) {
    const CommandLine command = parseArgs(args);
    EXPECT_EQ(command.kind, CommandKind::showText) << joinedArgs(args);
    // Unlike the help, the version text is compared whole, its newline included.
    EXPECT_EQ(command.text, "tarvolk 1.0\n") << joinedArgs(args);
  }
}

}  // namespace
}  // namespace tarvolk
