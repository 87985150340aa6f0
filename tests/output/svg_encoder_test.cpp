/*
 * Checks the text the two SVG number formatters produce, each through a small wrapper that turns
 * its character buffer into a string, and that a decimal-comma locale leaves the six-decimal one
 * unchanged.
 */
#include "output/svg_encoder.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace tarvolk {
namespace {

std::string svgNumber(double v) {
  char text[kMaxSvgNumberLength];
  // The return value bounds the string, so the buffer needs no terminating null.
  return std::string(text, formatSvgNumber(v, text));
}

TEST(FormatSvgNumberTest, WritesTheShortestSixDecimalText) {
  struct Case {
    double value;
    const char* text;
  };
  // Rounding can carry through each digit: 9.9999996 becomes 10.000000 at six decimals, then loses
  // its zeros and point. A negative value that rounds to zero loses its sign too.
  const Case kCases[] = {
      {12.5, "12.5"},
      {-0.25, "-0.25"},
      {3.0, "3"},
      {0.0, "0"},
      {-0.0, "0"},
      {-1e-9, "0"},
      {1e-7, "0"},
      {2.000001, "2.000001"},
      {-7.1234564, "-7.123456"},
      {1234567.125, "1234567.125"},
      {0.1, "0.1"},
      {100.0, "100"},
      {-40.0, "-40"},
      {9.9999996, "10"},
      {1e20, "100000000000000000000"},
  };
  for (const Case& c : kCases) EXPECT_EQ(svgNumber(c.value), c.text) << "value " << c.value;
}

std::string pixelNumber(double v) {
  char text[kMaxSvgNumberLength];
  return std::string(text, formatPixelNumber(v, text));
}

TEST(FormatPixelNumberTest, WritesHundredthsWithoutTrailingZeros) {
  struct Case {
    double v;
    const char* text;
  };
  // 98.125 is exact in binary, so it is a true tie and pins rounding away from zero, to 98.13.
  const Case kCases[] = {
      {0, "0"},
      {-0.0, "0"},
      {0.004, "0"},
      {-0.004, "0"},
      {0.005, "0.01"},
      {479.5, "479.5"},
      {0.5, "0.5"},
      {98.125, "98.13"},
      {-0.25, "-0.25"},
      {3, "3"},
      {12.999, "13"},
      {-12.996, "-13"},
      {4.8e8, "480000000"},
      {123456.789, "123456.79"},
      {0.1, "0.1"},
      {1.07, "1.07"},
  };
  for (const Case& c : kCases) EXPECT_EQ(pixelNumber(c.v), c.text) << c.v;
}

TEST(FormatSvgNumberTest, IgnoresTheLocale) {
  const char* kCommaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
  // Copied because a later setlocale call may overwrite the returned text.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  const char* found = nullptr;
  for (const char* name : kCommaLocales) {
    // A failed call leaves the locale as it was, so the skip below has nothing to restore.
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      found = name;
      break;
    }
  }
  if (found == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const std::string text = svgNumber(-3.75);
  // Restored before the check, so that the process-wide locale does not reach later tests.
  std::setlocale(LC_NUMERIC, before.c_str());
  EXPECT_EQ(text, "-3.75") << "in " << found;
}

}  // namespace
}  // namespace tarvolk
