// The output options read into the CommandLine record: --format, -o, --size, --line-width
// and --delay, their usage errors and refusals, and the sink chosen from them. The runs of
// the real executable with them are in image_program_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/output_choice.hpp"
#include "output/frame_store.hpp"
#include "output/gif_writer.hpp"
#include "output/png_writer.hpp"
#include "output/svg_writer.hpp"
#include "support/option_parsing.hpp"

namespace tarvolk {
namespace {

using test_support::expectParseErrors;
using test_support::parseArgs;

// The one option given says nothing about output, so each field checked here must hold its
// default. The tables in the tests below rely on the same values: a row that leaves size, line
// width or delay alone expects 480, 1.0 and 10.
TEST(OutputOptions, WithoutThemTheRunWritesThePlotDataFiles) {
  const CommandLine command = parseArgs({"--pictures", "3"});
  // A command line that failed to parse ends the test here with its error text, before fields that
  // mean nothing are compared.
  ASSERT_EQ(command.kind, CommandKind::run) << command.text;
  EXPECT_EQ(command.output.format, OutputFormat::dat);
  EXPECT_EQ(command.output.name, "");
  EXPECT_EQ(command.output.image.size, 480);
  EXPECT_EQ(command.output.image.lineWidth, 1.0);
  EXPECT_EQ(command.output.image.delay, 10);
}

TEST(OutputOptions, SetTheFormatTheFileAndThePictures) {
  // A row states the whole output record it expects, not just the fields its options name, so an
  // option that also disturbs a neighbouring field makes the row fail.
  struct Case {
    std::vector<std::string> args;
    OutputFormat format;
    std::string name;
    int size;
    double lineWidth;
    int delay;
  };
  // The file's contents are passed in by name, so no file on disk is involved. It sets no line
  // width, so rows reading it still expect 1.0.
  const test_support::ConfigFiles files = {
      {"pictures.cfg", "format = svg\nsize = 300\n# a comment\ndelay = 4\n"}};
  // The rows mix the spellings (value apart, after '=', attached to -o) with both ends of each
  // range, which are inclusive: 32 and 4096, 0.1 and 16, 1 and 65535. A plus sign is allowed, so
  // "+32" reads as 32.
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
  };
  for (const Case& c : kCases) {
    const std::string context = "'" + test_support::joinedArgs(c.args) + "'";
    const CommandLine command = parseArgs(c.args, files);
    ASSERT_EQ(command.kind, CommandKind::run) << context << ": " << command.text;
    EXPECT_EQ(command.output.format, c.format) << context;
    EXPECT_EQ(command.output.name, c.name) << context;
    EXPECT_EQ(command.output.image.size, c.size) << context;
    // The comparison is exact, so the text "0.1" must be read to the same double as the literal
    // 0.1. Reading it through a float would fail here.
    EXPECT_EQ(command.output.image.lineWidth, c.lineWidth) << context;
    EXPECT_EQ(command.output.image.delay, c.delay) << context;
  }
}

// A usage error is a value that does not read or an option that does not suit the format. The
// messages use the long name even where -o was typed. A number beyond an int, such as 99999999999,
// counts as one that does not read.
TEST(OutputOptions, MalformedValuesAndMisplacedOptionsAreUsageErrors) {
  const CommandKind usage = CommandKind::usageError;
  // The file gives a delay but no format, so the format stays dat and the delay is misplaced. The
  // message then starts with the file and line instead of the dashes of an option.
  const test_support::ConfigFiles files = {{"dat.cfg", "delay = 5\n"}};
  expectParseErrors(
      {
          {{"--format", "jpg"}, usage, "--format jpg: not one of dat, gif, png, svg"},
          {{"--format", "GIF"}, usage, "--format GIF: not one of dat, gif, png, svg"},
          {{"--format", ""}, usage, "--format : not one of dat, gif, png, svg"},
          {{"--format"}, usage, "--format: missing value FORMAT"},
          {{"--format", "gif", "-o", ""}, usage, "--output : an empty file name"},
          {{"--format", "gif", "--size", "12x"}, usage, "--size 12x: not an integer"},
          {{"--format", "gif", "--size", "480.0"}, usage, "--size 480.0: not an integer"},
          {{"--format", "gif", "--line-width", "thin"}, usage, "--line-width thin: not a number"},
          {{"--format", "gif", "--delay", "1e2"}, usage, "--delay 1e2: not an integer"},
          {{"--format", "gif", "--delay", "99999999999"},
           usage,
           "--delay 99999999999: out of range: an integer from -2147483648 to 2147483647"},
          // Even a value that a later one overrides must be readable.
          {{"--format", "gif", "--size", "x", "--size", "100"}, usage, "--size x: not an integer"},
          {{"-o", "walk.gif"},
           usage,
           "--output walk.gif: only with --format gif or svg (the "
           "format is dat)"},
          {{"--format", "png", "--output", "walk.png"},
           usage,
           "--output walk.png: only with --format gif or svg (the format is png)"},
          {{"--size", "100"},
           usage,
           "--size 100: only with --format gif, png or svg (the format "
           "is dat)"},
          {{"--line-width", "2"},
           usage,
           "--line-width 2: only with --format gif, png or svg (the format is dat)"},
          {{"--format", "png", "--delay", "5"},
           usage,
           "--delay 5: only with --format gif or svg (the format is png)"},
          {{"--config", "dat.cfg"},
           usage,
           "dat.cfg:1: delay 5: only with --format gif or svg (the format is dat)"},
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
  const test_support::ConfigFiles files = {{"big.cfg", "format = png\nsize = 5000\n"}};
  // Each row first chooses a format that takes the option, as otherwise the misplaced option would
  // be reported and the range never reached. The values lie just outside the limits, such as 31
  // and 4097 for the size. The row with nan matters because every ordering comparison with it is
  // false: a check for "below 0.1 or above 16" would let it pass.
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
      },
      files);
}

TEST(OutputOptions, HelpNamesThemWithTheirDefaultsAndRanges) {
  const std::string help = parseArgs({"--help"}).text;
  for (const char* option : {"--format FORMAT", "-o,--output FILE", "--size PIXELS",
                             "--line-width PIXELS", "--delay HUNDREDTHS"}) {
    // The line end and two blanks in front demand that the option opens its own entry in the list;
    // a mention in the middle of a sentence does not count.
    EXPECT_NE(help.find("\n  " + std::string(option)), std::string::npos) << option << "\n" << help;
  }
  // The help's words with its line breaks and indents as single blanks.
  std::string words;
  // The help is wrapped, so a phrase such as "from 32 to 4096" may be split over two lines.
  // Folding each run of blanks and line ends into one blank lets the searches below succeed
  // wherever the wrapping falls.
  for (const char c : help) {
    const bool blank = c == ' ' || c == '\n';
    // A blank is added only after a character that is not one, which drops the leading blanks and
    // the repeated ones. One blank may remain at the end, which does not affect the searches.
    if (!blank || (!words.empty() && words.back() != ' ')) words += blank ? ' ' : c;
  }
  for (const char* text : {"tarvolk.gif", "tarvolk.svg", "TEST01.PNG", "Default 480", "Default 10",
                           "from 32 to 4096", "from 0.1 to 16", "from 1 to 65535"}) {
    EXPECT_NE(words.find(text), std::string::npos) << text << "\n" << help;
  }
}

TEST(OutputChoiceTest, NamesTheFormatsAndTheirFiles) {
  // The two flags are independent of each other: png is a picture but not an animation, and dat is
  // neither.
  struct Case {
    const char* name;
    OutputFormat format;
    bool animation;
    bool picture;
  };
  const Case kCases[] = {{"dat", OutputFormat::dat, false, false},
                         {"gif", OutputFormat::gif, true, true},
                         {"png", OutputFormat::png, false, true},
                         {"svg", OutputFormat::svg, true, true}};
  for (const Case& c : kCases) {
    // The std::string makes this a comparison of contents, as two C strings would be compared by
    // address.
    EXPECT_EQ(formatName(c.format), std::string(c.name));
    // The way back from name to format. The result is optional, and an empty one compares unequal
    // to any format, so an unknown name fails here too.
    EXPECT_EQ(formatNamed(c.name), c.format) << c.name;
    EXPECT_EQ(isAnimation(c.format), c.animation) << c.name;
    EXPECT_EQ(isPicture(c.format), c.picture) << c.name;
  }
  EXPECT_FALSE(formatNamed("jpeg").has_value());
  // Without a name the file is called tarvolk with the format's ending; a given name is used as it
  // stands.
  EXPECT_EQ(animationName(OutputChoice{OutputFormat::gif, "", {}}), "tarvolk.gif");
  EXPECT_EQ(animationName(OutputChoice{OutputFormat::svg, "", {}}), "tarvolk.svg");
  EXPECT_EQ(animationName(OutputChoice{OutputFormat::svg, "x.svg", {}}), "x.svg");
}

TEST(OutputChoiceTest, MakesTheSinkOfTheFormat) {
  // The store is declared outside the loop, so it outlives each sink that is made with it.
  DirectoryStore store;
  for (const OutputFormat format :
       {OutputFormat::dat, OutputFormat::gif, OutputFormat::png, OutputFormat::svg}) {
    const auto sink = makeSink(OutputChoice{format, "", {}}, 12.5, store);
    ASSERT_NE(sink, nullptr) << formatName(format);
    // The four casts are each compared with the format, so exactly one may succeed. For gif the
    // second must give a pointer and the others null; a sink of the wrong type fails two of these
    // lines, the one for its own type and the one for the type expected.
    EXPECT_EQ(dynamic_cast<PlotFileSink*>(sink.get()) != nullptr, format == OutputFormat::dat);
    EXPECT_EQ(dynamic_cast<GifSink*>(sink.get()) != nullptr, format == OutputFormat::gif);
    EXPECT_EQ(dynamic_cast<PngSink*>(sink.get()) != nullptr, format == OutputFormat::png);
    EXPECT_EQ(dynamic_cast<SvgSink*>(sink.get()) != nullptr, format == OutputFormat::svg);
  }
}

}  // namespace
}  // namespace tarvolk
