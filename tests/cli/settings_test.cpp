// The settings in their layers, read into a CommandLine record: options to model values
// (derived values included), presets and config files in their order of precedence, the
// output options with their format rules and ranges, the usage errors of values that do not
// read, and the refusal lines that name the option at fault. Most cases go through argv as a
// user types them; the refusals and the runs of the real executable are in
// options_program_test.cpp.
#include "cli/settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "run/frame_pipeline.hpp"

#include "cli/command_line.hpp"
#include "cli/option_rows.hpp"
#include "core/parameters.hpp"
#include "output/colour.hpp"
#include "output/formats.hpp"
#include "output/frame_store.hpp"
#include "support/option_parsing.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::ConfigFiles;
using test_support::describedDefaults;
using test_support::expectParameters;
using test_support::expectParseErrors;
using test_support::joinedArgs;
using test_support::parseArgs;

// Feeds argument lists and named config texts to the option parser and compares the resulting
// CommandLine with what the layers should give. A case that succeeds starts from
// describedDefaults() and changes just the fields its arguments should reach, derived ones
// included, so a value that leaks into another field fails. Cases that fail go through
// expectParseErrors, with the kind of failure and the exact message. Later tests call
// settleCommandLine, readConfigLines and readConfigFile directly, which separates the layering,
// the splitting of lines and the reading from disk.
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
  // Whether the run still has to ask for the number of pictures. It turns false once a count is
  // given, on the command line or in a config file, even a count of 0 or below.
  bool askPictures;
  // The same for the pin number, independent of the pictures: giving one answer leaves the other
  // to be asked.
  bool askPins;
  std::string directory;
};

// Checks each row in full: kind, parameters, both ask flags and directory. The expected parameters
// are built anew for every row, so rows cannot affect one another. A row that does not parse ends
// the helper at once, and the rows after it are not run; other mismatches are reported and the
// loop goes on.
void expectValueCases(const std::vector<ValueCase>& cases, const ConfigFiles& files = {}) {
  for (const ValueCase& c : cases) {
    const std::string context = "'" + joinedArgs(c.args) + "'";
    const CommandLine command = parseArgs(c.args, files);
    ASSERT_EQ(command.kind, CommandKind::run) << context << ": " << command.text;
    ModelParameters expected = describedDefaults();
    c.change(expected);
    expectParameters(command.parameters, expected, context);
    EXPECT_EQ(command.settings.askPictures, c.askPictures) << context;
    EXPECT_EQ(command.settings.askPins, c.askPins) << context;
    EXPECT_EQ(command.directory, c.directory) << context;
  }
}

// Each row gives at most one option. Where that option is the source of derived values, the change
// sets those too, so the rows record which fields hang on which option; all other fields must keep
// their defaults.
TEST(ParseCommandLine, EveryParameterOptionSetsItsField) {
  const std::vector<ValueCase> cases = {
      {{}, [](ModelParameters&) {}},
      {{"--row-spacing", "4"},
       [](ModelParameters& p) {
         p.rowSpacing = 4;
         // The body width follows the row spacing less 0.3: a spacing of 4 gives 3.7. The row
         // after this one sets the width alone and leaves the spacing as it was.
         p.bodyWidth = 4.0 - 0.3;
       }},
      {{"--body-width", "2"}, [](ModelParameters& p) { p.bodyWidth = 2; }},
      {{"--body-thickness", "0.7"}, [](ModelParameters& p) { p.bodyThickness = 0.7; }},
      {{"--pin-tip-length", "2"},
       [](ModelParameters& p) {
         p.pinTipLength = 2;
         // The point length follows the tip length plus 0.2, so a tip of 2 gives 2.2. It does not
         // work backwards: giving the point length leaves the tip alone.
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
         // All three offsets follow half the picture size, here 10. Giving one offset, as in the
         // rows below, changes neither the other two nor the size.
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
         // A density of 0 still gives points: (16 x 0.5 + 1) x (0 + 2) = 9 x 2 = 18. The density
         // adds to the fixed 2 and does not scale the whole count.
         p.spinePointCount = 18;
       }},
  };
  expectValueCases(cases);
}

// Derivation is a chain: the body length sets the wave length and the picture size, and the
// picture size sets the view offsets. A given value cuts the chain at its own field, and what
// hangs below follows the given value. As the order of the options must not matter, values can be
// derived only after all options have been gathered.
TEST(ParseCommandLine, DerivedValuesFollowTheirSourceUnlessGiven) {
  const std::vector<ValueCase> cases = {
      // A body length of 14: wave length 16.8, picture size 17.5, view offsets 8.75.
      {{"--body-length", "14"},
       [](ModelParameters& p) {
         p.bodyLength = 14;
         p.waveLength = 1.2 * 14;
         p.pictureSize = 17.5;
         p.viewOffsetX = p.viewOffsetY = p.viewOffsetZ = 8.75;
       }},
      {{"--body-length", "14", "--wave-length", "5"},
       [](ModelParameters& p) {
         p.bodyLength = 14;
         // The given 5 stands where 1.2 x 14 = 16.8 would have been derived. The picture size and
         // its offsets still follow the body length, as they do not depend on the wave length.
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
         // The offsets follow the given size, 0.5 x 20 = 10, and not the 8.75 that the body length
         // alone would lead to. A derivation that started from the body length directly would fail
         // here.
         p.viewOffsetX = p.viewOffsetY = p.viewOffsetZ = 10;
       }},
      {{"--view-offset-y", "1", "--body-length", "14"},
       [](ModelParameters& p) {
         p.bodyLength = 14;
         p.waveLength = 1.2 * 14;
         p.pictureSize = 17.5;
         p.viewOffsetX = p.viewOffsetZ = 8.75;
         // Being given is tracked for each axis: y keeps its 1 while x and z are still derived
         // from the picture size.
         p.viewOffsetY = 1;
       }},
      {{"--body-width", "2", "--row-spacing", "4"},
       [](ModelParameters& p) {
         p.rowSpacing = 4;
         p.bodyWidth = 2;
       }},
      {{"--pin-point-length", "1", "--pin-tip-length", "2"},
       [](ModelParameters& p) {
         p.pinTipLength = 2;
         // The tip of 2 would derive 2.2. The given 1 is kept although it is shorter than the tip.
         p.pinPointLength = 1;
       }},
      // The spine point count follows the density, never the pin count.
      {{"--pins", "24", "--spine-density", "4"},
       [](ModelParameters& p) {
         // The 16 in the product below is fixed. With 24 pins the result is still 9 x 6 = 54, so
         // changing the pin number must not touch the spine points.
         p.pinCount = 24;
         p.spineDensity = 4;
         p.spinePointCount = 54;  // (16 x 0.5 + 1) x (4 + 2)
       },
       true,
       false},
  };
  expectValueCases(cases);
}

// The two flags at the end of a row are the questions still open, pictures first and pins second.
// Counts such as 0 or -3 pictures and 0 pins are taken as they stand and count as answers. The
// folder changes no parameter, and its short form may be joined to its value.
TEST(ParseCommandLine, AnswersAndFolderSetTheRun) {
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

// A value that starts with a dash is still the value of the option before it, so "--yaw -30" is
// not read as an unknown option. Real numbers may have a plus sign, an exponent or no digit before
// the point. Counts take the plus sign, but an exponent is refused for them, as the config file
// tests show with "pins = 1e3".
TEST(ParseCommandLine, ValuesReadTheGnuWays) {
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

// What the walking preset changes, in the form of a row's change. Rows call it first and then
// overwrite single fields, in the same order in which the layers lie over one another.
void walking(ModelParameters& p) {
  p.waveAmplitude = 1;
  p.viewYawDeg = 30;
  p.viewPitchDeg = 25;
}

// The preset is the lowest layer wherever it stands among the arguments, so the rows give an
// option before it, after it and on both sides. A parser that applied the arguments one by one
// would let a late preset overwrite the yaw of 10 with 30.
TEST(ParseCommandLine, OptionsOverrideThePresetInAnyOrder) {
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
         // Zero is a given value like any other. It replaces the preset's amplitude of 1 and must
         // not be mistaken for an option that was left out.
         p.waveAmplitude = 0;
         p.viewPitchDeg = 5;
       }},
  };
  expectValueCases(cases);
}

TEST(ParseCommandLine, TheConfigFileLiesBetweenPresetAndOptions) {
  // The files look.cfg, crlf.cfg and bom.cfg hold the same four settings in different spellings,
  // so one expected result serves all three. The first of them gathers what a reader must put up
  // with: a comment line, an empty line, a comment after a value, a CR before the line feed, a tab
  // after a value and an equals sign without blanks. In twice.cfg the later line wins, as a
  // repeated option does.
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
      {"run.cfg", "pins = 8\njobs = 2\n"},
      // Line ends of CR LF without a comment to cut the CR off, and a byte-order mark.
      {"crlf.cfg", "yaw = 10\r\npitch = 5\r\nbody-length = 14\r\npictures = 3\r\n"},
      {"bom.cfg", "\xEF\xBB\xBFyaw = 10\npitch = 5\nbody-length = 14\npictures = 3\n"},
      {"twice.cfg", "yaw = 1\nyaw = 2\n"},
      {"empty.cfg", ""},
      {"no-line-end.cfg", "yaw = 7"},
  };
  // What the four settings amount to. The body length of 14 is a source in a config file just as
  // on the command line, so the wave length, the picture size and the offsets move with it.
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
         walking(p);
         // Laid over the preset, the file turns yaw 30 into 10 and pitch 25 into 5. What remains
         // of walking is its amplitude of 1, which the file does not mention.
         look(p);
       },
       false,
       true},
      {{"--config", "walk.cfg"},
       [](ModelParameters& p) {
         walking(p);
         // The file names the preset and a yaw of its own. The preset still goes below the file's
         // settings, so 30 gives way to 40.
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
         // The body length comes from the higher layer, but that makes it no stronger here: the
         // wave length was given somewhere, so it is not derived again. Otherwise it would be
         // 16.8.
         p.waveLength = 5;
         p.pictureSize = 17.5;
         p.viewOffsetX = p.viewOffsetY = p.viewOffsetZ = 8.75;
       }},
      {{"--config", "run.cfg"}, [](ModelParameters& p) { p.pinCount = 8; }, true, false},
      {{"--config", "run.cfg", "-C", "elsewhere"},
       [](ModelParameters& p) { p.pinCount = 8; },
       true,
       false,
       "elsewhere"},
      {{"--config", "twice.cfg"}, [](ModelParameters& p) { p.viewYawDeg = 2; }},
      {{"--config", "empty.cfg"}, [](ModelParameters&) {}},
      {{"--config", "no-line-end.cfg"}, [](ModelParameters& p) { p.viewYawDeg = 7; }},
      {{"--config", "crlf.cfg"}, look, false, true},
      {{"--config", "bom.cfg"}, look, false, true},
      // Config files in the order given, each later one over the earlier ones and the
      // command line over all of them; the preset of any of them below all.
      {{"--config", "look.cfg", "--config", "walk.cfg"},
       [&](ModelParameters& p) {
         walking(p);
         // The preset stands in the second file, yet it lies below both files: the pitch is the 5
         // of look.cfg and not the preset's 25. The yaw is set by both files, and the later one's
         // 40 wins over 10.
         look(p);
         p.viewYawDeg = 40;
       },
       false,
       true},
      {{"--config", "walk.cfg", "--config", "look.cfg"},
       [&](ModelParameters& p) {
         walking(p);
         // With the files swapped the yaw of look.cfg comes last, so it is 10 and no further
         // change is needed.
         look(p);
       },
       false,
       true},
      {{"--yaw", "20", "--config", "walk.cfg", "--config", "look.cfg"},
       [&](ModelParameters& p) {
         walking(p);
         look(p);
         p.viewYawDeg = 20;
       },
       false,
       true},
      {{"--config", "look.cfg", "--config", "look.cfg"}, look, false, true},
  };
  expectValueCases(cases, files);
}

TEST(ParseCommandLine, AConfigFileProblemNamesTheFileAndLine) {
  // Each text has one fault, apart from look.cfg, which is sound. In plus.cfg a blank parts the
  // sign from its digit, which makes the value no number, whereas "+30" is one.
  const ConfigFiles files = {
      {"unknown.cfg", "# fine\nyaw = 3\nwobble = 2\n"},
      {"dashes.cfg", "--yaw = 3\n"},
      {"malformed.cfg", "\n\npitch = 25deg\n"},
      {"no-equals.cfg", "yaw 30\n"},
      {"nested.cfg", "config = other.cfg\n"},
      {"preset.cfg", "preset = running\n"},
      {"pins.cfg", "pins = 1e3\n"},
      {"help.cfg", "help = 1\n"},
      {"output.cfg", "format = gif\noutput = walk.gif\n"},
      {"directory.cfg", "\ndirectory = out\n"},
      // A byte-order mark anywhere but at the start is part of the name.
      {"late-bom.cfg", "yaw = 1\n\xEF\xBB\xBFpitch = 2\n"},
      {"plus.cfg", "yaw = + 5\n"},
      {"look.cfg", "yaw = 30\n"},
  };
  const CommandKind usage = CommandKind::usageError;
  const std::string names = " (the names are the long options without their dashes)";
  // A text that the user wrote wrongly is a usage error; a file that cannot be read is refused,
  // which is a different kind. The reason for the missing file is taken from strerror, as its
  // wording belongs to the platform.
  expectParseErrors(
      {
          {{"--config", "unknown.cfg"}, usage, "unknown.cfg:3: unknown setting 'wobble'" + names},
          {{"--config", "dashes.cfg"}, usage, "dashes.cfg:1: unknown setting '--yaw'" + names},
          {{"--config", "help.cfg"}, usage, "help.cfg:1: unknown setting 'help'" + names},
          {{"--config", "output.cfg"},
           usage,
           "output.cfg:2: 'output' can be given on the command line only, not in a config file"},
          {{"--config", "directory.cfg"},
           usage,
           "directory.cfg:2: 'directory' can be given on the command line only, not in a config "
           "file"},
          {{"--config", "late-bom.cfg"},
           usage,
           "late-bom.cfg:2: unknown setting '\xEF\xBB\xBFpitch'" + names},
          {{"--config", "plus.cfg"}, usage, "plus.cfg:1: yaw + 5: not a number"},
          // Every config file must read, the one a later one overrides too.
          {{"--config", "unknown.cfg", "--config", "look.cfg"},
           usage,
           "unknown.cfg:3: unknown setting 'wobble'" + names},
          {{"--config", "look.cfg", "--config", "missing.cfg"},
           CommandKind::refused,
           "cannot read config file 'missing.cfg': " + std::string(std::strerror(ENOENT))},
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

// A run after the options: with both answers given, standard input is never read.
TEST(ParseCommandLine, GivenAnswersAreNotAskedAndNothingIsRead) {
  // The prompts end without a line feed and the typed answers do not show up in the captured
  // output, so the text that follows stands directly behind a prompt in the expected strings.
  const std::string banner = "  This is TARVOLK Version 1.0 by Emblor \n\n";
  const std::string picturesPrompt = "  number of pictures (for animated gifs)>";
  const std::string pinsPrompt = "  pinnumber    (must be a multiple of 4)>";
  struct Case {
    std::vector<std::string> args;
    const char* input;
    std::string out;
    // What is left of the input after the run. Reading an answer stops behind its digits, so the
    // line feed stays: of "8\n6\n" the answer 8 leaves "\n6\n". With two answers the first line
    // feed is skipped on the way to the second number, and one remains.
    const char* unread;
    int frames;
    int pins;
  };
  // A run of two frames reports one file for each, numbered from 01.
  const std::string twoFiles = "  file:  TEST01.DAT\n  file:  TEST02.DAT\n";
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
    // The run gets the model by reference and stores the typed answers in it. That is why the
    // counts are checked on this object after the run and not on the parsed command, which does
    // not hold the typed ones.
    auto model = std::make_unique<ModelParameters>(command.parameters);
    test_support::TempDir dir;
    // The files of the run have relative names, so the working directory must be the temporary one
    // before the store is used. The directory object is declared first and is therefore destroyed
    // after this one.
    test_support::ScopedChdir inDir(dir.path());
    DirectoryStore store;
    EXPECT_TRUE(runProgram(*model, console.console, store, command.settings)) << context;
    EXPECT_EQ(console.out(), c.out) << context;
    EXPECT_EQ(console.err(), "") << context;
    EXPECT_EQ(console.unread(), c.unread) << context;
    EXPECT_EQ(model->frameCount, c.frames) << context;
    EXPECT_EQ(model->pinCount, c.pins) << context;
  }
}

// --jobs takes a positive integer, from the command line or a config file, the last one
// winning; without it a run uses the hardware threads.
TEST(ParseCommandLine, JobsIsAPositiveIntegerAndDefaultsToTheHardwareThreads) {
  const unsigned hardware = std::thread::hardware_concurrency();
  // The standard lets hardware_concurrency() return 0 when the number is unknown. The default must
  // then be 1, as 0 would fall outside the option's own range.
  const int defaultJobs = hardware == 0 ? 1 : static_cast<int>(hardware);
  const ConfigFiles files = {{"jobs.cfg", "jobs = 3\n"}};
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
    // The number is kept as given, 1000 included; how many threads really run is not settled here.
    EXPECT_EQ(command.settings.jobs, c.jobs) << joinedArgs(c.args);
  }
  EXPECT_EQ(defaultJobCount(), defaultJobs);

  // Texts that are no integer, or no text at all, are usage errors. The last row shows that a
  // later sound value does not excuse an earlier one that cannot be read.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } refused[] = {
      {{"--jobs", "1.5"}, "--jobs 1.5: not an integer"},
      {{"--jobs", "many"}, "--jobs many: not an integer"},
      {{"--jobs"}, "--jobs: missing value N"},
      {{"--jobs", "x", "--jobs", "4"}, "--jobs x: not an integer"},
  };
  for (const auto& c : refused) {
    const CommandLine command = parseArgs(c.args, files);
    EXPECT_EQ(command.kind, CommandKind::usageError) << joinedArgs(c.args);
    EXPECT_EQ(command.text, c.error) << joinedArgs(c.args);
  }
  // A number of threads below 1 reads, and is refused in the option's own range (status 1);
  // one beyond an int is a number of threads like any above the most that run.
  const std::string range = "the threads must be 1 or more (at most " +
                            std::to_string(kMaxFrameWorkers) + " run)";
  // These read as integers, so the question is their range. A number too small is refused, even
  // one below the range of an int, and is shown as it was typed. With "4" and then "0" the last
  // one counts, so the sound 4 does not help.
  const struct {
    std::vector<std::string> args;
    std::string error;  // empty: taken, as the int nearest to it
  } ranged[] = {
      {{"--jobs", "0"}, "--jobs 0: " + range},
      {{"-j", "-2"}, "--jobs -2: " + range},
      {{"--jobs", "-2147483649"}, "--jobs -2147483649: " + range},
      {{"--jobs", "4", "--jobs", "0"}, "--jobs 0: " + range},
      {{"--jobs", "2147483648"}, ""},
      {{"--jobs", "99999999999"}, ""},
  };
  for (const auto& c : ranged) {
    const CommandLine command = parseArgs(c.args, files);
    if (c.error.empty()) {
      EXPECT_EQ(command.kind, CommandKind::run) << joinedArgs(c.args) << ": " << command.text;
      // Both numbers lie above 2147483647. The setting must end up at the top of the int's range
      // instead of wrapping around to a negative number, which the range check would then refuse.
      EXPECT_GE(command.settings.jobs, 2147483646) << joinedArgs(c.args);
    } else {
      EXPECT_EQ(command.kind, CommandKind::refused) << joinedArgs(c.args);
      EXPECT_EQ(command.text, c.error) << joinedArgs(c.args);
    }
  }
}

// Pins the defaults that the rows of the next test repeat wherever their options leave a value
// alone: size 480, line width 1.0 and delay 10. The output name is empty when none is given.
TEST(OutputOptions, WithoutThemTheRunWritesThePlotDataFiles) {
  const CommandLine command = parseArgs({"--pictures", "3"});
  ASSERT_EQ(command.kind, CommandKind::run) << command.text;
  EXPECT_EQ(command.output.format, OutputFormat::dat);
  EXPECT_EQ(command.output.name, "");
  EXPECT_EQ(command.output.image.size, 480);
  EXPECT_EQ(command.output.image.lineWidth, 1.0);
  EXPECT_EQ(command.output.image.delay, 10);
}

// Each row states all of the output settings, so an option that changed a second one would show.
// The rows with 32 and 4096, 0.1 and 16, 1 and 65535 lie on the ends of the ranges, which belong
// to them; the values just beyond are refused in ValuesOutOfRangeAreRefusedByName.
TEST(OutputOptions, SetTheFormatTheFileAndThePictures) {
  struct Case {
    std::vector<std::string> args;
    OutputFormat format;
    std::string name;
    int size;
    double lineWidth;
    int delay;
    // The frame rate and the quality have no default: they are empty unless given, unlike the
    // size, the line width and the delay. This keeps a given quality of 0 apart from no quality at
    // all, and it is why a rate leaves the delay at 10.
    std::optional<double> fps = std::nullopt;
    std::optional<int> quality = std::nullopt;
  };
  const test_support::ConfigFiles files = {
      {"pictures.cfg", "format = svg\nsize = 300\n# a comment\ndelay = 4\n"},
      {"video.cfg", "format = mp4\nfps = 12.5\nquality = 70\n"}};
  // An output name is kept letter for letter, blanks and folders included. An odd size such as 101
  // is kept for mp4 as well and is not rounded at this stage.
  const Case kCases[] = {
      {{"--format", "dat"}, OutputFormat::dat, "", 480, 1.0, 10},
      {{"--format", "gif"}, OutputFormat::gif, "", 480, 1.0, 10},
      {{"--format=png"}, OutputFormat::png, "", 480, 1.0, 10},
      {{"--format", "svg", "-o", "walk.svg"}, OutputFormat::svg, "walk.svg", 480, 1.0, 10},
      {{"--format", "gif", "--output", "out/a b.gif"},
       OutputFormat::gif,
       "out/a b.gif",
       480,
       1.0,
       10},
      {{"--format", "gif", "-oanim.gif"}, OutputFormat::gif, "anim.gif", 480, 1.0, 10},
      {{"--format", "gif", "--size", "200", "--line-width", "2.5", "--delay", "7"},
       OutputFormat::gif,
       "",
       200,
       2.5,
       7},
      {{"--format", "png", "--size", "+32", "--line-width", "0.1"},
       OutputFormat::png,
       "",
       32,
       0.1,
       10},
      {{"--format", "svg", "--size", "4096", "--line-width", "16", "--delay", "65535"},
       OutputFormat::svg,
       "",
       4096,
       16.0,
       65535},
      {{"--format", "gif", "--delay", "1"}, OutputFormat::gif, "", 480, 1.0, 1},
      // The last one given wins.
      {{"--format", "png", "--format", "gif", "--size", "100", "--size", "120"},
       OutputFormat::gif,
       "",
       120,
       1.0,
       10},
      // The config file's values, and the options over them.
      {{"--config", "pictures.cfg"}, OutputFormat::svg, "", 300, 1.0, 4},
      {{"--config", "pictures.cfg", "--format", "gif", "--delay", "9"},
       OutputFormat::gif,
       "",
       300,
       1.0,
       9},
      {{"--format", "webp"}, OutputFormat::webp, "", 480, 1.0, 10},
      {{"--format", "webp", "--quality", "80", "-o", "w.webp", "--delay", "3"},
       OutputFormat::webp,
       "w.webp",
       480,
       1.0,
       3,
       std::nullopt,
       80},
      {{"--format", "mp4", "--fps", "29.97", "--size", "101"},
       OutputFormat::mp4,
       "",
       101,
       1.0,
       10,
       29.97},
      {{"--format", "webm", "--quality", "0", "--fps", "100"},
       OutputFormat::webm,
       "",
       480,
       1.0,
       10,
       100.0,
       0},
      {{"--format", "gif", "--fps", "0.01"}, OutputFormat::gif, "", 480, 1.0, 10, 0.01},
      {{"--config", "video.cfg"}, OutputFormat::mp4, "", 480, 1.0, 10, 12.5, 70},
      {{"--config", "video.cfg", "--quality", "100"},
       OutputFormat::mp4,
       "",
       480,
       1.0,
       10,
       12.5,
       100},
  };
  for (const Case& c : kCases) {
    const std::string context = "'" + test_support::joinedArgs(c.args) + "'";
    const CommandLine command = parseArgs(c.args, files);
    ASSERT_EQ(command.kind, CommandKind::run) << context << ": " << command.text;
    EXPECT_EQ(command.output.format, c.format) << context;
    EXPECT_EQ(command.output.name, c.name) << context;
    EXPECT_EQ(command.output.image.size, c.size) << context;
    // Doubles are compared exactly: the text "0.1" has to read as the same double that the
    // compiler makes of the literal 0.1.
    EXPECT_EQ(command.output.image.lineWidth, c.lineWidth) << context;
    EXPECT_EQ(command.output.image.delay, c.delay) << context;
    // Two optionals are equal when both are empty or both hold the same value, so a rate that
    // appears without having been given fails here.
    EXPECT_EQ(command.output.fps, c.fps) << context;
    EXPECT_EQ(command.output.quality, c.quality) << context;
  }
}

// Three sorts of fault meet here: a value that does not read, an option that the format does not
// take, and options or names that contradict each other. All are usage errors, as the command has
// to be written differently. The messages use the long name even when the short one was typed, so
// "-o walk" is reported as "--output walk".
TEST(OutputOptions, MalformedValuesAndMisplacedOptionsAreUsageErrors) {
  const CommandKind usage = CommandKind::usageError;
  // The file gives a delay but no format. Alone it is misplaced, as the format is then dat.
  // Together with webp it is allowed, but it clashes with a frame rate from the command line.
  const test_support::ConfigFiles files = {{"dat.cfg", "delay = 5\n"}};
  // Without --format the ending of the output name decides: "walk" tells nothing, "walk-%3d.png"
  // tells png and then fails for its pattern, and "walk.dat" is refused because dat takes no
  // output name. With --format the ending must agree, so "walk.svg" for a gif is an error and does
  // not change the format.
  expectParseErrors(
      {
          {{"--format", "jpg"},
           usage,
           "--format jpg: not one of dat, gif, png, svg, webp, mp4, webm, glb"},
          {{"--format", "GIF"},
           usage,
           "--format GIF: not one of dat, gif, png, svg, webp, mp4, webm, glb"},
          {{"--format", ""}, usage, "--format : not one of dat, gif, png, svg, webp, mp4, webm, glb"},
          {{"--format"}, usage, "--format: missing value FORMAT"},
          {{"--format", "gif", "-o", ""}, usage, "--output : an empty file name"},
          {{"--format", "gif", "--size", "12x"}, usage, "--size 12x: not an integer"},
          {{"--format", "gif", "--size", "480.0"}, usage, "--size 480.0: not an integer"},
          {{"--format", "gif", "--line-width", "thin"}, usage, "--line-width thin: not a number"},
          {{"--format", "gif", "--delay", "1e2"}, usage, "--delay 1e2: not an integer"},
          // Even a value that a later one overrides must be readable.
          {{"--format", "gif", "--size", "x", "--size", "100"}, usage, "--size x: not an integer"},
          {{"-o", "walk.dat"},
           usage,
           "--output walk.dat: only with --format gif, png, svg, webp, mp4, webm or glb (the "
           "format is dat)"},
          {{"--format", "dat", "-o", "walk"},
           usage,
           "--output walk: only with --format gif, png, svg, webp, mp4, webm or glb (the format is "
           "dat)"},
          {{"--format", "png", "--output", "walk.png"},
           usage,
           "--output walk.png: --format png writes a file per frame: give a name with %d for "
           "the frame number (as in walk-%03d.png)"},
          {{"-o", "walk"},
           usage,
           "--output walk: the format cannot be told from the name: end it in .gif, .png, "
           ".svg, .webp, .mp4, .webm or .glb, or give --format"},
          {{"--format", "gif", "-o", "walk.svg"},
           usage,
           "--output walk.svg: the name ends in .svg, but the format is gif"},
          {{"-o", "walk-%3d.png"},
           usage,
           "--output walk-%3d.png: the frame names' pattern %3d would pad the frame number with "
           "spaces: write %03d to pad it with zeros"},
          {{"-o", "-"},
           usage,
           "--output -: standard output has no name to tell the format by: give --format gif, "
           "svg, webp, mp4, webm or glb"},
          {{"--size", "100"},
           usage,
           "--size 100: only with --format gif, png, svg, webp, mp4, webm or glb (the format "
           "is dat)"},
          {{"--line-width", "2"},
           usage,
           "--line-width 2: only with --format gif, png, svg, webp, mp4, webm or glb (the format is "
           "dat)"},
          {{"--format", "png", "--delay", "5"},
           usage,
           "--delay 5: only with --format gif, svg, webp, mp4, webm or glb (the format is png)"},
          {{"--config", "dat.cfg"},
           usage,
           "dat.cfg:1: delay 5: only with --format gif, svg, webp, mp4, webm or glb (the format is "
           "dat)"},
          {{"--format", "png", "--fps", "25"},
           usage,
           "--fps 25: only with --format gif, svg, webp, mp4, webm or glb (the format is png)"},
          {{"--format", "gif", "--quality", "50"},
           usage,
           "--quality 50: only with --format webp, mp4 or webm (the format is gif)"},
          {{"--format", "mp4", "--quality", "high"}, usage, "--quality high: not an integer"},
          {{"--format", "mp4", "--fps", "fast"}, usage, "--fps fast: not a number"},
          // Both set the time a frame is shown, from whichever layer.
          {{"--format", "mp4", "--fps", "25", "--delay", "4"},
           usage,
           "--fps 25: not with --delay 4 (both set the time a frame is shown)"},
          {{"--format", "webp", "--config", "dat.cfg", "--fps", "10"},
           usage,
           "--fps 10: not with dat.cfg:1: delay 5 (both set the time a frame is shown)"},
      },
      files);
}

// A config value that a comment took whole is refused with the hint to quote it; an empty
// value without a comment, or one whose comment follows a value, gets none.
TEST(ConfigFileValues, AValueTakenByACommentIsShownHowToQuote) {
  const std::string colourOrNone =
      "not a colour: #rrggbb, #rgb, none or one of black, white, grey, gray, silver, red, "
      "orange, yellow, green, cyan, blue, navy, purple, magenta, brown, pink";
  // In the first three files the '#' is the first character of the value, so the comment takes all
  // of it and nothing is left to read. In empty.cfg nothing was written, so there is nothing to
  // show in quotes.
  const ConfigFiles files = {
      {"hash.cfg", "format = gif\nfill = #d0d0d0\n"},
      {"spaced.cfg", "format = gif\nbackground =   #fff  # white\n"},
      {"yaw.cfg", "yaw = #30\n"},
      {"empty.cfg", "format = gif\nfill =\n"},
  };
  // The message has nothing between the name and the colon, because that is the value as it was
  // read. The hint then quotes what the comment took up to the end of the line: for spaced.cfg
  // that includes the second '#' and its words, as the reader cannot know which of the two was
  // meant.
  expectParseErrors(
      {
          {{"--config", "hash.cfg"},
           CommandKind::usageError,
           "hash.cfg:2: fill : " + colourOrNone +
               "; '#' starts a comment in a config file: write fill = \"#d0d0d0\""},
          {{"--config", "spaced.cfg"},
           CommandKind::usageError,
           "spaced.cfg:2: background : " + colourOrNone +
               "; '#' starts a comment in a config file: write background = \"#fff  # white\""},
          {{"--config", "yaw.cfg"},
           CommandKind::usageError,
           "yaw.cfg:1: yaw : not a number; '#' starts a comment in a config file: write yaw = "
           "\"#30\""},
          {{"--config", "empty.cfg"}, CommandKind::usageError, "empty.cfg:2: fill : " + colourOrNone},
      },
      files);
}

// The names of the frames are checked on the last frame's name, the longest of the run,
// once the number of pictures is known, and said plainly.
TEST(OutputOptions, FrameNamesAreCheckedOnTheLastFramesName) {
  // The length is chosen so that the number of digits decides: "%d" is not padded, so frame 99
  // takes two characters and frame 100 takes three.
  const std::string head(248, 'x');
  const std::string pattern = head + "-%d.png";
  // 248 + 1 + digits + 4: 255 with up to 99 frames, 256 with 100.
  const CommandLine fits = parseArgs({"--pictures", "99", "-o", pattern});
  EXPECT_EQ(fits.kind, CommandKind::run) << fits.text;
  // The limit holds for each part between slashes: in the second row 250 + 2 + 4 = 256 is too long
  // without counting "out/". In the third row even a one-digit number gives 260 + 1 + 4 = 265, so
  // no count of pictures could help. That makes it a usage error, while the other two are refused
  // for the count they were given.
  expectParseErrors({
      {{"--pictures", "100", "-o", pattern},
       CommandKind::refused,
       "cannot create " + head + "-100.png: the name of frame 100 would have 256 characters, "
       "more than the 255 a file name may have"},
      {{"--pictures", "10", "-o", "out/" + std::string(250, 'x') + "%d.png"},
       CommandKind::refused,
       "cannot create out/" + std::string(250, 'x') + "10.png: the name of frame 10 would have "
       "a part of 256 characters between slashes, more than the 255 a file name may have"},
      // No number of frames leaves a name short enough: refused as the pattern it is.
      {{"-o", std::string(260, 'y') + "%d.png"},
       CommandKind::usageError,
       "--output " + std::string(260, 'y') + "%d.png: the frame names' pattern makes names that "
       "would have 265 characters, more than the 255 a file name may have"},
  });
}

// Each row is compared in all four colours, so setting one must leave the other three at their
// defaults. Lines and matte hold a colour at all times, whereas background and fill may be empty,
// which is what "none" stands for.
TEST(ColourOptions, SetTheLinesBackgroundFillAndMatte) {
  struct Case {
    std::vector<std::string> args;
    PictureColours expected;
  };
  const Colour red{255, 0, 0};
  const Colour light{0xd0, 0xd0, 0xd0};
  // The short form doubles each digit, so "#088" means 00, 88, 88.
  const Colour teal{0x00, 0x88, 0x88};
  // The colours written with '#' stand in quotes, as the '#' would otherwise start a comment. The
  // one behind the closing quote does start one.
  const test_support::ConfigFiles files = {{"look.cfg",
                                            "format = gif\ncolor = red\nbackground = none\nfill = "
                                            "\"#d0d0d0\" # light grey\nmatte = \"#088\"\n"}};
  const PictureColours defaults;
  // Gives the defaults with one change applied. The parameter is generic because each lambda has a
  // type of its own. Every call starts from a fresh object, so rows do not build on one another.
  const auto with = [](auto change) {
    PictureColours c;
    change(c);
    return c;
  };
  // Setting a fill and then "none" leads back to the defaults, so the default fill is empty. The
  // background is the other way round: there "none" is a change. In the last row three options put
  // the file's line, background and fill back to their defaults, and just the file's matte is
  // left.
  const Case kCases[] = {
      {{"--format", "png"}, defaults},
      {{"--format", "png", "--color", "red"}, with([&](PictureColours& c) { c.line = red; })},
      {{"--format", "svg", "--color=#FF0000"}, with([&](PictureColours& c) { c.line = red; })},
      {{"--format", "gif", "--background", "none"},
       with([](PictureColours& c) { c.background.reset(); })},
      {{"--format", "gif", "--background", "#088"},
       with([&](PictureColours& c) { c.background = teal; })},
      {{"--format", "png", "--fill", "#d0d0d0"}, with([&](PictureColours& c) { c.fill = light; })},
      {{"--format", "png", "--fill", "red", "--fill", "none"}, defaults},
      // "none" in any case, as the colours' names.
      {{"--format", "png", "--fill", "red", "--fill", "NONE"}, defaults},
      {{"--format", "gif", "--background", "None"},
       with([](PictureColours& c) { c.background.reset(); })},
      {{"--format", "gif", "--background", "nOnE", "--fill", "None"},
       with([](PictureColours& c) { c.background.reset(); })},
      {{"--format", "gif", "--color", "RED"}, with([&](PictureColours& c) { c.line = red; })},
      {{"--format", "gif", "--matte", "red"}, with([&](PictureColours& c) { c.matte = red; })},
      {{"--config", "look.cfg"}, with([&](PictureColours& c) {
         c.line = red;
         c.background.reset();
         c.fill = light;
         c.matte = teal;
       })},
      // The options over the config file.
      {{"--config", "look.cfg", "--background", "white", "--fill", "none", "--color", "black"},
       with([&](PictureColours& c) { c.matte = teal; })},
  };
  for (const Case& c : kCases) {
    const std::string context = "'" + test_support::joinedArgs(c.args) + "'";
    const CommandLine command = parseArgs(c.args, files);
    ASSERT_EQ(command.kind, CommandKind::run) << context << ": " << command.text;
    const PictureColours& got = command.output.image.colours;
    EXPECT_EQ(got.line, c.expected.line) << context;
    EXPECT_EQ(got.background, c.expected.background) << context;
    EXPECT_EQ(got.fill, c.expected.fill) << context;
    EXPECT_EQ(got.matte, c.expected.matte) << context;
  }
}

TEST(ColourOptions, MalformedColoursAndMisplacedOnesAreUsageErrors) {
  const CommandKind usage = CommandKind::usageError;
  const std::string names =
      "black, white, grey, gray, silver, red, orange, yellow, green, cyan, blue, navy, purple, "
      "magenta, brown, pink";
  // Two wordings, because the options differ in what they take: the lines and the matte need a
  // colour, while background and fill accept "none" and say so.
  const std::string colour = "not a colour: #rrggbb, #rgb or one of " + names;
  const std::string colourOrNone = "not a colour: #rrggbb, #rgb, none or one of " + names;
  const test_support::ConfigFiles files = {{"dat.cfg", "fill = red\n"}};
  // "#12345" has five digits, neither three nor six. "teal" is refused because it is not among the
  // names. "non" and "nonE!" show that "none" must match as a whole, though in any case. The later
  // rows hold sound colours in formats that do not take the option.
  expectParseErrors(
      {
          {{"--format", "png", "--color", "teal"}, usage, "--color teal: " + colour},
          {{"--format", "png", "--color", "none"}, usage, "--color none: " + colour},
          {{"--format", "png", "--color", "#12345"}, usage, "--color #12345: " + colour},
          {{"--format", "png", "--background", "#xyz"},
           usage,
           "--background #xyz: " + colourOrNone},
          {{"--format", "svg", "--fill", ""}, usage, "--fill : " + colourOrNone},
          {{"--format", "gif", "--matte", "none"}, usage, "--matte none: " + colour},
          {{"--format", "gif", "--matte", "NONE"}, usage, "--matte NONE: " + colour},
          {{"--format", "gif", "--fill", "nonE!"}, usage, "--fill nonE!: " + colourOrNone},
          {{"--format", "gif", "--fill", "non"}, usage, "--fill non: " + colourOrNone},
          {{"--format", "gif", "--color"}, usage, "--color: missing value COLOUR"},
          {{"--color", "red"},
           usage,
           "--color red: only with --format gif, png, svg, webp, mp4, webm or glb (the format is dat)"},
          {{"--background", "none"},
           usage,
           "--background none: only with --format gif, png, svg, webp, mp4, webm or glb (the format is "
           "dat)"},
          {{"--fill", "red"},
           usage,
           "--fill red: only with --format gif, png, svg, webp, mp4, webm or glb (the format is dat)"},
          {{"--format", "png", "--matte", "red"},
           usage,
           "--matte red: only with --format gif or mp4 (the format is png)"},
          {{"--format", "svg", "--matte", "red"},
           usage,
           "--matte red: only with --format gif or mp4 (the format is svg)"},
          // A WebM keeps a transparent background's alpha: it lays nothing over a matte.
          {{"--format", "webm", "--matte", "red"},
           usage,
           "--matte red: only with --format gif or mp4 (the format is webm)"},
          {{"--config", "dat.cfg"},
           usage,
           "dat.cfg:1: fill red: only with --format gif, png, svg, webp, mp4, webm or glb (the format "
           "is dat)"},
      },
      files);
}

// Values that read but lie outside what a picture can be are refused (status 1), naming
// the option and the range.
TEST(OutputOptions, ValuesOutOfRangeAreRefusedByName) {
  const CommandKind refused = CommandKind::refused;
  const std::string size = "the pictures' size must lie between 32 and 4096 pixels";
  const std::string width = "the line width must lie between 0.1 and 16 pixels";
  const std::string delay = "the delay must lie between 1 and 65535 hundredths of a second";
  const std::string rate = "the frame rate must lie between 0.01 and 100 frames a second";
  const std::string quality = "the quality must lie between 0 and 100";
  const test_support::ConfigFiles files = {{"big.cfg", "format = png\nsize = 5000\n"}};
  // The numbers "nan" and "inf" do read, so they reach the range check and must fail there. As
  // comparisons with a NaN are false, the check has to ask whether the value lies inside the
  // range: asking whether it is below 0.1 or above 16 would let a NaN pass. The message repeats
  // the value as typed, and a value from a file is named by its line.
  expectParseErrors(
      {
          {{"--format", "gif", "--size", "31"}, refused, "--size 31: " + size},
          {{"--format", "gif", "--size", "4097"}, refused, "--size 4097: " + size},
          {{"--format", "png", "--size", "-480"}, refused, "--size -480: " + size},
          {{"--format", "png", "--size", "0"}, refused, "--size 0: " + size},
          {{"--format", "svg", "--line-width", "0.09"}, refused, "--line-width 0.09: " + width},
          {{"--format", "svg", "--line-width", "16.5"}, refused, "--line-width 16.5: " + width},
          {{"--format", "svg", "--line-width", "0"}, refused, "--line-width 0: " + width},
          {{"--format", "svg", "--line-width", "nan"}, refused, "--line-width nan: " + width},
          {{"--format", "svg", "--line-width", "inf"}, refused, "--line-width inf: " + width},
          {{"--format", "gif", "--delay", "0"}, refused, "--delay 0: " + delay},
          {{"--format", "gif", "--delay", "65536"}, refused, "--delay 65536: " + delay},
          {{"--format", "svg", "--delay", "-10"}, refused, "--delay -10: " + delay},
          {{"--config", "big.cfg"}, refused, "big.cfg:2: size 5000: " + size},
          {{"--format", "mp4", "--fps", "0"}, refused, "--fps 0: " + rate},
          {{"--format", "webm", "--fps", "100.5"}, refused, "--fps 100.5: " + rate},
          {{"--format", "gif", "--fps", "0.009"}, refused, "--fps 0.009: " + rate},
          {{"--format", "webp", "--quality", "101"}, refused, "--quality 101: " + quality},
          {{"--format", "mp4", "--quality", "-1"}, refused, "--quality -1: " + quality},
      },
      files);
}

// The layers without argv: the command line's settings over the config file's over the
// preset's, whatever order the lists hold them in.
TEST(SettleCommandLine, LayersPresetConfigAndOptionsWithoutArgv) {
  // Stands in for the disk. A FileText carries the text and an errno value, 0 when the file was
  // read, so any path other than look.cfg is answered as a missing file.
  const FileReader reader = [](const std::string& path) {
    if (path != "look.cfg") return FileText{"", ENOENT};
    return FileText{"preset = walking\nyaw = 40\npitch = 5\npins = 8\n", 0};
  };
  GivenOptions given;
  // The fields are the option's long name, the text of its value and the place it came from. The
  // values are still texts: they are turned into numbers when the layers are settled.
  given.settings = {{"yaw", "10", ""}, {"pictures", "3", ""}};
  given.configs = {"look.cfg"};
  CommandLine command = settleCommandLine(given, reader);
  ASSERT_EQ(command.kind, CommandKind::run) << command.text;
  ModelParameters expected = describedDefaults();
  expected.waveAmplitude = 1;  // the preset's
  expected.viewPitchDeg = 5;   // the file's over the preset's 25
  expected.viewYawDeg = 10;    // the option's over the file's and the preset's
  expected.pinCount = 8;
  expected.frameCount = 3;
  expectParameters(command.parameters, expected, "look.cfg");
  // The pictures came from an option and the pins from the file; either layer is enough to answer
  // the question.
  EXPECT_FALSE(command.settings.askPictures);
  EXPECT_FALSE(command.settings.askPins);

  // A preset of the command line wins over the file's, and must exist.
  given.presets = {"none"};
  // The rest of the record is unchanged, so the file still names walking, which exists. The
  // command line's choice comes before it and is not replaced by the file's when it turns out to
  // be unknown.
  command = settleCommandLine(given, reader);
  EXPECT_EQ(command.kind, CommandKind::usageError);
  EXPECT_EQ(command.text, "--preset none: no such preset (there is: walking)");

  given.configs = {"missing.cfg"};
  // The unknown preset is still in the record, yet the message is about the file: the config files
  // are read before the presets are looked up.
  command = settleCommandLine(given, reader);
  EXPECT_EQ(command.kind, CommandKind::refused);
  EXPECT_EQ(command.text,
            "cannot read config file 'missing.cfg': " + std::string(std::strerror(ENOENT)));
}

// Splits a config text into settings without reading the values. The result is empty on success
// and otherwise the message for the faulty line; the settings go into the caller's vector. A
// preset is returned like any other setting here, and an empty value is accepted, to be judged
// when it is read.
TEST(ReadConfigLines, GivesEachSettingWithItsLine) {
  std::vector<Setting> settings;
  EXPECT_EQ(readConfigLines("a.cfg", "# c\n yaw = 3 # deg\n\npreset=walking\r\nsize =\n", settings),
            std::nullopt);
  // Comments and empty lines give no setting but are counted, so the preset on the fourth line has
  // the origin "a.cfg:4". The assertion also guards the loop below, which uses the same index for
  // both lists.
  ASSERT_EQ(settings.size(), 3u);
  const Setting expected[] = {
      {"yaw", "3", "a.cfg:2"}, {"preset", "walking", "a.cfg:4"}, {"size", "", "a.cfg:5"}};
  for (std::size_t i = 0; i < settings.size(); ++i) {
    EXPECT_EQ(settings[i].name, expected[i].name) << i;
    EXPECT_EQ(settings[i].text, expected[i].text) << i;
    EXPECT_EQ(settings[i].origin, expected[i].origin) << i;
  }
  // Emptied before the next call, so that the comparison sees the settings of that call alone.
  settings.clear();
  // A value in quotes keeps its '#', and a comment may follow it.
  EXPECT_EQ(readConfigLines("q.cfg", "fill = \"#d0d0d0\"  # grey\ncolor=\"red\"\nmatte = \"\"\n",
                            settings),
            std::nullopt);
  const Setting quoted[] = {
      {"fill", "#d0d0d0", "q.cfg:1"}, {"color", "red", "q.cfg:2"}, {"matte", "", "q.cfg:3"}};
  ASSERT_EQ(settings.size(), std::size(quoted));
  for (std::size_t i = 0; i < settings.size(); ++i) {
    EXPECT_EQ(settings[i].name, quoted[i].name) << i;
    EXPECT_EQ(settings[i].text, quoted[i].text) << i;
    EXPECT_EQ(settings[i].origin, quoted[i].origin) << i;
  }
  const struct {
    const char* text;
    const char* error;
  } faults[] = {
      {"fill = \"#d0d0d0\n", "c.cfg:1: a quoted value without its closing quote"},
      {"yaw = 3\nfill = \"red\" blue\n", "c.cfg:2: text after the quoted value"},
      {"# fill = 3\nyaw 3 # = 4\n", "c.cfg:2: expected 'name = value', not 'yaw 3'"},
  };
  // A quote that is opened must be closed on its line, and just a comment may follow it. In the
  // third text the '=' stands behind the '#', so the comment is cut first and "yaw 3" is left
  // without an equals sign. Its own first line has one as well, in a comment that counts for
  // nothing.
  for (const auto& fault : faults) {
    settings.clear();
    EXPECT_EQ(readConfigLines("c.cfg", fault.text, settings), fault.error) << fault.text;
  }
  settings.clear();
  // Help and version are options but not settings, so a file gets the message for an unknown name
  // and not the one for options of the command line only. The sound first line does not keep the
  // second from being refused.
  EXPECT_EQ(readConfigLines("b.cfg", "yaw = 3\nversion = 1\n", settings),
            "b.cfg:2: unknown setting 'version' (the names are the long options without their "
            "dashes)");
}

// A value of each kind the model cannot draw, given for each parameter's option: the
// refusal names that option, so the problem's identifier leads back to it.
TEST(SettleCommandLine, ARefusalNamesTheOptionOfTheParameterAtFault) {
  // One value per kind that reads as a number but that the model refuses, such as an odd density
  // or an odd pin count. They must read, as a text that does not would end as a usage error before
  // the model is checked.
  const struct {
    ParameterKind kind;
    const char* value;
  } faults[] = {
      {ParameterKind::length, "0"},  {ParameterKind::amplitude, "1e200"},
      {ParameterKind::phase, "inf"}, {ParameterKind::angle, "nan"},
      {ParameterKind::size, "-1"},   {ParameterKind::offset, "nan"},
      {ParameterKind::density, "3"}, {ParameterKind::count, "15"},
  };
  // Counts the rows that were really tried, so the test cannot pass by skipping them.
  int refusals = 0;
  for (const ParameterRow& row : parameterRows()) {
    if (row.option == nullptr || row.id == ParameterId::frameCount) continue;  // any count draws
    const char* value = nullptr;
    for (const auto& f : faults) {
      if (f.kind == row.kind) value = f.value;
    }
    // A kind without an entry in the table above leaves the pointer null. The assertion ends the
    // test there, before the null would go into a string.
    ASSERT_NE(value, nullptr) << row.field << ": no value at fault for its kind";
    const std::vector<std::string> args = {std::string("--") + row.option, value};
    const CommandLine command = parseArgs(args);
    EXPECT_EQ(command.kind, CommandKind::refused) << joinedArgs(args) << ": " << command.text;
    // Asks whether the message starts with the option. The blank belongs to the comparison:
    // without it a longer option with the same beginning would pass.
    EXPECT_EQ(command.text.rfind(args[0] + " ", 0), 0u) << joinedArgs(args) << ": " << command.text;
    ++refusals;
  }
  // The number of parameters with an option, less the picture count. It has to be changed when a
  // parameter with an option is added or removed.
  EXPECT_EQ(refusals, 21);
  // Where the value came from: a config line, the preset, or the given source of a derived
  // value.
  const ConfigFiles files = {{"bad.cfg", "\nwave-length = 0\n"}};
  // The wave is at fault because 1 x pi / 0.5 is about 6.28, above sqrt(8), about 2.83; the bound
  // is sqrt(8) x 0.5 / pi = 0.450158. A tip of -0.5 would also derive a point length of -0.3, but
  // the given source is what gets named. With a spacing of 0.3 the derived width is 0, so the
  // message names the width and adds the rule and the option it came from.
  expectParseErrors({{{"--config", "bad.cfg"},
                      CommandKind::refused,
                      "--wave-length 0 (bad.cfg:2): must be above 0"},
                     {{"--preset", "walking", "--wave-length", "0.5"},
                      CommandKind::refused,
                      "--wave-amplitude 1 (--preset walking): the wave is too steep for the chord "
                      "solver: with a wave length of 0.5 the amplitude may be at most 0.450158 "
                      "either way (amplitude x pi / wave length at most sqrt(8))"},
                     {{"--pin-tip-length", "-0.5"},
                      CommandKind::refused,
                      "--pin-tip-length -0.5: must be above 0"},
                     {{"--row-spacing", "0.3"},
                      CommandKind::refused,
                      "--body-width 0 (row spacing - 0.3, from --row-spacing 0.3): must be above "
                      "0"}},
                    files);
}

// A config file carries what its rows allow: a line naming an option of the command line
// only is refused before its value is read, whatever the value, and a row allowed in a file
// never meets that refusal.
TEST(ReadConfigLines, RefusesTheOptionsOfTheCommandLineOnly) {
  const std::string onlyHere = "' can be given on the command line only, not in a config file";
  int refusedRows = 0;
  for (const OptionRow& row : optionRows()) {
    // The actions that carry a value into the run. The others, help and version among them, are
    // left out, because a config file meets them with a different message.
    const bool isSetting = row.action == OptionAction::parameter ||
                           row.action == OptionAction::run || row.action == OptionAction::preset;
    if (!isSetting) continue;
    std::vector<Setting> settings;
    const std::string text = std::string("# a file\n") + row.name + " = anything\n";
    const std::optional<std::string> error = readConfigLines("f.cfg", text, settings);
    if (row.inConfig) {
      // "anything" is no number, yet a row such as yaw gives no error here: this step checks names
      // and places, and the value is read when the layers are settled.
      EXPECT_EQ(error, std::nullopt) << row.name;
      ASSERT_EQ(settings.size(), 1u) << row.name;
      EXPECT_EQ(settings[0].origin, "f.cfg:2") << row.name;
    } else {
      EXPECT_EQ(error, "f.cfg:2: '" + std::string(row.name) + onlyHere) << row.name;
      // The refusal leaves nothing behind in the caller's list.
      EXPECT_TRUE(settings.empty()) << row.name;
      ++refusedRows;
    }
  }
  // Without a lower bound the loop would also pass if no row were marked as belonging to the
  // command line. The bound leaves room for further rows of that sort.
  EXPECT_GE(refusedRows, 2) << "-o and -C at least";
  // What a config file is for: the looks, the counts, the pictures and the jobs.
  for (const char* name :
       {"yaw", "wave-amplitude", "preset", "pictures", "pins", "jobs", "format", "size",
        "line-width", "delay", "fps", "quality", "color", "background", "fill", "matte"}) {
    // The row must exist before it is used; a renamed option then fails by name instead of through
    // a null pointer.
    ASSERT_NE(findOptionRow(name), nullptr) << name;
    EXPECT_TRUE(findOptionRow(name)->inConfig) << name;
  }
  for (const char* name : {"output", "directory"}) {
    ASSERT_NE(findOptionRow(name), nullptr) << name;
    EXPECT_FALSE(findOptionRow(name)->inConfig) << name;
  }
}

// CR LF line ends: the CR is not part of a value even where no comment cuts it off, in the
// middle of a file and on its last line.
TEST(ReadConfigLines, ReadsLinesEndedByCarriageReturnAndLineFeed) {
  std::vector<Setting> settings;
  ASSERT_EQ(readConfigLines("dos.cfg", "yaw = 30\r\npreset=walking\r\n\r\npins = 8\r", settings),
            std::nullopt);
  const Setting expected[] = {
      {"yaw", "30", "dos.cfg:1"}, {"preset", "walking", "dos.cfg:2"}, {"pins", "8", "dos.cfg:4"}};
  ASSERT_EQ(settings.size(), std::size(expected));
  for (std::size_t i = 0; i < settings.size(); ++i) {
    EXPECT_EQ(settings[i].name, expected[i].name) << i;
    EXPECT_EQ(settings[i].text, expected[i].text) << i;
    EXPECT_EQ(settings[i].origin, expected[i].origin) << i;
  }
}

// The size limit of a config file: a file of exactly kMaxConfigFileBytes is read whole, to
// its last line; one byte more is refused with the limit in words.
TEST(ReadConfigFile, ReadsAFileOfTheLimitAndRefusesOneByteMore) {
  test_support::TempDir dir;
  const std::string last = "yaw = 33\n";
  std::string text = "pitch = 4\n";
  // Fills the space between the first and the last setting with comments. The condition leaves a
  // room of at least 1, so the subtraction cannot wrap around, and the last setting always still
  // fits.
  while (text.size() + last.size() < kMaxConfigFileBytes) {
    const std::size_t room = kMaxConfigFileBytes - text.size() - last.size();
    // A full line has 64 bytes: '#', 62 dots and the line feed. The last filler takes exactly what
    // is left, with its line feed. For 1048576 bytes the two settings take 10 and 9, which leaves
    // 1048557: 16383 full lines and one of 45 bytes. A room of 1 would give an empty line.
    text += room >= 64 ? "#" + std::string(62, '.') + "\n" : std::string(room - 1, '#') + "\n";
  }
  // The last setting ends on the last byte allowed, so a reader that stopped early would lose the
  // yaw or part of it.
  text += last;
  ASSERT_EQ(text.size(), kMaxConfigFileBytes);
  test_support::writeFile(dir.file("limit.cfg"), text);
  // The extra byte is an empty line, which would change no setting. The size alone is what gets
  // this file refused.
  test_support::writeFile(dir.file("over.cfg"), text + "\n");

  const FileText limit = readConfigFile(dir.file("limit.cfg"));
  EXPECT_EQ(limit.error, 0) << std::strerror(limit.error);
  EXPECT_EQ(limit.text, text);
  GivenOptions given;
  // From here the same file goes through the real reader and all the layers, to show that the long
  // text is split to its end as well.
  given.configs = {dir.file("limit.cfg")};
  const CommandLine command = settleCommandLine(given, readConfigFile);
  ASSERT_EQ(command.kind, CommandKind::run) << command.text;
  EXPECT_EQ(command.parameters.viewPitchDeg, 4.0);
  EXPECT_EQ(command.parameters.viewYawDeg, 33.0) << "the last line is read";

  const FileText over = readConfigFile(dir.file("over.cfg"));
  EXPECT_EQ(over.error, EFBIG);
  // A file beyond the limit gives no text at all, not its first part, so settings from a cut-off
  // file cannot be taken by mistake.
  EXPECT_EQ(over.text, "");
  given.configs = {dir.file("over.cfg")};
  const CommandLine refused = settleCommandLine(given, readConfigFile);
  EXPECT_EQ(refused.kind, CommandKind::refused);
  // This error gets a wording of its own with the limit in it, while other read errors show the
  // system's text.
  EXPECT_EQ(refused.text, "cannot read config file '" + dir.file("over.cfg") +
                              "': larger than the 1048576 bytes a config file may have");
}

// A pin number beyond an int cannot be drawn: it is refused as the pin numbers that cannot
// be drawn are (status 1), for its size, sign and parity, as given; so is a picture count
// beyond an int, in the int's range that any picture count within it has.
TEST(SettleCommandLine, APinNumberBeyondAnIntIsOneThatCannotBeDrawn) {
  const CommandKind refused = CommandKind::refused;
  const std::string even = "the pin number must be even, as both rows hold the same number of pins";
  const ConfigFiles files = {{"pins.cfg", "\npins = 99999999999999999998\n"}};
  // The sign is judged first, then the parity, then the size: -99999999999 is odd as well but is
  // refused as negative, and 2147483649 is too large as well but is refused as odd. The number in
  // pins.cfg does not fit into 64 bits either, so its parity has to come from its digits. A
  // density of 3 gives 9 x 5 = 45 points, an odd number, and is reported before the pins.
  expectParseErrors(
      {
          {{"--pins", "40"}, refused, "--pins 40: at most 32 fit on the body"},
          {{"--pins", "2147483648"}, refused, "--pins 2147483648: at most 32 fit on the body"},
          {{"--pins", "+2147483648"}, refused, "--pins +2147483648: at most 32 fit on the body"},
          {{"--pins", "2147483649"}, refused, "--pins 2147483649: " + even},
          {{"--pins", "-99999999999"},
           refused,
           "--pins -99999999999: the pin number must not be negative"},
          {{"--pins", "-2147483649"},
           refused,
           "--pins -2147483649: the pin number must not be negative"},
          {{"--config", "pins.cfg"},
           refused,
           "--pins 99999999999999999998 (pins.cfg:2): at most 32 fit on the body"},
          // A body that cannot be drawn is refused first, as for any pin number.
          {{"--pins", "2147483648", "--spine-density", "3"},
           refused,
           "--spine-density 3: gives 45 spine points, but the spine needs an even number of "
           "points from 2 to 251, which an even spine density from 0 to 24 gives"},
          {{"--pictures", "2147483648"},
           refused,
           "--pictures 2147483648: the number of pictures must lie between -2147483648 and "
           "2147483647"},
          {{"--pictures", "-99999999999"},
           refused,
           "--pictures -99999999999: the number of pictures must lie between -2147483648 and "
           "2147483647"},
      },
      files);
}

}  // namespace
}  // namespace tarvolk

namespace tarvolk {
namespace {

// Every format of the table with each option that some formats refuse: the command line
// takes the option exactly where the format's row says it does, and a refusal names the
// formats whose rows take it.
TEST(OutputOptions, EachFormatTakesTheOptionsItsRowSays) {
  struct Case {
    const char* option;
    // Makes the value for a format. It takes the row because an output name depends on the format,
    // while the other options use the same value throughout. The lambdas capture nothing, so they
    // convert to plain function pointers.
    std::string (*value)(const FormatRow& row);
    // The rule read from the format's row, against which the command line's answer is held.
    bool (*takes)(const FormatRow& row);
  };
  const Case kCases[] = {
      {"matte", [](const FormatRow&) { return std::string("#ffffff"); },
       [](const FormatRow& row) { return row.matte; }},
      {"quality", [](const FormatRow&) { return std::string("40"); },
       [](const FormatRow& row) { return row.quality != nullptr; }},
      {"size", [](const FormatRow&) { return std::string("200"); },
       [](const FormatRow& row) { return row.picture; }},
      {"line-width", [](const FormatRow&) { return std::string("2"); },
       [](const FormatRow& row) { return row.picture; }},
      {"color", [](const FormatRow&) { return std::string("#102030"); },
       [](const FormatRow& row) { return row.picture; }},
      {"delay", [](const FormatRow&) { return std::string("5"); },
       [](const FormatRow& row) { return row.kind == FormatKind::animation; }},
      {"fps", [](const FormatRow&) { return std::string("12"); },
       [](const FormatRow& row) { return row.kind == FormatKind::animation; }},
      {"output",
       [](const FormatRow& row) {
         // A format with a file per frame needs a frame number in the name, and the ending must be
         // the format's own. Otherwise the name would be refused for its pattern or its ending,
         // and the test would not show whether the option is taken.
         return std::string(row.kind == FormatKind::perFrame ? "walk-%d" : "walk") + row.extension;
       },
       [](const FormatRow& row) { return row.kind != FormatKind::plotFiles; }},
  };
  const auto noFiles = [](const std::string&) { return FileText{"", ENOENT}; };
  for (const Case& c : kCases) {
    std::vector<std::string> names;
    for (const FormatRow& row : formatRows()) {
      if (c.takes(row)) names.push_back(row.name);
    }
    std::string takers;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Joins the names as the message does: nothing before the first, " or " before the last and
      // a comma between the others. Two names give "gif or mp4", three give "webp, mp4 or webm".
      takers += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    for (const FormatRow& row : formatRows()) {
      const std::string context = std::string("--") + c.option + " with " + row.name;
      GivenOptions given;
      given.settings = {{"pictures", "4", ""}, {"pins", "8", ""}};
      given.settings.push_back({"format", row.name, ""});
      given.settings.push_back({c.option, c.value(row), ""});
      // Puts the settings into the order of the option rows before they are handed over. The
      // comparison uses the lookup's result without a check, so each name pushed above must be
      // that of a row.
      std::sort(given.settings.begin(), given.settings.end(), [](const auto& a, const auto& b) {
        return optionIndex(*findOptionRow(a.name)) < optionIndex(*findOptionRow(b.name));
      });
      const CommandLine command = settleCommandLine(given, noFiles);
      if (c.takes(row)) {
        EXPECT_EQ(command.kind, CommandKind::run) << context << ": " << command.text;
        EXPECT_EQ(command.output.format, row.format) << context;
      } else {
        EXPECT_EQ(command.kind, CommandKind::usageError) << context;
        // Searched for inside the message, because the beginning differs with the option and its
        // value. The colon at the start and the bracket at the end make sure that the whole list
        // of formats is compared.
        EXPECT_NE(command.text.find(": only with --format " + takers + " (the format is " +
                                    row.name + ")"),
                  std::string::npos)
            << context << ": " << command.text;
      }
    }
  }
}

// Every name of the table is one --format takes, and no other name is.
TEST(OutputOptions, TheFormatsTheCommandLineTakesAreTheRows) {
  const auto noFiles = [](const std::string&) { return FileText{"", ENOENT}; };
  for (const FormatRow& row : formatRows()) {
    GivenOptions given;
    given.settings = {{"format", row.name, ""}, {"pictures", "2", ""}, {"pins", "8", ""}};
    const CommandLine command = settleCommandLine(given, noFiles);
    EXPECT_EQ(command.kind, CommandKind::run) << row.name << ": " << command.text;
    EXPECT_EQ(command.output.format, row.format) << row.name;
  }
  // Format names are compared as they are written: "GIF" is refused, although the colours' names
  // may be in any case, and "gif89" shows that a known beginning is not enough.
  for (const char* name : {"jpeg", "GIF", "", "gif89"}) {
    GivenOptions given;
    given.settings = {{"format", name, ""}, {"pictures", "2", ""}, {"pins", "8", ""}};
    EXPECT_EQ(settleCommandLine(given, noFiles).kind, CommandKind::usageError) << name;
  }
}

// --shading flat removes the hidden lines and fills light grey unless told otherwise, and
// refuses what would defeat it; --light reads two numbers in their ranges.
TEST(ShadingOptions, FlatShadingSettlesItsDemandsOrRefusesThem) {
  const CommandKind usage = CommandKind::usageError;
  // The same contradiction from a config file. It gets the same message as from the command line,
  // so the layer does not matter.
  const test_support::ConfigFiles files = {{"show.cfg", "hidden-lines = show\n"}};
  // Showing hidden lines is the default, so the refusal must depend on the option having been
  // given and not on the value it has. The same holds for a fill of none. A glb takes sizes and
  // fills but no shading. For --light, a text that is no pair of numbers is a usage error, while a
  // pair that reads but lies out of range, such as 400,20, is refused.
  expectParseErrors(
      {
          {{"--format", "png", "--shading", "flat", "--hidden-lines", "show"},
           usage,
           "--shading flat: not with --hidden-lines show (the faces of a solid hide the lines "
           "behind them)"},
          {{"--format", "png", "--config", "show.cfg", "--shading", "flat"},
           usage,
           "--shading flat: not with --hidden-lines show (the faces of a solid hide the lines "
           "behind them)"},
          {{"--format", "png", "--shading", "flat", "--fill", "none"},
           usage,
           "--shading flat: not with --fill none (the tones are shades of the fill)"},
          {{"--format", "png", "--shading", "round"}, usage, "--shading round: not one of none, flat"},
          {{"--shading", "flat"},
           usage,
           "--shading flat: only with --format gif, png, svg, webp, mp4 or webm (the format is "
           "dat)"},
          {{"--format", "glb", "--shading", "flat"},
           usage,
           "--shading flat: only with --format gif, png, svg, webp, mp4 or webm (the format is "
           "glb)"},
          {{"--format", "png", "--light", "10,20"}, usage, "--light 10,20: only with --shading flat"},
          {{"--format", "png", "--shading", "flat", "--light", "10"},
           usage,
           "--light 10: expected AZIMUTH,ELEVATION in degrees, such as 135,45"},
          {{"--format", "png", "--shading", "flat", "--light", "10,up"},
           usage,
           "--light 10,up: elevation: not a number"},
          {{"--format", "png", "--shading", "flat", "--light", "400,20"},
           CommandKind::refused,
           "--light 400,20: the azimuth must lie between -360 and 360 degrees"},
          {{"--format", "png", "--shading", "flat", "--light", "10,-5"},
           CommandKind::refused,
           "--light 10,-5: the elevation must lie between 0 and 90 degrees"},
      },
      files);
  struct Case {
    std::vector<std::string> args;
    Colour fill;
    double azimuth;
    double elevation;
  };
  // The first row gives neither fill nor light and shows what flat shading fills in: 0xd0 for each
  // part of the colour and a light at 135,45. The second row shows that given values are kept. The
  // third one uses an elevation of 90, which still belongs to the range, and a negative azimuth
  // with a fraction.
  const Case cases[] = {
      {{"--format", "png", "--shading", "flat"}, {0xd0, 0xd0, 0xd0}, 135, 45},
      {{"--format", "gif", "--shading", "flat", "--fill", "#b0c4de", "--light", "90,30"},
       {0xb0, 0xc4, 0xde},
       90,
       30},
      {{"--format", "svg", "--hidden-lines", "remove", "--shading", "flat", "--light", "-20.5,90"},
       {0xd0, 0xd0, 0xd0},
       -20.5,
       90},
  };
  for (const Case& c : cases) {
    const CommandLine command = parseArgs(c.args);
    const std::string context = joinedArgs(c.args);
    ASSERT_EQ(command.kind, CommandKind::run) << context << ": " << command.text;
    // Expected of all the rows, although just the last one asks for it: flat shading switches the
    // hidden lines off by itself.
    EXPECT_EQ(command.settings.hiddenLines, HiddenLines::remove) << context;
    EXPECT_EQ(command.output.image.shading.mode, ShadingMode::flat) << context;
    // Guards the line below, which uses the optional's content without asking.
    ASSERT_TRUE(command.output.image.colours.fill.has_value()) << context;
    EXPECT_EQ(*command.output.image.colours.fill, c.fill) << context;
    EXPECT_EQ(command.output.image.shading.light.azimuth, c.azimuth) << context;
    EXPECT_EQ(command.output.image.shading.light.elevation, c.elevation) << context;
  }
  // Without --shading nothing changes: no fill, every line.
  const CommandLine plain = parseArgs({"--format", "png"});
  EXPECT_EQ(plain.output.image.shading.mode, ShadingMode::none);
  EXPECT_FALSE(plain.output.image.colours.fill.has_value());
  EXPECT_EQ(plain.settings.hiddenLines, HiddenLines::show);
}

}  // namespace
}  // namespace tarvolk
