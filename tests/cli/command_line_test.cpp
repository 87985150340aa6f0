// The command line read from argv: the usage errors that name the option or argument at
// fault, the spellings of the options and "--", the server's option, help and version over
// everything else, and a program started without argv.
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
      {{"--pictures", "1e3"}, usage, "--pictures 1e3: not an integer"},
      {{"--pins", "8.0"}, usage, "--pins 8.0: not an integer"},
      {{"--pins", "0x10"}, usage, "--pins 0x10: not an integer"},
      {{"--pins", "++8"}, usage, "--pins ++8: not an integer"},
      {{"--spine-density", "2 "}, usage, "--spine-density 2 : not an integer"},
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

// The spellings of the options and of "--", each read as the same option as its long form
// with a value.
TEST(ParseCommandLine, EverySpellingOfAnOptionReadsTheSame) {
  const struct {
    std::vector<std::string> args;
    int jobs;  // 0: the default
    std::string output;
    double yaw;
    bool quiet;
  } cases[] = {
      {{"-j4"}, 4, "", 90, false},
      {{"-j", "4"}, 4, "", 90, false},
      {{"--jobs=4"}, 4, "", 90, false},
      {{"-qj3"}, 3, "", 90, true},
      {{"-qj", "3"}, 3, "", 90, true},
      {{"--output=-", "--format", "svg"}, 0, "-", 90, false},
      {{"-o", "-", "--format", "svg"}, 0, "-", 90, false},
      {{"-o-", "--format", "svg"}, 0, "-", 90, false},
      {{"--yaw", "-5"}, 0, "", -5, false},
      {{"--yaw=-5"}, 0, "", -5, false},
      {{"--yaw", "-.5e1"}, 0, "", -5, false},
      // "--" ends the options, and nothing follows it.
      {{"--"}, 0, "", 90, false},
      {{"--yaw", "30", "-q", "--"}, 0, "", 30, true},
  };
  for (const auto& c : cases) {
    const std::string context = joinedArgs(c.args);
    const CommandLine command = parseArgs(c.args);
    ASSERT_EQ(command.kind, CommandKind::run) << context << ": " << command.text;
    if (c.jobs != 0) {
      EXPECT_EQ(command.settings.jobs, c.jobs) << context;
    }
    EXPECT_EQ(command.output.name, c.output) << context;
    EXPECT_EQ(command.parameters.viewYawDeg, c.yaw) << context;
    EXPECT_EQ(command.settings.quiet, c.quiet) << context;
  }
}

// The edges of reading argv: what follows a short letter, "--" as the end of the options and
// as a value, long names matched whole, and a flag letter given a value in a bundle.
TEST(ParseCommandLine, TheEdgesOfReadingTheArguments) {
  const CommandKind usage = CommandKind::usageError;
  const std::string positional = " (the program takes options only)";
  expectParseErrors({
      // A short option's value is all that follows its letter, "=" included.
      {{"-j=4"}, usage, "--jobs =4: not an integer"},
      {{"-jq"}, usage, "--jobs q: not an integer"},
      // After "--" every argument is positional, an option's name too.
      {{"--", "x"}, usage, "unexpected argument 'x'" + positional},
      {{"--yaw", "30", "--", "--pins", "8"}, usage, "unexpected argument '--pins'" + positional},
      {{"--", "--help"}, usage, "unexpected argument '--help'" + positional},
      {{"--", "--"}, usage, "unexpected argument '--'" + positional},
      // An option written alone takes "--" as its value, as any argument that names no option.
      {{"--yaw", "--"}, usage, "--yaw --: not a number"},
      {{"--yaw", "--bogus"}, usage, "--yaw --bogus: not a number"},
      // No abbreviation of a long name.
      {{"--pict", "3"}, usage, "unknown option '--pict'"},
      {{"--pictures3"}, usage, "unknown option '--pictures3'"},
      // In a bundle of short flags, a letter given a value names its own option.
      {{"-hq=1"}, usage, "--quiet: takes no value, given '1'"},
      {{"-qx"}, usage, "unknown option '-x'"},
      {{"-xq"}, usage, "unknown option '-xq'"},
      {{"-q1"}, usage, "unknown option '-1'"},
      // Repeated options: the last completion shell is printed, every value must read.
      {{"--completion", "bash", "--completion", "fish"},
       usage,
       "--completion fish: not one of bash, zsh"},
      {{"--preset", "bogus", "--preset", "walking"},
       usage,
       "--preset bogus: no such preset (there is: walking)"},
  });
  const CommandLine afterEnd = parseArgs({"-C", "--", "--help"});
  EXPECT_EQ(afterEnd.kind, CommandKind::showText) << "-C takes -- as its folder";
  const CommandLine lastShell = parseArgs({"--completion", "fish", "--completion", "bash"});
  ASSERT_EQ(lastShell.kind, CommandKind::showText) << lastShell.text;
  EXPECT_EQ(lastShell.text.rfind("# bash completion of tarvolk", 0), 0u);
}

// --serve is the server on its address when it is the only option; beside any other option
// it is a usage error, after the command line has read.
TEST(ParseCommandLine, ServeIsTheOnlyOptionOfItsCommandLine) {
  const CommandKind usage = CommandKind::usageError;
  const CommandKind serve = CommandKind::serve;
  const std::string alone = "--serve takes no other options: the page sets them";
  expectParseErrors({
      {{"--serve", "8080"}, serve, "8080"},
      {{"--serve=[::1]:8080"}, serve, "[::1]:8080"},
      // The address is read by the server: whatever it is, it is the value.
      {{"--serve", "-5"}, serve, "-5"},
      {{"--serve", "--"}, serve, "--"},
      {{"--serve", ""}, serve, ""},
      {{"--serve", "80", "--"}, serve, "80"},
      {{"--serve", "8080", "--yaw", "3"}, usage, alone},
      {{"--yaw", "3", "--serve", "8080"}, usage, alone},
      {{"--serve", "8080", "--serve", "8081"}, usage, alone},
      {{"--serve", "8080", "-q"}, usage, alone},
      {{"--help", "--serve", "8080"}, usage, alone},
      {{"--serve", "8080", "--version"}, usage, alone},
      {{"--serve", "8080", "--completion", "bash"}, usage, alone},
      {{"--serve", "8080", "--yaw", "x"}, usage, alone},
      {{"--serve"}, usage, "--serve: needs [ADDRESS:]PORT, e.g. --serve 8080"},
      {{"--serve="}, usage, "--serve: needs [ADDRESS:]PORT, e.g. --serve 8080"},
      {{"--serve", "--yaw", "3"}, usage, "--serve: needs [ADDRESS:]PORT, e.g. --serve 8080"},
      {{"--yaw", "3", "--serve"}, usage, "--serve: needs [ADDRESS:]PORT, e.g. --serve 8080"},
      // A command line that does not read is that usage error, --serve or not.
      {{"--serve", "8080", "--bogus"}, usage, "unknown option '--bogus'"},
      {{"--bogus", "--serve", "8080"}, usage, "unknown option '--bogus'"},
      {{"--serve", "8080", "x"}, usage, "unexpected argument 'x' (the program takes options only)"},
      {{"--", "--serve", "8080"},
       usage,
       "unexpected argument '--serve' (the program takes options only)"},
  });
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
