// The command line read into a CommandLine record: options to model values (derived values
// included), presets and config files in their order of precedence, and usage errors.
// The refusals and the runs of the real executable are in options_program_test.cpp.
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "output/frame_store.hpp"
#include "support/option_parsing.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::ConfigFiles;
using test_support::expectParseErrors;
using test_support::joinedArgs;
using test_support::parseArgs;

// The built-in parameters as the program's description gives them, each derived value by
// its own rule.
ModelParameters describedDefaults() {
  ModelParameters p{};
  p.frameCount = 10;
  p.pinCount = 16;
  p.bodyLength = 10.0;
  p.rowSpacing = 3.0;
  // Written as the subtraction and not as 2.7, because expectParameters compares doubles exactly
  // and a rounded literal may differ from the computed value in its last bit.
  p.bodyWidth = 3.0 - 0.3;
  p.bodyThickness = 1.0;
  p.pinTipLength = 1.0;
  p.pinPointLength = 1.0 + 0.2;
  p.pinWidth = 0.6;
  p.pinStandoff = 0.2;
  p.pinShoulderHeight = 0.5;
  p.pinTipWidth = 0.25;
  p.waveAmplitude = 0.0;
  // 1.2 x the body length of 10. The picture size below is 1.25 x 10 = 12.5, and each view offset
  // is half of that, 6.25.
  p.waveLength = 12.0;
  p.phaseOffsetDeg = 80.0;
  p.viewYawDeg = 90.0;
  p.viewPitchDeg = 0.0;
  p.pictureSize = 12.5;
  p.viewOffsetX = 6.25;
  p.viewOffsetY = 6.25;
  p.viewOffsetZ = 6.25;
  p.spineDensity = 2;
  // (16 x 0.5 + 1) x (2 + 2) = 9 x 4 = 36, from the built-in 16 pins and the density of 2.
  p.spinePointCount = 36;
  return p;
}

// Every field, so that a value set in the wrong place shows by name. Doubles are compared
// exactly: each expected value is the one double operation of its derivation.
void expectParameters(const ModelParameters& actual, const ModelParameters& expected,
                      const std::string& context) {
// The macro prints the field's name with the context, so a failure tells which value of which
// command line is wrong. The list is kept by hand: a field added to ModelParameters is not
// compared until it has a line here.
#define TARVOLK_EXPECT_FIELD(f) EXPECT_EQ(actual.f, expected.f) << context << ": " #f
  TARVOLK_EXPECT_FIELD(frameCount);
  TARVOLK_EXPECT_FIELD(pinCount);
  TARVOLK_EXPECT_FIELD(bodyLength);
  TARVOLK_EXPECT_FIELD(rowSpacing);
  TARVOLK_EXPECT_FIELD(bodyWidth);
  TARVOLK_EXPECT_FIELD(bodyThickness);
  TARVOLK_EXPECT_FIELD(pinTipLength);
  TARVOLK_EXPECT_FIELD(pinPointLength);
  TARVOLK_EXPECT_FIELD(pinWidth);
  TARVOLK_EXPECT_FIELD(pinStandoff);
  TARVOLK_EXPECT_FIELD(pinShoulderHeight);
  TARVOLK_EXPECT_FIELD(pinTipWidth);
  TARVOLK_EXPECT_FIELD(waveAmplitude);
  TARVOLK_EXPECT_FIELD(waveLength);
  TARVOLK_EXPECT_FIELD(phaseOffsetDeg);
  TARVOLK_EXPECT_FIELD(viewYawDeg);
  TARVOLK_EXPECT_FIELD(viewPitchDeg);
  TARVOLK_EXPECT_FIELD(pictureSize);
  TARVOLK_EXPECT_FIELD(viewOffsetX);
  TARVOLK_EXPECT_FIELD(viewOffsetY);
  TARVOLK_EXPECT_FIELD(viewOffsetZ);
  TARVOLK_EXPECT_FIELD(spineDensity);
  TARVOLK_EXPECT_FIELD(spinePointCount);
#undef TARVOLK_EXPECT_FIELD
}

// One command line and what parsing must make of it. The constructor's defaults stand for a
// command that gives neither count nor a folder, so most cases need only the arguments and the
// change, and a case that gives a count has to spell out both flags.
struct ValueCase {
  ValueCase(std::vector<std::string> a, std::function<void(ModelParameters&)> c,
            bool pictures = true, bool pins = true, std::string dir = "")
      : args(std::move(a)),
        change(std::move(c)),
        askPictures(pictures),
        askPins(pins),
        directory(std::move(dir)) {}

  std::vector<std::string> args;
  std::function<void(ModelParameters&)> change;  // from describedDefaults()
  // True while the run still has to ask for the number of pictures; a case that gives it, as an
  // option or in a config file, expects false. askPins does the same for the pins.
  bool askPictures;
  bool askPins;
  std::string directory;
};

// Parses each case and compares the whole parameter set, so a case also shows that no listed field
// moved without being named in its change. A command that does not parse ends the list, as
// ASSERT_EQ returns from this function; a wrong field is only recorded and the next case still
// runs.
void expectValueCases(const std::vector<ValueCase>& cases, const ConfigFiles& files = {}) {
  for (const ValueCase& c : cases) {
    const std::string context = "'" + joinedArgs(c.args) + "'";
    const CommandLine command = parseArgs(c.args, files);
    ASSERT_EQ(command.kind, CommandKind::run) << context << ": " << command.text;
    // Built anew for each case, because change edits it in place and would otherwise carry over
    // into the next one.
    ModelParameters expected = describedDefaults();
    c.change(expected);
    expectParameters(command.parameters, expected, context);
    EXPECT_EQ(command.settings.askPictures, c.askPictures) << context;
    EXPECT_EQ(command.settings.askPins, c.askPins) << context;
    EXPECT_EQ(command.directory, c.directory) << context;
  }
}

TEST(ParseCommandLine, EveryParameterOptionSetsItsField) {
  // The first case, without arguments, fixes the defaults themselves. Most others change one
  // field; row spacing, pin tip length, picture size and spine density also move the values
  // derived from them. The body length, which moves five others, has its cases in the next test.
  const std::vector<ValueCase> cases = {
      {{}, [](ModelParameters&) {}},
      {{"--row-spacing", "4"},
       [](ModelParameters& p) {
         p.rowSpacing = 4;
         p.bodyWidth = 4.0 - 0.3;
       }},
      {{"--body-width", "2"}, [](ModelParameters& p) { p.bodyWidth = 2; }},
      {{"--body-thickness", "0.7"}, [](ModelParameters& p) { p.bodyThickness = 0.7; }},
      {{"--pin-tip-length", "2"},
       [](ModelParameters& p) {
         p.pinTipLength = 2;
         p.pinPointLength = 2.0 + 0.2;
       }},
      {{"--pin-point-length", "1.5"}, [](ModelParameters& p) { p.pinPointLength = 1.5; }},
      {{"--pin-width", "0.4"}, [](ModelParameters& p) { p.pinWidth = 0.4; }},
      {{"--pin-standoff", "0.3"}, [](ModelParameters& p) { p.pinStandoff = 0.3; }},
      {{"--pin-shoulder-height", "0.25"}, [](ModelParameters& p) { p.pinShoulderHeight = 0.25; }},
      {{"--pin-tip-width", "0.1"}, [](ModelParameters& p) { p.pinTipWidth = 0.1; }},
      {{"--wave-amplitude", "1.5"}, [](ModelParameters& p) { p.waveAmplitude = 1.5; }},
      {{"--wave-amplitude", "-1"}, [](ModelParameters& p) { p.waveAmplitude = -1; }},
      {{"--wave-length", "9"}, [](ModelParameters& p) { p.waveLength = 9; }},
      {{"--phase-offset", "0"}, [](ModelParameters& p) { p.phaseOffsetDeg = 0; }},
      {{"--yaw", "45"}, [](ModelParameters& p) { p.viewYawDeg = 45; }},
      {{"--pitch", "15"}, [](ModelParameters& p) { p.viewPitchDeg = 15; }},
      {{"--picture-size", "20"},
       [](ModelParameters& p) {
         p.pictureSize = 20;
         // The offsets follow the picture size given here, 0.5 x 20 = 10, and not the built-in
         // 12.5.
         p.viewOffsetX = p.viewOffsetY = p.viewOffsetZ = 0.5 * 20;
       }},
      {{"--view-offset-x", "1"}, [](ModelParameters& p) { p.viewOffsetX = 1; }},
      {{"--view-offset-y", "-2"}, [](ModelParameters& p) { p.viewOffsetY = -2; }},
      {{"--view-offset-z", "3"}, [](ModelParameters& p) { p.viewOffsetZ = 3; }},
      {{"--spine-density", "6"},
       [](ModelParameters& p) {
         p.spineDensity = 6;
         p.spinePointCount = 72;  // (16 x 0.5 + 1) x (6 + 2)
       }},
      {{"--spine-density", "0"},
       [](ModelParameters& p) {
         p.spineDensity = 0;
         // (16 x 0.5 + 1) x (0 + 2) = 18: a density of 0 is a value like any other and still
         // leaves two points in the second factor.
         p.spinePointCount = 18;
       }},
  };
  expectValueCases(cases);
}

TEST(ParseCommandLine, DerivedValuesFollowTheirSourceUnlessGiven) {
  const std::vector<ValueCase> cases = {
      // A body length of 14: wave length 16.8, picture size 17.5, view offsets 8.75.
      {{"--body-length", "14"},
       [](ModelParameters& p) {
         p.bodyLength = 14;
         p.waveLength = 1.2 * 14;
         // The derivation has two steps that must run in this order: the picture size is 1.25 x 14
         // = 17.5, and only then are the offsets 0.5 x 17.5 = 8.75. Taken from the old picture
         // size they would stay at 6.25.
         p.pictureSize = 17.5;
         p.viewOffsetX = p.viewOffsetY = p.viewOffsetZ = 8.75;
       }},
      {{"--body-length", "14", "--wave-length", "5"},
       [](ModelParameters& p) {
         p.bodyLength = 14;
         // Giving the wave length stops only its own derivation, which would have made it 16.8;
         // the picture size and the offsets still follow the body length.
         p.waveLength = 5;
         p.pictureSize = 17.5;
         p.viewOffsetX = p.viewOffsetY = p.viewOffsetZ = 8.75;
       }},
      // A given value is not derived again, whichever option comes first.
      {{"--picture-size", "20", "--body-length", "14"},
       [](ModelParameters& p) {
         p.bodyLength = 14;
         p.waveLength = 1.2 * 14;
         p.pictureSize = 20;
         // Half of the given 20, so a given value still serves as the source of what depends on
         // it. The 17.5 that a body length of 14 would give plays no part.
         p.viewOffsetX = p.viewOffsetY = p.viewOffsetZ = 10;
       }},
      {{"--view-offset-y", "1", "--body-length", "14"},
       [](ModelParameters& p) {
         p.bodyLength = 14;
         p.waveLength = 1.2 * 14;
         p.pictureSize = 17.5;
         p.viewOffsetX = p.viewOffsetZ = 8.75;
         // The three offsets are held back one by one: giving y leaves x and z to follow the
         // picture size.
         p.viewOffsetY = 1;
       }},
      {{"--body-width", "2", "--row-spacing", "4"},
       [](ModelParameters& p) {
         p.rowSpacing = 4;
         // Without the given width, the row spacing of 4 would have made this 3.7.
         p.bodyWidth = 2;
       }},
      {{"--pin-point-length", "1", "--pin-tip-length", "2"},
       [](ModelParameters& p) {
         p.pinTipLength = 2;
         p.pinPointLength = 1;
       }},
      // The spine point count follows the density, never the pin count.
      {{"--pins", "24", "--spine-density", "4"},
       [](ModelParameters& p) {
         p.pinCount = 24;
         p.spineDensity = 4;
         // With the 24 pins in place of the built-in 16 the formula would give (24 x 0.5 + 1) x 6
         // = 78, so this number tells the two apart.
         p.spinePointCount = 54;  // (16 x 0.5 + 1) x (4 + 2)
       },
       true,
       false},
  };
  expectValueCases(cases);
}

TEST(ParseCommandLine, AnswersAndFolderSetTheRun) {
  // Parsing asks only for an integer, so 0 and -3 pass through unchanged as counts. In the case
  // with 24 pictures and 16 pins the change leaves the pin count alone because 16 is also the
  // default, yet askPins is false: what counts is that the option was given, not that its value
  // differs.
  const std::vector<ValueCase> cases = {
      {{"--pictures", "7"}, [](ModelParameters& p) { p.frameCount = 7; }, false, true},
      {{"--pictures", "0"}, [](ModelParameters& p) { p.frameCount = 0; }, false, true},
      {{"--pictures", "-3"}, [](ModelParameters& p) { p.frameCount = -3; }, false, true},
      {{"--pins", "8"}, [](ModelParameters& p) { p.pinCount = 8; }, true, false},
      {{"--pins", "0"}, [](ModelParameters& p) { p.pinCount = 0; }, true, false},
      {{"--pictures=24", "--pins=16"}, [](ModelParameters& p) { p.frameCount = 24; }, false, false},
      {{"-C", "out"}, [](ModelParameters&) {}, true, true, "out"},
      {{"-Cout"}, [](ModelParameters&) {}, true, true, "out"},
      {{"--directory=a b/c"}, [](ModelParameters&) {}, true, true, "a b/c"},
  };
  expectValueCases(cases);
}

TEST(ParseCommandLine, ValuesReadTheGnuWays) {
  // A negative number after a blank is the option's value and not an option of its own. Doubles
  // may carry a plus sign, an exponent or a bare leading point, and integers a plus sign;
  // hexadecimal is refused, as the usage error test shows.
  const std::vector<ValueCase> cases = {
      {{"--yaw=-30"}, [](ModelParameters& p) { p.viewYawDeg = -30; }},
      {{"--yaw", "-30"}, [](ModelParameters& p) { p.viewYawDeg = -30; }},
      {{"--yaw", "+30"}, [](ModelParameters& p) { p.viewYawDeg = 30; }},
      {{"--yaw", "1e1"}, [](ModelParameters& p) { p.viewYawDeg = 10; }},
      {{"--yaw", ".5"}, [](ModelParameters& p) { p.viewYawDeg = 0.5; }},
      {{"--pins", "+8"}, [](ModelParameters& p) { p.pinCount = 8; }, true, false},
      // The last of several occurrences wins.
      {{"--yaw", "10", "--yaw", "20"}, [](ModelParameters& p) { p.viewYawDeg = 20; }},
      {{"--pictures", "3", "--pictures", "5"},
       [](ModelParameters& p) { p.frameCount = 5; },
       false,
       true},
  };
  expectValueCases(cases);
}

// What the preset changes in the defaults. The other parameters keep their built-in values, and
// cases that override the preset call this first and then set their own.
void walking(ModelParameters& p) {
  p.waveAmplitude = 1;
  p.viewYawDeg = 30;
  p.viewPitchDeg = 25;
}

TEST(ParseCommandLine, OptionsOverrideThePresetInAnyOrder) {
  // A preset is a layer below the options wherever it stands, so a later --preset does not undo an
  // earlier --yaw. The last case gives a wave amplitude of 0, which is also the built-in value: it
  // must still replace the preset's 1, so a given value cannot be recognized by its differing from
  // the default.
  const std::vector<ValueCase> cases = {
      {{"--preset", "walking"}, walking},
      {{"--preset=walking"}, walking},
      {{"--yaw", "10", "--preset", "walking"},
       [](ModelParameters& p) {
         walking(p);
         p.viewYawDeg = 10;
       }},
      {{"--preset", "walking", "--yaw", "10"},
       [](ModelParameters& p) {
         walking(p);
         p.viewYawDeg = 10;
       }},
      {{"--wave-amplitude", "0", "--preset", "walking", "--pitch", "5"},
       [](ModelParameters& p) {
         walking(p);
         p.waveAmplitude = 0;
         p.viewPitchDeg = 5;
       }},
  };
  expectValueCases(cases);
}

TEST(ParseCommandLine, TheConfigFileLiesBetweenPresetAndOptions) {
  // File names with their contents, handed to the parser in place of files on disk. look.cfg
  // gathers the forms a line may take: a comment of its own, an empty line, a comment after the
  // value, a carriage return before the line end, blanks or a tab around the setting, and an
  // equals sign with or without blanks.
  const ConfigFiles files = {
      {"look.cfg",
       "# a look of my own\n"
       "\n"
       "yaw = 10   # degrees\r\n"
       "  pitch=5\t\n"
       "body-length = 14\n"
       "pictures = 3\n"},
      {"walk.cfg", "preset = walking\nyaw = 40\n"},
      {"waves.cfg", "wave-length = 5\n"},
      {"run.cfg", "pins = 8\ndirectory = out\n"},
      {"twice.cfg", "yaw = 1\nyaw = 2\n"},
      {"empty.cfg", ""},
      {"no-line-end.cfg", "yaw = 7"},
  };
  // The effect of look.cfg. Its body length sets off the same derivations as the option would, and
  // its picture count answers the question, so the cases that use it expect askPictures to be
  // false.
  auto look = [](ModelParameters& p) {
    p.viewYawDeg = 10;
    p.viewPitchDeg = 5;
    p.bodyLength = 14;
    p.waveLength = 1.2 * 14;
    p.pictureSize = 17.5;
    p.viewOffsetX = p.viewOffsetY = p.viewOffsetZ = 8.75;
    p.frameCount = 3;
  };
  const std::vector<ValueCase> cases = {
      {{"--config", "look.cfg"}, look, false, true},
      {{"--yaw", "20", "--config", "look.cfg"},
       [&](ModelParameters& p) {
         look(p);
         p.viewYawDeg = 20;
       },
       false,
       true},
      // The config file's values override the preset, wherever the preset was chosen.
      {{"--preset", "walking", "--config", "look.cfg"},
       [&](ModelParameters& p) {
         // The calls repeat the order of precedence: look replaces the preset's yaw of 30 and
         // pitch of 25 by 10 and 5, while the preset's wave amplitude of 1 remains because the
         // file does not name it.
         walking(p);
         look(p);
       },
       false,
       true},
      {{"--config", "walk.cfg"},
       [](ModelParameters& p) {
         // A file may choose the preset itself. Its own yaw of 40 still lies above the preset's
         // 30.
         walking(p);
         p.viewYawDeg = 40;
       }},
      {{"--config", "walk.cfg", "--yaw", "50"},
       [](ModelParameters& p) {
         walking(p);
         p.viewYawDeg = 50;
       }},
      // A value given in the file is not derived again from an option's source.
      {{"--config", "waves.cfg", "--body-length", "14"},
       [](ModelParameters& p) {
         p.bodyLength = 14;
         p.waveLength = 5;
         p.pictureSize = 17.5;
         p.viewOffsetX = p.viewOffsetY = p.viewOffsetZ = 8.75;
       }},
      {{"--config", "run.cfg"}, [](ModelParameters& p) { p.pinCount = 8; }, true, false, "out"},
      {{"--config", "run.cfg", "-C", "elsewhere"},
       [](ModelParameters& p) { p.pinCount = 8; },
       true,
       false,
       "elsewhere"},
      {{"--config", "twice.cfg"}, [](ModelParameters& p) { p.viewYawDeg = 2; }},
      {{"--config", "empty.cfg"}, [](ModelParameters&) {}},
      {{"--config", "no-line-end.cfg"}, [](ModelParameters& p) { p.viewYawDeg = 7; }},
  };
  expectValueCases(cases, files);
}

TEST(ParseCommandLine, AMalformedCommandLineIsAUsageErrorNamingTheOption) {
  const CommandKind usage = CommandKind::usageError;
  // The limits are those of a 32-bit int. The two cases that expect this text are one past the
  // upper limit, 2147483648, and a number far below the lower one.
  const std::string intRange = "out of range: an integer from -2147483648 to 2147483647";
  // The message names the long option even when the short one was typed, so -C is reported as
  // --directory. An empty value attached with an equals sign counts as missing, while an empty
  // argument of its own is taken as the value: for --directory that gives a different message, the
  // one about an empty folder name.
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

TEST(ParseCommandLine, AConfigFileProblemNamesTheFileAndLine) {
  const ConfigFiles files = {
      {"unknown.cfg", "# fine\nyaw = 3\nwobble = 2\n"},
      {"dashes.cfg", "--yaw = 3\n"},
      {"malformed.cfg", "\n\npitch = 25deg\n"},
      {"no-equals.cfg", "yaw 30\n"},
      {"nested.cfg", "config = other.cfg\n"},
      {"preset.cfg", "preset = running\n"},
      {"pins.cfg", "pins = 1e3\n"},
      {"help.cfg", "help = 1\n"},
  };
  const CommandKind usage = CommandKind::usageError;
  const std::string names = " (the names are the long options without their dashes)";
  // Inside a file the message gives the setting without dashes, as it is written there, with the
  // file and line in front. A file that cannot be read is a different kind of failure, refused and
  // not a usage error. Its reason comes from strerror because the wording belongs to the
  // platform's C library.
  expectParseErrors(
      {
          {{"--config", "unknown.cfg"}, usage, "unknown.cfg:3: unknown setting 'wobble'" + names},
          {{"--config", "dashes.cfg"}, usage, "dashes.cfg:1: unknown setting '--yaw'" + names},
          {{"--config", "help.cfg"}, usage, "help.cfg:1: unknown setting 'help'" + names},
          {{"--config", "malformed.cfg"}, usage, "malformed.cfg:3: pitch 25deg: not a number"},
          {{"--config", "no-equals.cfg"},
           usage,
           "no-equals.cfg:1: expected 'name = value', not 'yaw 30'"},
          {{"--config", "nested.cfg"}, usage, "nested.cfg:1: a config file cannot name another"},
          {{"--config", "preset.cfg"},
           usage,
           "preset.cfg:1: preset running: no such preset (there is: walking)"},
          {{"--config", "pins.cfg"}, usage, "pins.cfg:1: pins 1e3: not an integer"},
          // A preset that the command line's overrides must still exist.
          {{"--config", "preset.cfg", "--preset", "walking"},
           usage,
           "preset.cfg:1: preset running: no such preset (there is: walking)"},
          {{"--preset", "running", "--preset", "walking"},
           usage,
           "--preset running: no such preset (there is: walking)"},
          // The option wins over the file, yet the file must still read.
          {{"--config", "malformed.cfg", "--pitch", "3"},
           usage,
           "malformed.cfg:3: pitch 25deg: not a number"},
          {{"--config", "missing.cfg"},
           CommandKind::refused,
           "cannot read config file 'missing.cfg': " + std::string(std::strerror(ENOENT))},
      },
      files);
}

TEST(ParseCommandLine, AProgramStartedWithoutItsNameHasNoOptions) {
  // argc is 0 and the array holds nothing but its closing null, so a parser that skipped a program
  // name and read argv[1] would run past the end.
  const char* const argv[] = {nullptr};
  const CommandLine command = parseCommandLine(0, argv);
  EXPECT_EQ(command.kind, CommandKind::run);
  expectParameters(command.parameters, describedDefaults(), "argc 0");
  EXPECT_TRUE(command.settings.askPictures);
  EXPECT_TRUE(command.settings.askPins);
}

TEST(ParseCommandLine, HelpAndVersionWinOverEverythingElse) {
  // Each of the other arguments here would fail on its own: 30x is not a number and missing.cfg
  // does not exist. The request for help must therefore be recognized before any such error is
  // returned, even when it comes last.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"--yaw", "30x", "--help"}, {"--help", "--config", "missing.cfg"}}) {
    const CommandLine command = parseArgs(args);
    EXPECT_EQ(command.kind, CommandKind::showText) << joinedArgs(args);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the usage line.
    EXPECT_EQ(command.text.rfind("Usage: tarvolk [OPTIONS]\n", 0), 0u) << joinedArgs(args);
  }
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version"}, {"--pins", "15", "--version"}}) {
    const CommandLine command = parseArgs(args);
    EXPECT_EQ(command.kind, CommandKind::showText) << joinedArgs(args);
    EXPECT_EQ(command.text, "tarvolk 1.0\n") << joinedArgs(args);
  }
}

// The text of each option in the help, from its line up to the next option's, with its
// wrapped lines joined again.
std::string helpOf(const std::string& help, const std::string& option) {
  // The line break and the two blanks tie the match to the start of an entry, and the blank at the
  // end keeps a longer name from matching: --pin would not find --pins. An option with a short
  // name has to be asked for as the help prints it, such as -j,--jobs.
  const std::size_t at = help.find("\n  " + option + " ");
  if (at == std::string::npos) return "";
  // The search starts past the entry's own line break, which would otherwise match again at once.
  // With a match at 100 and the next at 180, the text is the 79 characters from 101 to 179; the
  // last entry runs to the end of the help.
  const std::size_t end = help.find("\n  -", at + 1);
  std::string text =
      help.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  // Each pass turns one line break and the indent after it into a single blank, so a phrase that
  // was wrapped can be found whole. Every replacement removes a line break, so the loop ends. If
  // only blanks follow, the count reaches past the end and replace stops at the end of the text.
  for (std::size_t line = text.find("\n "); line != std::string::npos; line = text.find("\n ")) {
    text.replace(line, text.find_first_not_of(' ', line + 1) - line, " ");
  }
  return text;
}

TEST(ParseCommandLine, HelpNamesEveryOptionWithItsDefaultAndUnit) {
  const std::string help = parseArgs({"--help"}).text;
  struct Entry {
    const char* option;
    const char* valueName;
    const char* defaultText;
  };
  // Derived defaults must show both the number and its rule, such as 12.5 = 1.25 x 10 for the
  // picture size, because the number alone holds only while the source keeps its default.
  const Entry entries[] = {
      {"--body-length", "LENGTH", "Default 10"},
      {"--row-spacing", "LENGTH", "Default 3"},
      {"--body-width", "LENGTH", "Default 2.7 = row spacing - 0.3"},
      {"--body-thickness", "LENGTH", "Default 1"},
      {"--pin-tip-length", "LENGTH", "Default 1"},
      {"--pin-point-length", "LENGTH", "Default 1.2 = pin tip length + 0.2"},
      {"--pin-width", "LENGTH", "Default 0.6"},
      {"--pin-standoff", "LENGTH", "Default 0.2"},
      {"--pin-shoulder-height", "LENGTH", "Default 0.5"},
      {"--pin-tip-width", "LENGTH", "Default 0.25"},
      {"--wave-amplitude", "LENGTH", "Default 0"},
      {"--wave-length", "LENGTH", "Default 12 = 1.2 x body length"},
      {"--phase-offset", "DEGREES", "Default 80"},
      {"--yaw", "DEGREES", "Default 90"},
      {"--pitch", "DEGREES", "Default 0"},
      {"--picture-size", "LENGTH", "Default 12.5 = 1.25 x body length"},
      {"--view-offset-x", "LENGTH", "Default 6.25 = 0.5 x picture size"},
      {"--view-offset-y", "LENGTH", "Default 6.25 = 0.5 x picture size"},
      {"--view-offset-z", "LENGTH", "Default 6.25 = 0.5 x picture size"},
      {"--spine-density", "N", "Default 2"},
  };
  for (const Entry& e : entries) {
    const std::string text = helpOf(help, e.option);
    ASSERT_FALSE(text.empty()) << e.option << " is not in the help:\n" << help;
    // Found at position 0, so the entry has to open with the option and its value name, and not
    // merely mention them.
    EXPECT_EQ(text.find(std::string("  ") + e.option + " " + e.valueName), 0u) << text;
    EXPECT_NE(text.find(e.defaultText), std::string::npos) << text;
  }
  for (const char* option : {"--pictures N", "--pins N", "-C,--directory DIR", "--preset NAME",
                             "--config FILE", "-h,--help", "--version"}) {
    EXPECT_NE(help.find("\n  " + std::string(option)), std::string::npos) << option;
  }
  // What the model can draw, as the model check decides it for the built-in body.
  EXPECT_NE(helpOf(help, "--spine-density").find("drawable: 0 2 4 6 8 10 12 14 16 18 20 22 24."),
            std::string::npos)
      << helpOf(help, "--spine-density");
  EXPECT_NE(helpOf(help, "--pins").find("at most 32 with the built-in body"), std::string::npos)
      << helpOf(help, "--pins");
  EXPECT_NE(help.find("units"), std::string::npos);
  EXPECT_NE(help.find("degrees"), std::string::npos);
  // Every line fits a terminal of 80 columns.
  for (std::size_t start = 0; start < help.size();) {
    const std::size_t end = help.find('\n', start);
    // This must be an assertion: without a last line break end would be npos, end + 1 would wrap
    // to 0, and the loop would start over for ever.
    ASSERT_NE(end, std::string::npos) << "the help does not end with a line end";
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    start = end + 1;
  }
}

// A run after the options: with both answers given, standard input is never read.
TEST(ParseCommandLine, GivenAnswersAreNotAskedAndNothingIsRead) {
  const std::string banner = "  This is TARVOLK Version 1.0 by Emblor \n\n";
  const std::string picturesPrompt = "  number of pictures (for animated gifs)>";
  const std::string pinsPrompt = "  pinnumber    (must be a multiple of 4)>";
  // input is what standard input holds and unread what must be left of it after the run, which
  // shows how far the program read.
  struct Case {
    std::vector<std::string> args;
    const char* input;
    std::string out;
    const char* unread;
    int frames;
    int pins;
  };
  const std::string twoFiles = "  file:  TEST01.DAT\n  file:  TEST02.DAT\n";
  // Where both counts are given, the input holds other numbers, 5 and 6, so reading them by
  // mistake would show in the counts and in what is left. An answer is read up to its last digit,
  // so its line end stays: after the 8 of the second case, the line end and the 6 remain. Where
  // both are asked, the second read passes over the line end that the first one left.
  const Case cases[] = {
      {{"--pictures", "2", "--pins", "8"}, "5\n6\n", banner + twoFiles, "5\n6\n", 2, 8},
      {{"--pictures", "2"}, "8\n6\n", banner + pinsPrompt + twoFiles, "\n6\n", 2, 8},
      {{"--pins", "8"}, "2\n6\n", banner + picturesPrompt + twoFiles, "\n6\n", 2, 8},
      {{}, "2\n8\n", banner + picturesPrompt + pinsPrompt + twoFiles, "\n", 2, 8},
  };
  for (const Case& c : cases) {
    const std::string context = "'" + joinedArgs(c.args) + "'";
    const CommandLine command = parseArgs(c.args);
    ASSERT_EQ(command.kind, CommandKind::run) << context;
    test_support::TempConsole console(c.input);
    auto model = std::make_unique<Model>();
    // Assigning through the base class copies the parsed parameters alone; the rest of the model
    // stays as make_unique value-initialized it.
    static_cast<ModelParameters&>(*model) = command.parameters;
    test_support::TempDir dir;
    // Declared after dir because locals end in reverse order: the change of working directory has
    // to end before the temporary folder does. The program's files have relative names, so without
    // it they would land wherever the tests were started.
    test_support::ScopedChdir inDir(dir.path());
    DirectoryStore store;
    EXPECT_TRUE(runProgram(*model, console.console, store, command.settings)) << context;
    EXPECT_EQ(console.out(), c.out) << context;
    EXPECT_EQ(console.err(), "") << context;
    EXPECT_EQ(console.unread(), c.unread) << context;
    // The counts must reach the model by either way, copied from the options before the run or
    // read from the input during it.
    EXPECT_EQ(model->frameCount, c.frames) << context;
    EXPECT_EQ(model->pinCount, c.pins) << context;
  }
}

// --jobs takes a positive integer, from the command line or a config file, the last one
// winning; without it a run uses the hardware threads.
TEST(ParseCommandLine, JobsIsAPositiveIntegerAndDefaultsToTheHardwareThreads) {
  const unsigned hardware = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the number cannot be found out. A run needs at least one
  // job, so 1 stands in.
  const int defaultJobs = hardware == 0 ? 1 : static_cast<int>(hardware);
  const ConfigFiles files = {{"jobs.cfg", "jobs = 3\n"}};
  // The value is kept as given: 1000 stays 1000 here although the help says that at most 64 run,
  // so the limit is not applied while parsing.
  const struct {
    std::vector<std::string> args;
    int jobs;
  } accepted[] = {
      {{}, defaultJobs},
      {{"--pictures", "4"}, defaultJobs},
      {{"--jobs", "1"}, 1},
      {{"-j", "8"}, 8},
      {{"-j2"}, 2},
      {{"--jobs=15"}, 15},
      {{"--jobs", "+4"}, 4},
      {{"--jobs", "1000"}, 1000},
      {{"--jobs", "2", "--jobs", "5"}, 5},
      {{"--config", "jobs.cfg"}, 3},
      {{"--config", "jobs.cfg", "-j", "1"}, 1},
  };
  for (const auto& c : accepted) {
    const CommandLine command = parseArgs(c.args, files);
    EXPECT_EQ(command.kind, CommandKind::run) << joinedArgs(c.args) << ": " << command.text;
    EXPECT_EQ(command.settings.jobs, c.jobs) << joinedArgs(c.args);
  }
  EXPECT_EQ(defaultJobCount(), defaultJobs);

  // A value has to be an integer in range first and positive second, so 1.5 gets the message about
  // integers and -2 the one about positive numbers. The last case shows that an overridden value
  // is still checked: the 4 does not rescue the 0 before it.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } refused[] = {
      {{"--jobs", "0"}, "--jobs 0: not a positive integer"},
      {{"-j", "-2"}, "--jobs -2: not a positive integer"},
      {{"--jobs", "1.5"}, "--jobs 1.5: not an integer"},
      {{"--jobs", "many"}, "--jobs many: not an integer"},
      {{"--jobs", "2147483648"},
       "--jobs 2147483648: out of range: an integer from -2147483648 to 2147483647"},
      {{"--jobs"}, "--jobs: missing value N"},
      {{"--jobs", "0", "--jobs", "4"}, "--jobs 0: not a positive integer"},
  };
  for (const auto& c : refused) {
    const CommandLine command = parseArgs(c.args, files);
    EXPECT_EQ(command.kind, CommandKind::usageError) << joinedArgs(c.args);
    EXPECT_EQ(command.text, c.error) << joinedArgs(c.args);
  }
  const std::string help = parseArgs({"--help"}).text;
  EXPECT_NE(help.find("\n  -j,--jobs N "), std::string::npos) << help;
  EXPECT_NE(helpOf(help, "-j,--jobs").find("Default: the hardware threads"), std::string::npos)
      << helpOf(help, "-j,--jobs");
}

}  // namespace
}  // namespace tarvolk
