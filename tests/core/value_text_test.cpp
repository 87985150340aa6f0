// Values read strictly and written back: integers and reals as the options and config lines
// give them, the shortest exact text of a number, and text made safe for one error line.
#include "core/value_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tarvolk {
namespace {

const char* const kIntRange = "out of range: an integer from -2147483648 to 2147483647";

TEST(ValueText, IntegersReadWholeOrNotAtAll) {
  const struct {
    const char* text;
    std::optional<int> value;  // nothing: refused with the error
    const char* error;
  } cases[] = {
      {"0", 0, nullptr},
      {"+8", 8, nullptr},
      {"-2147483648", -2147483647 - 1, nullptr},
      {"2147483647", 2147483647, nullptr},
      {"2147483648", std::nullopt, kIntRange},
      {"-99999999999", std::nullopt, kIntRange},
      {"", std::nullopt, "not an integer"},
      {"+", std::nullopt, "not an integer"},
      {"++8", std::nullopt, "not an integer"},
      {"+-8", std::nullopt, "not an integer"},
      {" 8", std::nullopt, "not an integer"},
      {"8 ", std::nullopt, "not an integer"},
      {"8.0", std::nullopt, "not an integer"},
      {"1e3", std::nullopt, "not an integer"},
      {"0x10", std::nullopt, "not an integer"},
  };
  for (const auto& c : cases) {
    int value = 12345;
    const std::optional<std::string> error = parseInt(c.text, value);
    if (c.value) {
      EXPECT_FALSE(error.has_value()) << "'" << c.text << "': " << error.value_or("");
      EXPECT_EQ(value, *c.value) << "'" << c.text << "'";
    } else {
      EXPECT_EQ(error, std::optional<std::string>(c.error)) << "'" << c.text << "'";
      EXPECT_EQ(value, 12345) << "'" << c.text << "': a refused text leaves the value";
    }
  }
}

// Beyond an int, a well-formed integer reads as the nearest int of its sign and parity;
// within an int and malformed, the text reads as parseInt reads it.
TEST(ValueText, SaturatedIntegersKeepTheirSignAndParity) {
  const int maxInt = 2147483647;
  const int minInt = -2147483647 - 1;
  const struct {
    const char* text;
    std::optional<int> value;  // nothing: "not an integer"
  } cases[] = {
      {"2147483647", maxInt},
      {"2147483648", maxInt - 1},
      {"2147483649", maxInt},
      {"+99999999999999999999999998", maxInt - 1},
      {"-2147483648", minInt},
      {"-2147483649", minInt + 1},
      {"-2147483650", minInt},
      {"-99999999999999999999999999", minInt + 1},
      {"-8", -8},
      {"+8", 8},
      {"2147483648x", std::nullopt},
      {"+-2147483648", std::nullopt},
      {"1e10", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    int value = 12345;
    const std::optional<std::string> error = parseSaturatedInt(c.text, value);
    if (c.value) {
      EXPECT_FALSE(error.has_value()) << "'" << c.text << "': " << error.value_or("");
      EXPECT_EQ(value, *c.value) << "'" << c.text << "'";
    } else {
      EXPECT_EQ(error, std::optional<std::string>("not an integer")) << "'" << c.text << "'";
      EXPECT_EQ(value, 12345) << "'" << c.text << "': a refused text leaves the value";
    }
  }
}

TEST(ValueText, RealsReadWholeOrNotAtAll) {
  const struct {
    const char* text;
    std::optional<double> value;
    const char* error;
  } cases[] = {
      {"30", 30.0, nullptr},
      {"+30", 30.0, nullptr},
      {"-30", -30.0, nullptr},
      {".5", 0.5, nullptr},
      {"1e1", 10.0, nullptr},
      {"inf", std::numeric_limits<double>::infinity(), nullptr},
      // Beyond a double's range: the double it rounds to, as IEEE 754 rounds.
      {"1e999", std::numeric_limits<double>::infinity(), nullptr},
      {"-1e999", -std::numeric_limits<double>::infinity(), nullptr},
      {"+1e999", std::numeric_limits<double>::infinity(), nullptr},
      {"1e-999", 0.0, nullptr},
      {"1e999x", std::nullopt, "not a number"},
      {"30x", std::nullopt, "not a number"},
      {" 30", std::nullopt, "not a number"},
      {"0x10", std::nullopt, "not a number"},
      {"", std::nullopt, "not a number"},
      {"+-5", std::nullopt, "not a number"},
      {"+ 5", std::nullopt, "not a number"},
      {"++5", std::nullopt, "not a number"},
  };
  for (const auto& c : cases) {
    double value = 7.0;
    const std::optional<std::string> error = parseReal(c.text, value);
    if (c.value) {
      EXPECT_FALSE(error.has_value()) << "'" << c.text << "': " << error.value_or("");
      EXPECT_EQ(value, *c.value) << "'" << c.text << "'";
    } else {
      EXPECT_EQ(error, std::optional<std::string>(c.error)) << "'" << c.text << "'";
      EXPECT_EQ(value, 7.0) << "'" << c.text << "': a refused text leaves the value";
    }
  }
  double value = 0;
  EXPECT_FALSE(parseReal("nan", value).has_value());
  EXPECT_TRUE(std::isnan(value));
  EXPECT_FALSE(parseReal("-1e-999", value).has_value());
  EXPECT_TRUE(value == 0.0 && std::signbit(value)) << value;
  // 4e-320 is a subnormal: a double holds it, though from_chars calls it out of range.
  EXPECT_FALSE(parseReal("4e-320", value).has_value());
  EXPECT_GT(value, 0.0);
  const struct {
    const char* text;
    bool beyond;
  } beyond[] = {{"1e999", true}, {"-1e-999", true}, {"+1e999", true}, {"1e308", false},
                {"inf", false},  {"1e999x", false}, {"", false}};
  for (const auto& c : beyond) EXPECT_EQ(isBeyondDouble(c.text), c.beyond) << c.text;
}

// A flag's value: the bare flag (an empty text) and yes, true, 1 set it; no, false, 0 clear
// it; anything else is refused and leaves it as it was.
TEST(ValueText, AFlagReadsItsWordsOnly) {
  const struct {
    const char* text;
    bool on;
  } read[] = {{"", true},    {"yes", true},    {"true", true}, {"1", true},
              {"no", false}, {"false", false}, {"0", false}};
  for (const auto& c : read) {
    for (const bool before : {false, true}) {
      bool on = before;
      EXPECT_EQ(parseFlag(c.text, on), std::nullopt) << "'" << c.text << "'";
      EXPECT_EQ(on, c.on) << "'" << c.text << "' over " << before;
    }
  }
  for (const char* text : {"maybe", "Yes", "YES", "2", "on", "off", " yes", "yes ", "-1"}) {
    for (const bool before : {false, true}) {
      bool on = before;
      EXPECT_EQ(parseFlag(text, on), std::optional<std::string>("not yes or no")) << text;
      EXPECT_EQ(on, before) << text;
    }
  }
}

TEST(ValueText, NumbersAreWrittenInTheirShortestExactForm) {
  EXPECT_EQ(numberText(12.5), "12.5");
  EXPECT_EQ(numberText(3.0 - 0.3), "2.7");
  EXPECT_EQ(numberText(0.2 - 0.3), "-0.09999999999999998");
  EXPECT_EQ(numberText(1e9), "1e+09");
  EXPECT_EQ(numberText(16.0), "16");
}

TEST(ValueText, ControlCharactersBecomeVisible) {
  const struct {
    std::string text;
    const char* shown;
  } cases[] = {
      {"plain 'text'", "plain 'text'"},      {"3\n0", "3\\n0"}, {"a\tb", "a\\tb"},
      {std::string("x\x01y", 3), "x\\x01y"}, {"\x7f", "\\x7f"}, {std::string("\0", 1), "\\x00"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // bytes of UTF-8 text stay
      {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
      // Bytes that are no UTF-8 are shown as their values, as a control character is.
      {"a\xff" "b", "a\\xffb"},
      {"\xc3", "\\xc3"},                       // a sequence cut short
      {"\xc3(", "\\xc3("},                     // a lead byte without its continuation
      {"\xc0\xaf", "\\xc0\\xaf"},                // an overlong "/"
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {"\xc2\x9b[2J", "\\xc2\\x9b[2J"},           // a C1 control (CSI)
      {"\xc2\xa0", "\xc2\xa0"},                 // U+00A0 is no control
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable(c.text), c.shown) << c.shown;
    EXPECT_EQ(inQuotes(c.text), "'" + std::string(c.shown) + "'") << c.shown;
  }
}

}  // namespace
}  // namespace tarvolk
