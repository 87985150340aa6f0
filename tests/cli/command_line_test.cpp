// The command line read from argv: CLI11's errors reworded to name the option or argument
// at fault, help and version over everything else, and a program started without argv.
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <cstring>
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

TEST(ParseCommandLine, AMalformedCommandLineIsAUsageErrorNamingTheOption) {
  const CommandKind usage = CommandKind::usageError;
  const std::string intRange = "out of range: an integer from -2147483648 to 2147483647";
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
      {{"--pictures", "-99999999999"}, usage, "--pictures -99999999999: " + intRange},
      {{"--yaw", "+-5"}, usage, "--yaw +-5: not a number"},
      {{"--yaw", "+ 5"}, usage, "--yaw + 5: not a number"},
      {{"--pins", "+-4"}, usage, "--pins +-4: not an integer"},
      {{"--pins", "+ 4"}, usage, "--pins + 4: not an integer"},
      {{"--directory="}, usage, "--directory: missing value DIR"},
      {{"--directory", ""}, usage, "--directory : an empty folder name"},
      {{"--preset", "running"}, usage, "--preset running: no such preset (there is: walking)"},
      // A control character in a value stays visible and keeps the line one line.
      {{"--yaw", "3\n0"}, usage, "--yaw 3\\n0: not a number"},
      {{"--bad\x01"}, usage, "unknown option '--bad\\x01'"},
      // Even a value that a later one overrides must be readable.
      {{"--yaw", "x", "--yaw", "3"}, usage, "--yaw x: not a number"},
      // The server's option is read before the rows; a parse of them never runs it.
      {{"--serve", "8080"}, usage, "--serve: takes no other option"},
  });
}

// An option followed by another option has no value: it does not take the other one's name
// as its value. A value that names no option is a value, a negative number included.
TEST(ParseCommandLine, AnOptionFollowedByAnotherOneIsMissingItsValue) {
  const CommandKind usage = CommandKind::usageError;
  expectParseErrors({
      {{"--pictures", "--pins", "16"}, usage, "--pictures: missing value N"},
      {{"--pictures", "--pins=16"}, usage, "--pictures: missing value N"},
      {{"--yaw", "--help"}, usage, "--yaw: missing value DEGREES"},
      {{"--config", "-h"}, usage, "--config: missing value FILE"},
      {{"-C", "-j", "2"}, usage, "--directory: missing value DIR"},
      {{"-o", "-C", "out", "--format", "gif"}, usage, "--output: missing value FILE"},
      {{"--pins", "8", "--format", "--size", "100"}, usage, "--format: missing value FORMAT"},
      // The first misread argument decides, and an unknown option before it.
      {{"--yaw", "--pitch", "--pins"}, usage, "--yaw: missing value DEGREES"},
      {{"--frobnicate", "--yaw", "--pitch"}, usage, "unknown option '--frobnicate'"},
      // A value written with "=" is the value, whatever it looks like.
      {{"--yaw=--pins"}, usage, "--yaw --pins: not a number"},
      {{"-C", "out", "--config=--help"},
       CommandKind::refused,
       "cannot read config file '--help': " + std::string(std::strerror(ENOENT))},
  });
  const struct {
    std::vector<std::string> args;
    double yaw;
  } values[] = {
      {{"--yaw", "-5"}, -5.0},
      {{"--yaw", "-5", "--pins", "8"}, -5.0},
      {{"--yaw=-5", "--yaw", "-7"}, -7.0},
  };
  for (const auto& c : values) {
    const CommandLine command = parseArgs(c.args);
    ASSERT_EQ(command.kind, CommandKind::run) << joinedArgs(c.args) << ": " << command.text;
    EXPECT_EQ(command.parameters.viewYawDeg, c.yaw) << joinedArgs(c.args);
  }
  // A file or folder name that starts with a dash but names no option.
  const CommandLine named = parseArgs({"-C", "-my-out", "--format", "svg", "-o", "-x.svg"});
  ASSERT_EQ(named.kind, CommandKind::run) << named.text;
  EXPECT_EQ(named.directory, "-my-out");
  EXPECT_EQ(named.output.name, "-x.svg");
}

TEST(ParseCommandLine, AProgramStartedWithoutItsNameHasNoOptions) {
  const char* const argv[] = {nullptr};
  const CommandLine command = parseCommandLine(0, argv);
  EXPECT_EQ(command.kind, CommandKind::run);
  expectParameters(command.parameters, describedDefaults(), "argc 0");
  EXPECT_TRUE(command.settings.askPictures);
  EXPECT_TRUE(command.settings.askPins);
}

// Help and version win over the values, which they do not read, but not over a command line
// that does not read: an unknown option, an argument, a missing value or a flag given a
// value are usage errors whatever else is given.
TEST(ParseCommandLine, HelpAndVersionAreNoExcuseForAMalformedCommandLine) {
  const CommandKind usage = CommandKind::usageError;
  expectParseErrors({
      {{"--bogus", "--help"}, usage, "unknown option '--bogus'"},
      {{"--help", "--bogus"}, usage, "unknown option '--bogus'"},
      {{"-h", "TEST01.DAT"},
       usage,
       "unexpected argument 'TEST01.DAT' (the program takes options only)"},
      {{"--version", "--bogus"}, usage, "unknown option '--bogus'"},
      {{"--bogus", "--version"}, usage, "unknown option '--bogus'"},
      {{"--version", "--yaw"}, usage, "--yaw: missing value DEGREES"},
      {{"--help=1"}, usage, "--help: takes no value, given '1'"},
      {{"--help="}, usage, "--help: takes no value, given ''"},
      {{"--help=true"}, usage, "--help: takes no value, given 'true'"},
      {{"-h=1"}, usage, "--help: takes no value, given '1'"},
      {{"--version=1"}, usage, "--version: takes no value, given '1'"},
      {{"--pins", "8", "--version=yes"}, usage, "--version: takes no value, given 'yes'"},
  });
}

TEST(ParseCommandLine, HelpAndVersionWinOverEverythingElse) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"--yaw", "30x", "--help"}, {"--help", "--config", "missing.cfg"}}) {
    const CommandLine command = parseArgs(args);
    EXPECT_EQ(command.kind, CommandKind::showText) << joinedArgs(args);
    EXPECT_EQ(command.text.rfind("Usage: tarvolk [OPTIONS]\n", 0), 0u) << joinedArgs(args);
  }
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version"},
                                             {"--pins", "15", "--version"},
                                             {"--version", "--help"},
                                             {"-h", "--version"}}) {
    const CommandLine command = parseArgs(args);
    EXPECT_EQ(command.kind, CommandKind::showText) << joinedArgs(args);
    EXPECT_EQ(command.text, "tarvolk 1.0\n") << joinedArgs(args);
  }
}

}  // namespace
}  // namespace tarvolk
