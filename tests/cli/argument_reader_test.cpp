// The reader of argv over option rows, on a small table of its own: which argument is an
// option, which one its value and which one is positional, the first fault deciding.
#include "cli/argument_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvolk {
namespace {

// Two flags with letters (q, h), a value option with a letter (j), value options without
// one (yaw, pins), and a value option whose missing value has words of its own (serve).
const OptionRow kRows[] = {
    {.name = "quiet", .shortName = "q"},
    {.name = "help", .shortName = "h"},
    {.name = "jobs", .shortName = "j", .valueName = "N"},
    {.name = "yaw", .valueName = "DEGREES"},
    {.name = "pins", .valueName = "N"},
    {.name = "serve", .valueName = "PORT", .missingValue = "--serve: needs PORT"},
};

struct Case {
  std::vector<const char*> args;
  // Each occurrence as "name=text", in the order of the arguments.
  std::vector<std::string> occurrences;
  std::string fault;  // empty: none
};

std::string joined(const std::vector<const char*>& args) {
  std::string text;
  for (const char* arg : args) text += std::string(text.empty() ? "" : " ") + "[" + arg + "]";
  return text;
}

void expectReadings(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::string context = joined(c.args);
    const ArgumentReading reading = readArguments(kRows, c.args);
    std::vector<std::string> occurrences;
    for (const OptionOccurrence& o : reading.occurrences) {
      occurrences.push_back(std::string(o.row->name) + "=" + o.text);
    }
    EXPECT_EQ(occurrences, c.occurrences) << context;
    EXPECT_EQ(reading.fault.value_or(""), c.fault) << context;
  }
}

TEST(ReadArguments, LongAndShortSpellingsGiveTheSameOccurrences) {
  expectReadings({
      {{}, {}, ""},
      {{"--yaw", "30"}, {"yaw=30"}, ""},
      {{"--yaw=30"}, {"yaw=30"}, ""},
      {{"--jobs", "4"}, {"jobs=4"}, ""},
      {{"-j", "4"}, {"jobs=4"}, ""},
      {{"-j4"}, {"jobs=4"}, ""},
      // What follows a short letter is the value, an equals sign included.
      {{"-j=4"}, {"jobs==4"}, ""},
      {{"-q"}, {"quiet="}, ""},
      {{"-qh"}, {"quiet=", "help="}, ""},
      {{"-qj4"}, {"quiet=", "jobs=4"}, ""},
      {{"-qj", "4"}, {"quiet=", "jobs=4"}, ""},
      // Every occurrence is kept, in the order of the arguments.
      {{"-q", "--yaw", "1", "-q", "--yaw=2"}, {"quiet=", "yaw=1", "quiet=", "yaw=2"}, ""},
  });
}

TEST(ReadArguments, AnOptionWrittenAloneTakesTheNextArgumentUnlessItNamesAnOption) {
  expectReadings({
      {{"--yaw", "-5"}, {"yaw=-5"}, ""},
      {{"--yaw=-5"}, {"yaw=-5"}, ""},
      {{"-j", "-5"}, {"jobs=-5"}, ""},
      {{"--yaw", "-"}, {"yaw=-"}, ""},
      {{"--yaw", ""}, {"yaw="}, ""},
      // An unknown option is no option of the rows: it is a value here.
      {{"--yaw", "--bogus"}, {"yaw=--bogus"}, ""},
      {{"--yaw", "-x"}, {"yaw=-x"}, ""},
      // "--" after an option written alone is its value, not the end of the options.
      {{"--yaw", "--"}, {"yaw=--"}, ""},
      {{"--yaw=--pins"}, {"yaw=--pins"}, ""},
      {{"--yaw", "--pins", "8"}, {}, "--yaw: missing value DEGREES"},
      {{"--yaw", "--pins=8"}, {}, "--yaw: missing value DEGREES"},
      {{"--yaw", "-q"}, {}, "--yaw: missing value DEGREES"},
      {{"--yaw", "-jx"}, {}, "--yaw: missing value DEGREES"},
      {{"-q", "-j", "-h"}, {"quiet="}, "--jobs: missing value N"},
      {{"--yaw"}, {}, "--yaw: missing value DEGREES"},
      {{"--yaw="}, {}, "--yaw: missing value DEGREES"},
      {{"-j"}, {}, "--jobs: missing value N"},
      {{"-qj"}, {"quiet="}, "--jobs: missing value N"},
      {{"--serve"}, {}, "--serve: needs PORT"},
      {{"--serve="}, {}, "--serve: needs PORT"},
      {{"--serve", "--pins", "8"}, {}, "--serve: needs PORT"},
  });
}

TEST(ReadArguments, AFlagTakesNoValue) {
  expectReadings({
      {{"--help=1"}, {}, "--help: takes no value, given '1'"},
      {{"--help="}, {}, "--help: takes no value, given ''"},
      {{"-h=1"}, {}, "--help: takes no value, given '1'"},
      {{"-q="}, {}, "--quiet: takes no value, given ''"},
      {{"-qh=yes"}, {"quiet="}, "--help: takes no value, given 'yes'"},
  });
}

TEST(ReadArguments, UnknownOptionsAndPositionalArguments) {
  expectReadings({
      {{"--bogus"}, {}, "unknown option '--bogus'"},
      {{"--bogus=3"}, {}, "unknown option '--bogus=3'"},
      // Long names are matched whole: no abbreviation, no other case.
      {{"--pi", "8"}, {}, "unknown option '--pi'"},
      {{"--YAW", "8"}, {}, "unknown option '--YAW'"},
      {{"---yaw", "8"}, {}, "unknown option '---yaw'"},
      {{"--=3"}, {}, "unknown option '--=3'"},
      {{"-x"}, {}, "unknown option '-x'"},
      {{"-5"}, {}, "unknown option '-5'"},
      {{"-xq"}, {}, "unknown option '-xq'"},
      {{"-qx"}, {"quiet="}, "unknown option '-x'"},
      {{"-q1"}, {"quiet="}, "unknown option '-1'"},
      {{"--bad\x01"}, {}, "unknown option '--bad\\x01'"},
      {{"x"}, {}, "unexpected argument 'x' (the program takes options only)"},
      {{"-"}, {}, "unexpected argument '-' (the program takes options only)"},
      {{""}, {}, "unexpected argument '' (the program takes options only)"},
      // The first argument that does not read decides; what follows is not read.
      {{"-q", "--bogus", "x", "--yaw"}, {"quiet="}, "unknown option '--bogus'"},
      {{"x", "--bogus"}, {}, "unexpected argument 'x' (the program takes options only)"},
      {{"--yaw", "--pins", "--bogus"}, {}, "--yaw: missing value DEGREES"},
  });
}

TEST(ReadArguments, DoubleDashEndsTheOptions) {
  expectReadings({
      {{"--"}, {}, ""},
      {{"-q", "--"}, {"quiet="}, ""},
      {{"--", "x"}, {}, "unexpected argument 'x' (the program takes options only)"},
      {{"-q", "--", "-q"}, {"quiet="}, "unexpected argument '-q' (the program takes options only)"},
      {{"--", "--yaw", "3"}, {}, "unexpected argument '--yaw' (the program takes options only)"},
      {{"--", "--"}, {}, "unexpected argument '--' (the program takes options only)"},
  });
}

}  // namespace
}  // namespace tarvolk
