// The help text: every option with its value name, its default and unit, what can be drawn,
// the numbers taken from the constants they describe, and lines that fit 80 columns.
#include "cli/help_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/output_choice.hpp"
#include "support/option_parsing.hpp"

namespace tarvolk {
namespace {

using test_support::parseArgs;

// The text of each option in the help, from its line up to the next option's, with its
// wrapped lines joined again.
std::string helpOf(const std::string& help, const std::string& option) {
  const std::size_t at = help.find("\n  " + option + " ");
  if (at == std::string::npos) return "";
  const std::size_t end = help.find("\n  -", at + 1);
  std::string text =
      help.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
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
    ASSERT_NE(end, std::string::npos) << "the help does not end with a line end";
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    start = end + 1;
  }
}

TEST(HelpText, NamesJobsWithItsDefault) {
  const std::string help = parseArgs({"--help"}).text;
  EXPECT_NE(help.find("\n  -j,--jobs N "), std::string::npos) << help;
  EXPECT_NE(helpOf(help, "-j,--jobs").find("Default: the hardware threads"), std::string::npos)
      << helpOf(help, "-j,--jobs");
}

TEST(OutputOptions, HelpNamesThemWithTheirDefaultsAndRanges) {
  const std::string help = parseArgs({"--help"}).text;
  for (const char* option : {"--format FORMAT", "-o,--output FILE", "--size PIXELS",
                             "--line-width PIXELS", "--delay HUNDREDTHS"}) {
    EXPECT_NE(help.find("\n  " + std::string(option)), std::string::npos) << option << "\n" << help;
  }
  // The help's words with its line breaks and indents as single blanks.
  std::string words;
  for (const char c : help) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!words.empty() && words.back() != ' ')) words += blank ? ' ' : c;
  }
  for (const char* text : {"tarvolk.gif", "tarvolk.svg", "TEST01.PNG", "Default 480", "Default 10",
                           "from 32 to 4096", "from 0.1 to 16", "from 1 to 65535"}) {
    EXPECT_NE(words.find(text), std::string::npos) << text << "\n" << help;
  }
}

// The help's words with its line breaks and indents as single blanks.
std::string helpWords(const std::string& help) {
  std::string words;
  for (const char c : help) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!words.empty() && words.back() != ' ')) words += blank ? ' ' : c;
  }
  return words;
}

TEST(HelpText, IsWhatTheCommandLineShowsWithEveryRowInItsGroup) {
  const std::string help = helpText();
  EXPECT_EQ(parseArgs({"--help"}).text, help);
  std::size_t previous = 0;
  for (const OptionRow& row : optionRows()) {
    std::string names = optionNames(row);
    if (row.valueName != nullptr) names += " " + std::string(row.valueName);
    const std::size_t at = help.find("\n  " + names + " ");
    const std::size_t alone = help.find("\n  " + names + "\n");
    const std::size_t found = at != std::string::npos ? at : alone;
    ASSERT_NE(found, std::string::npos) << names << " is not in the help";
    EXPECT_GT(found, previous) << names << ": the options in the order of the rows";
    const std::size_t heading = help.rfind("\n\n", found);
    ASSERT_NE(heading, std::string::npos) << names;
    EXPECT_EQ(help.substr(heading + 2, help.find(':', heading) - heading - 2),
              groupHeading(row.group))
        << names;
    previous = found;
  }
}

// Every number that describes a constant or a built-in value is the one the manual page
// documents: at most 64 threads, pictures from 32 to 4096 pixels (480 built in), lines from
// 0.1 to 16 pixels wide (1), a delay from 1 to 65535 hundredths (10), a frame rate from
// 0.01 to 100 and a quality from 0 to 100.
TEST(HelpText, NumbersAreTheDocumentedOnes) {
  const std::string words = helpWords(helpText());
  const std::string expected[] = {
      "at most 64 run.",
      "from 32 to 4096. Default 480",
      "from 0.1 to 16. Default 1",
      "from 1 to 65535. Default 10",
      "hundredths of 100 / F; from 0.01 to 100",
      "quality from 0 (smallest file) to 100 (best pictures)",
      "between the built-in 16 pins, less 2: the spine has (16 x 0.5 + 1) x (N + 2) points",
      "the built-in picture is 12.5 units square",
      "--body-length 14 also gives a wave length of 16.8, a picture size of 17.5 and view "
      "offsets of 8.75.",
  };
  for (const std::string& text : expected) {
    EXPECT_NE(words.find(text), std::string::npos) << text << "\n" << words;
  }
}

// What the program writes, as the help's opening paragraph names it: the plot-data files
// and every one of the eight formats.
TEST(HelpText, TheDescriptionNamesEveryFormat) {
  const std::string help = helpWords(helpText());
  const std::size_t options = help.find(" Options:");
  ASSERT_NE(options, std::string::npos) << help;
  const std::string description = help.substr(0, options);
  EXPECT_EQ(formatRows().size(), 8u) << "a new format is to be named here and in the help";
  for (const char* name : {"plot-data files TEST01.DAT", "a looping GIF", "PNG pictures",
                           "an animated SVG", "an animated WebP", "an MP4 video", "a WebM video",
                           "a 3D glTF model"}) {
    EXPECT_NE(description.find(name), std::string::npos) << name << "\n" << description;
  }
}

TEST(HelpText, AnEntryPutsTheNamesInAColumnAndWrapsTheWords) {
  const struct {
    const char* names;
    std::string description;
    std::string entry;
  } cases[] = {
      {"--yaw DEGREES", "view rotation", "  --yaw DEGREES               view rotation\n"},
      // Names that reach the description's column stand on a line of their own.
      {"--pin-shoulder-height LENGTH", "drop",
       "  --pin-shoulder-height LENGTH\n" + std::string(30, ' ') + "drop\n"},
      // 30 + 48 = 78 columns: a blank and ten more do not fit in 79.
      {"--a", std::string(48, 'x') + " " + std::string(10, 'y'),
       "  --a" + std::string(25, ' ') + std::string(48, 'x') + "\n" + std::string(30, ' ') +
           std::string(10, 'y') + "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(helpEntry(c.names, c.description), c.entry) << c.names;
  }
  EXPECT_EQ(wrappedParagraphs("one\ntwo words"), "one\ntwo words\n");
  EXPECT_EQ(wrappedParagraphs(std::string(70, 'a') + " " + std::string(9, 'b')),
            std::string(70, 'a') + "\n" + std::string(9, 'b') + "\n");
  EXPECT_EQ(wrappedParagraphs(std::string(70, 'a') + " " + std::string(8, 'b')),
            std::string(70, 'a') + " " + std::string(8, 'b') + "\n");
}

}  // namespace
}  // namespace tarvolk
