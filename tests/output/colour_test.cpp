#include "output/colour.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace tarvolk {
namespace {

std::string describe(const std::optional<Colour>& c) {
  if (!c) return "nothing";
  return "(" + std::to_string(c->r) + ", " + std::to_string(c->g) + ", " + std::to_string(c->b) +
         ")";
}

TEST(ColourTest, ReadsHexAndNamesAndRefusesEverythingElse) {
  struct Case {
    std::string_view text;
    std::optional<Colour> expected;
  };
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
  ASSERT_GE(colourNames().size(), 12u);
  for (const NamedColour& named : colourNames()) {
    EXPECT_EQ(parseColour(named.name), named.colour) << named.name;
    char text[kColourTextLength];
    hexText(named.colour, text);
    EXPECT_EQ(std::string_view(text).size(), 7u) << named.name;
    EXPECT_EQ(parseColour(text), named.colour) << named.name << " as " << text;
  }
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

TEST(ColourTest, OnlyBlackLinesOnWhiteWithoutFillAreTheDefault) {
  EXPECT_TRUE(areDefaultColours(PictureColours{}));
  PictureColours matte;
  matte.matte = Colour{1, 2, 3};
  EXPECT_TRUE(areDefaultColours(matte)) << "the matte alone changes nothing";
  PictureColours line;
  line.line = Colour{0, 0, 1};
  PictureColours transparent;
  transparent.background.reset();
  PictureColours filled;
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
