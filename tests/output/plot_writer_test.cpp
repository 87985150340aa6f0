#include "output/plot_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.hpp"

namespace tarvolk {
namespace {

// What printf's "%f" makes of v: the reference the formatter must match byte for byte.
std::string printfFixed(double v) {
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, "%f", v);
  return std::string(buffer, static_cast<std::size_t>(n));
}

// formatFixed6 into a heap buffer of exactly kMaxNumberLength characters, so that a write
// past the promised room is caught by the address sanitizer.
std::string formatted(double v) {
  const auto buffer = std::make_unique<char[]>(kMaxNumberLength);
  const std::size_t n = formatFixed6(v, buffer.get());
  EXPECT_LE(n, kMaxNumberLength) << "value " << printfFixed(v);
  return std::string(buffer.get(), n);
}

std::string hexBits(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%016llx",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
  return buffer;
}

struct FixedCase {
  const char* what;
  double value;
  const char* expected;  // nullptr: printf's text is the only reference
};

// The expected texts follow from the exact binary value of each double: 0.1234565 is
// stored as 0.12345649999..., so it rounds down although its decimal spelling ends in 5;
// 1/128 = 0.0078125 is an exact tie at the seventh decimal and goes to the even digit.
const FixedCase kFixedCases[] = {
    {"zero", 0.0, "0.000000"},
    {"negative zero", -0.0, "-0.000000"},
    {"picture offset", 6.25, "6.250000"},
    {"negative half", -0.5, "-0.500000"},
    {"picture size", 12.5, "12.500000"},
    {"negative quarter steps", -3.25, "-3.250000"},
    {"one", 1.0, "1.000000"},
    {"5e-7 stored below the half", 0.0000005, "0.000000"},
    {"1.5e-6 stored above the half", 0.0000015, "0.000002"},
    {"2.5e-7 below the half", 2.5e-7, "0.000000"},
    {"2.5e-6 stored above the half", 0.0000025, "0.000003"},
    {"1.0000005 stored above the half", 1.0000005, "1.000001"},
    {"2.0000005 stored above the half", 2.0000005, "2.000001"},
    {"0.1234565 stored below the half", 0.1234565, "0.123456"},
    {"exact tie 1/128 to even", 1.0 / 128.0, "0.007812"},
    {"exact tie 3/128 to even", 3.0 / 128.0, "0.023438"},
    {"exact tie -1/128 to even", -1.0 / 128.0, "-0.007812"},
    {"exact tie above a million", 1000000.0 + 1.0 / 128.0, "1000000.007812"},
    {"tiny negative keeps its sign", -1e-7, "-0.000000"},
    {"smallest denormal", 5e-324, "0.000000"},
    {"negative smallest denormal", -5e-324, "-0.000000"},
    {"largest denormal", std::numeric_limits<double>::denorm_min() * 4503599627370495.0,
     "0.000000"},
    {"smallest normal", DBL_MIN, "0.000000"},
    {"1e15", 1e15, "1000000000000000.000000"},
    {"2^53 + 2", 9007199254740994.0, "9007199254740994.000000"},
    {"1e22 exact", 1e22, "10000000000000000000000.000000"},
    {"1e23 not exact", 1e23, "99999999999999991611392.000000"},
    {"1e300", 1e300, nullptr},
    {"largest double", DBL_MAX, nullptr},
    {"most negative double", -DBL_MAX, nullptr},
    {"infinity", std::numeric_limits<double>::infinity(), "inf"},
    {"negative infinity", -std::numeric_limits<double>::infinity(), "-inf"},
    {"not a number", std::numeric_limits<double>::quiet_NaN(), nullptr},
    {"negative not a number", -std::numeric_limits<double>::quiet_NaN(), nullptr},
};

TEST(FormatFixed6, MatchesPrintfOnTheEdgeCases) {
  for (const FixedCase& c : kFixedCases) {
    const std::string text = formatted(c.value);
    EXPECT_EQ(text, printfFixed(c.value)) << c.what << " (" << hexBits(c.value) << ")";
    if (c.expected != nullptr) {
      EXPECT_EQ(text, c.expected) << c.what;
    }
  }
}

TEST(FormatFixed6, LargestMagnitudeFillsTheWholeField) {
  // A sign, 309 integer digits, the point and six decimals.
  const std::string text = formatted(-DBL_MAX);
  EXPECT_EQ(text.size(), kMaxNumberLength);
  EXPECT_EQ(text.substr(0, 4), "-179");
  EXPECT_EQ(text.substr(text.size() - 7), ".000000");
}

// Fixed seed: a failure names the value and is repeated on every run.
TEST(FormatFixed6, MatchesPrintfOnARandomSweep) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> picture(-20.0, 20.0);
  std::uniform_real_distribution<double> wide(-1e7, 1e7);
  std::uniform_real_distribution<double> decade(-12.0, 25.0);
  std::uniform_int_distribution<std::int64_t> ticks(-4000000000LL, 4000000000LL);

  std::vector<double> values;
  constexpr int kPerKind = 40000;
  for (int i = 0; i < kPerKind; ++i) {
    values.push_back(std::bit_cast<double>(random()));  // every exponent, NaN and inf too
    values.push_back(picture(random));
    values.push_back(wide(random));
    const double magnitude = std::pow(10.0, decade(random));
    values.push_back((random() & 1) != 0 ? magnitude : -magnitude);
    // Near and on the halves of the sixth decimal: n / 2e6 and exact ties k / 128.
    values.push_back(static_cast<double>(ticks(random)) / 2e6);
    values.push_back(static_cast<double>(ticks(random)) / 128.0);
  }

  int mismatches = 0;
  for (const double v : values) {
    const std::string expected = printfFixed(v);
    const std::string text = formatted(v);
    if (text != expected) {
      ++mismatches;
      ADD_FAILURE() << "value " << hexBits(v) << ": formatted " << text << ", printf " << expected;
      if (mismatches >= 20) break;  // enough to see the pattern
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << values.size() << " values";
}

std::string textOf(const PlotText& text) {
  return std::string(text.view());
}

struct PointCase {
  const char* what;
  Point3 point;
  const char* line;
};

const PointCase kPointCases[] = {
    {"x and z, y left out", {1.25, 4.0, -0.5}, "1.250000  -0.500000\n"},
    {"origin", {0.0, 0.0, 0.0}, "0.000000  0.000000\n"},
    {"negative zero x", {-0.0, 1.0, 6.25}, "-0.000000  6.250000\n"},
    {"tiny values round to signed zero", {1e-7, 0.0, -1e-7}, "0.000000  -0.000000\n"},
    {"a depth that is not a number is not written",
     {7.6, std::numeric_limits<double>::quiet_NaN(), 5.75},
     "7.600000  5.750000\n"},
    {"non-finite coordinates",
     {std::numeric_limits<double>::infinity(), 0.0, -std::numeric_limits<double>::infinity()},
     "inf  -inf\n"},
    {"large coordinates",
     {1e15, 0.0, -123456789.125},
     "1000000000000000.000000  -123456789.125000\n"},
};

TEST(WritePlotPoint, WritesXTwoBlanksZAndALineEnd) {
  for (const PointCase& c : kPointCases) {
    const auto text = std::make_unique<PlotText>();
    writePlotPoint(*text, c.point);
    EXPECT_EQ(textOf(*text), c.line) << c.what;
  }
}

TEST(WritePlotPoint, AppendsAfterWhatIsAlreadyThere) {
  const auto text = std::make_unique<PlotText>();
  writePlotPoint(*text, {1.0, 0.0, 2.0});
  writeBreak(*text);
  writePlotPoint(*text, {-3.5, 9.0, 0.125});
  EXPECT_EQ(textOf(*text), "1.000000  2.000000\n\n-3.500000  0.125000\n");
}

TEST(WriteBreak, WritesOneEmptyLine) {
  const auto text = std::make_unique<PlotText>();
  writeBreak(*text);
  EXPECT_EQ(textOf(*text), "\n");
  writeBreak(*text);
  EXPECT_EQ(textOf(*text), "\n\n");
}

TEST(PlotText, ClearStartsTheTextAgain) {
  const auto text = std::make_unique<PlotText>();
  writePlotPoint(*text, {1.0, 0.0, 2.0});
  text->clear();
  EXPECT_EQ(textOf(*text), "");
  writeBreak(*text);
  EXPECT_EQ(textOf(*text), "\n");
}

TEST(WritePlotText, WritesABreakAfterEveryPolylineButTheSquare) {
  ModelParameters m{};
  initParameters(m);
  const auto drawing = std::make_unique<Drawing>();
  addPoint(*drawing, {1.0, 9.0, 2.0});
  addPoint(*drawing, {3.0, 9.0, 4.0});
  endPolyline(*drawing);
  addPoint(*drawing, {-0.5, 0.0, 0.25});
  endPolyline(*drawing);
  writeFrameSquare(*drawing, m);
  const auto text = std::make_unique<PlotText>();
  writePlotPoint(*text, {7.0, 7.0, 7.0});  // replaced, not appended to
  writePlotText(*drawing, *text);
  EXPECT_EQ(textOf(*text),
            "1.000000  2.000000\n"
            "3.000000  4.000000\n"
            "\n"
            "-0.500000  0.250000\n"
            "\n"
            "0.000000  0.000000\n"
            "0.000000  12.500000\n"
            "12.500000  12.500000\n"
            "12.500000  0.000000\n"
            "0.000000  0.000000\n");
}

TEST(WritePlotText, SquareFollowsThePictureSize) {
  ModelParameters m{};
  initParameters(m);
  m.pictureSize = 3.0625;
  const auto drawing = std::make_unique<Drawing>();
  writeFrameSquare(*drawing, m);
  const auto text = std::make_unique<PlotText>();
  writePlotText(*drawing, *text);
  EXPECT_EQ(textOf(*text),
            "0.000000  0.000000\n"
            "0.000000  3.062500\n"
            "3.062500  3.062500\n"
            "3.062500  0.000000\n"
            "0.000000  0.000000\n");
}

// The text buffer is sized from the drawing's own capacity: a full drawing of the longest
// numbers fits, so no parameter can make a frame's text run past its buffer.
TEST(WritePlotText, AFullDrawingOfTheLongestNumbersFits) {
  const auto drawing = std::make_unique<Drawing>();
  const double longest = -std::numeric_limits<double>::max();
  for (int i = 0; i < kMaxDrawingPoints; ++i) {
    addPoint(*drawing, {longest, 0.0, longest});
    if (drawing->polylineCount + 1 < kMaxDrawingPolylines) endPolyline(*drawing);
  }
  endPolyline(*drawing);
  ASSERT_FALSE(drawing->overflowed);
  ASSERT_EQ(drawing->polylineCount, kMaxDrawingPolylines);
  const auto text = std::make_unique<PlotText>();
  writePlotText(*drawing, *text);
  char number[kMaxNumberLength];
  const std::size_t n = formatFixed6(longest, number);
  ASSERT_EQ(n, kMaxNumberLength);
  const std::size_t expected =
      static_cast<std::size_t>(kMaxDrawingPoints) * (2 * n + 3) + (kMaxDrawingPolylines - 1);
  EXPECT_EQ(text->size, expected);
  EXPECT_LE(text->size, text->bytes.size());
}

// Writing past a full text is refused, never done: the size stays within the buffer.
TEST(WritePlotPoint, AFullTextTakesNoMore) {
  const auto text = std::make_unique<PlotText>();
  text->size = text->bytes.size() - 3;
  writePlotPoint(*text, {1.0, 0.0, 2.0});
  EXPECT_EQ(text->size, text->bytes.size() - 3);
  text->size = text->bytes.size();
  writeBreak(*text);
  EXPECT_EQ(text->size, text->bytes.size());
}

}  // namespace
}  // namespace tarvolk
