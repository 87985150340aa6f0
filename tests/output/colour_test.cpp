/*
 * Checks how colour text is read and written back, which matte a picture gets, how a pixel with
 * alpha is laid over that matte, and when a set of colours counts as the default. Tables of cases
 * drive most of the tests, and a failure message carries the case's text or label so that the
 * broken row can be found. An empty optional has two meanings here: from parseColour it is refused
 * text, and as a picture's background it is transparency.
 */
#include "output/colour.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvolk {
namespace {

// Gives "(0, 128, 0)" for Colour{0, 128, 0} and "nothing" for an empty optional, so a message
// cannot confuse a refused text with black.
std::string describe(const std::optional<Colour>& c) {
  if (!c) return "nothing";
  return "(" + std::to_string(c->r) + ", " + std::to_string(c->g) + ", " + std::to_string(c->b) +
         ")";
}

TEST(ColourTest, ReadsHexAndNamesAndRefusesEverythingElse) {
  struct Case {
    // A view and not a C string: the last row is 4 characters long and ends in a NUL, which a C
    // string would cut to the valid "red".
    std::string_view text;
    std::optional<Colour> expected;
  };
  // "#12 456" and "#-12345" have the right length, so only a check of each character refuses them;
  // a number reader that takes blanks or signs would not.
  const Case cases[] = {
      {"#000000", Colour{0, 0, 0}},
      {"#ffffff", Colour{255, 255, 255}},
      {"#d0d0d0", Colour{208, 208, 208}},
      {"#12ab9F", Colour{0x12, 0xab, 0x9f}},
      {"#0A8", Colour{0x00, 0xaa, 0x88}},  // each digit doubled
      {"#fff", Colour{255, 255, 255}},
      {"black", Colour{0, 0, 0}},
      {"White", Colour{255, 255, 255}},
      {"grey", Colour{128, 128, 128}},
      {"GRAY", Colour{128, 128, 128}},
      {"red", Colour{255, 0, 0}},
      {"green", Colour{0, 128, 0}},  // the web's green, not #00ff00
      {"blue", Colour{0, 0, 255}},
      {"orange", Colour{255, 165, 0}},
      {"pink", Colour{255, 192, 203}},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"#12345", std::nullopt},
      {"#1234567", std::nullopt},
      {"#ggg", std::nullopt},
      {"#12 456", std::nullopt},
      {"#-12345", std::nullopt},
      {"d0d0d0", std::nullopt},
      {" red", std::nullopt},
      {"red ", std::nullopt},
      {"none", std::nullopt},
      {"reddish", std::nullopt},
      {"re", std::nullopt},
      {"rgb(1,2,3)", std::nullopt},
      {std::string_view("red\0", 4), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseColour(c.text), c.expected)
        << "'" << c.text << "' gives " << describe(parseColour(c.text)) << ", not "
        << describe(c.expected);
  }
}

TEST(ColourTest, EveryNameReadsAsItsColourAndHexTextReadsBack) {
  // A floor on the table's size, as the loop below would pass without checking anything if the
  // table were empty.
  ASSERT_GE(colourNames().size(), 12u);
  for (const NamedColour& named : colourNames()) {
    EXPECT_EQ(parseColour(named.name), named.colour) << named.name;
    // The text is read up to its terminator, so the buffer must hold '#', six digits and a NUL: at
    // least 8 characters.
    char text[kColourTextLength];
    hexText(named.colour, text);
    EXPECT_EQ(std::string_view(text).size(), 7u) << named.name;
    EXPECT_EQ(parseColour(text), named.colour) << named.name << " as " << text;
  }
  // Pins the exact spelling, with 0x0a keeping its leading zero and the letters in lower case.
  // Reading the text back cannot show the case of the letters, since parseColour takes both.
  char text[kColourTextLength];
  hexText(Colour{0x0a, 0xbc, 0xf0}, text);
  EXPECT_STREQ(text, "#0abcf0");
}

TEST(ColourTest, TheMatteIsGivenOrTheBackgroundOrWhite) {
  struct Case {
    const char* what;
    std::optional<Colour> background;
    std::optional<Colour> matte;
    Colour expected;
  };
  const Colour red{255, 0, 0};
  const Colour navy{0, 0, 128};
  // The last row settles the order: with both a navy background and a red matte set, the matte
  // wins. White is left for a transparent background with no matte.
  const Case cases[] = {
      {"the default", kWhite, std::nullopt, kWhite},
      {"an opaque background", navy, std::nullopt, navy},
      {"a transparent background", std::nullopt, std::nullopt, kWhite},
      {"a matte over a transparent background", std::nullopt, red, red},
      {"a matte over an opaque background", navy, red, red},
  };
  for (const Case& c : cases) {
    PictureColours colours;
    colours.background = c.background;
    colours.matte = c.matte;
    EXPECT_EQ(matteOf(colours), c.expected) << c.what;
  }
}

// Each channel is c * a / 255 + m * (255 - a) / 255, rounded to the nearest: an opaque
// pixel keeps its colour, a transparent one shows the matte, and values just above and
// below a half show that the result is rounded, not truncated.
TEST(ColourTest, AStraightPixelLaidOverTheMatteIsRoundedToTheNearest) {
  struct Case {
    std::uint8_t rgba[4];
    Colour matte;
    std::uint8_t expected[3];
  };
  // In the row with alpha 51 the last channel is 100 * 51/255 + 200 * 204/255 = 20 + 160 = 180.
  const Case cases[] = {
      {{10, 20, 30, 255}, Colour{200, 100, 50}, {10, 20, 30}},   // opaque: the pixel
      {{10, 20, 30, 0}, Colour{200, 100, 50}, {200, 100, 50}},   // transparent: the matte
      {{1, 1, 1, 128}, kBlack, {1, 1, 1}},                       // 128/255 = 0.502: up
      {{1, 1, 1, 127}, kBlack, {0, 0, 0}},                       // 127/255 = 0.498: down
      {{0, 255, 100, 51}, Colour{255, 0, 200}, {204, 51, 180}},  // 0.2 over 0.8, exact
      {{255, 0, 0, 170}, Colour{0, 0, 255}, {170, 0, 85}},       // 2/3 over 1/3, exact
      {{0, 0, 0, 1}, kWhite, {254, 254, 254}},                   // 255 * 254/255 = 254
      {{255, 255, 255, 1}, kBlack, {1, 1, 1}},                   // 255 * 1/255 = 1
      {{100, 100, 100, 2}, kBlack, {1, 1, 1}},                   // 200/255 = 0.78: up
  };
  for (const Case& c : cases) {
    // No case expects a 7, so a channel that overMatte leaves unwritten fails the comparison.
    std::uint8_t rgb[3] = {7, 7, 7};
    overMatte(c.rgba, c.matte, rgb);
    // Here the output is the input's own memory: each channel must be read before it is
    // overwritten, and the alpha in byte 3 must last until all three are done.
    std::uint8_t inPlace[4] = {c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]};
    overMatte(inPlace, c.matte, inPlace);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(rgb[i], c.expected[i]) << "alpha " << int{c.rgba[3]} << ", channel " << i;
      EXPECT_EQ(inPlace[i], c.expected[i])
          << "in place, alpha " << int{c.rgba[3]} << ", channel " << i;
    }
    EXPECT_EQ(inPlace[3], c.rgba[3]) << "the alpha is left as it was";
  }
}

TEST(ColourTest, OnlyBlackLinesOnWhiteWithoutFillAreTheDefault) {
  EXPECT_TRUE(areDefaultColours(PictureColours{}));
  PictureColours matte;
  matte.matte = Colour{1, 2, 3};
  EXPECT_TRUE(areDefaultColours(matte)) << "the matte alone changes nothing";
  // From here each set differs from the default in one member only, so a member that
  // areDefaultColours forgot to compare would show up as its own failure.
  PictureColours line;
  line.line = Colour{0, 0, 1};
  PictureColours transparent;
  transparent.background.reset();
  PictureColours filled;
  // White on the white background, yet still not the default: it counts that a fill is set, not
  // whether it would be seen.
  filled.fill = kWhite;
  PictureColours grey;
  grey.background = Colour{254, 254, 254};
  for (const PictureColours& c : {line, transparent, filled, grey}) {
    EXPECT_FALSE(areDefaultColours(c))
        << describe(c.line) << " on " << describe(c.background) << " filled " << describe(c.fill);
  }
}

}  // namespace
}  // namespace tarvolk
