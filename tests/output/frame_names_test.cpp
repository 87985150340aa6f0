#include "output/frame_names.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolk {
namespace {

FrameNamePattern accepted(const std::string& text) {
  FrameNamePattern pattern;
  const std::string why = parseFrameNamePattern(text, pattern);
  EXPECT_EQ(why, "") << text;
  return pattern;
}

std::string nameOf(const FrameNamePattern& pattern, std::int64_t frameCount, std::int64_t k) {
  char name[kMaxFrameNameLength];
  const int length = formatFrameName(pattern, frameNumberDigits(pattern, frameCount), k, name);
  EXPECT_EQ(static_cast<std::size_t>(length), std::string(name).size()) << name;
  return name;
}

// The names as printf would give them for "%0Nd" with N the width asked for, or the digits
// of the frame count where none is.
TEST(FrameNamesTest, FrameNumbersArePaddedWithZeros) {
  struct Case {
    const char* pattern;
    std::int64_t frameCount;
    std::int64_t k;
    const char* name;
  };
  const Case kCases[] = {
      {"walk-%d.png", 150, 1, "walk-001.png"},
      {"walk-%d.png", 150, 42, "walk-042.png"},
      {"walk-%d.png", 150, 150, "walk-150.png"},
      {"walk-%d.png", 9, 9, "walk-9.png"},
      {"walk-%d.png", 10, 3, "walk-03.png"},
      {"walk-%d.png", 1, 1, "walk-1.png"},
      {"walk-%d.png", 2147483647, 7, "walk-0000000007.png"},
      {"walk-%03d.png", 5, 5, "walk-005.png"},
      {"walk-%03d.png", 5000, 1234, "walk-1234.png"},  // a width is a least, as in printf
      {"walk-%01d.png", 150, 7, "walk-7.png"},
      {"walk-%020d.png", 3, 3, "walk-00000000000000000003.png"},
      {"%d", 12, 5, "05"},
      {"out/frame%04d", 3, 2, "out/frame0002"},
      {"100%%-%d.png", 2, 1, "100%-1.png"},
      {"%%%d%%", 2, 2, "%2%"},
      {"a%%d-%d", 2, 1, "a%d-1"},
  };
  for (const Case& c : kCases) {
    const FrameNamePattern pattern = accepted(c.pattern);
    EXPECT_EQ(nameOf(pattern, c.frameCount, c.k), c.name)
        << c.pattern << " frame " << c.k << " of " << c.frameCount;
  }
}

// With every name of the same length, the names sort as the frames go.
TEST(FrameNamesTest, NamesWithoutAWidthSortInFrameOrder) {
  const FrameNamePattern pattern = accepted("walk-%d.png");
  std::string previous;
  for (std::int64_t k = 1; k <= 1000; ++k) {
    const std::string name = nameOf(pattern, 1000, k);
    EXPECT_LT(previous, name) << "frame " << k;
    previous = name;
  }
}

TEST(FrameNamesTest, EveryOtherUseOfAPercentSignIsRefusedWithAReason) {
  struct Case {
    const char* pattern;
    const char* says;  // a part of the reason
  };
  const Case kCases[] = {
      {"walk.png", "has no %d"},
      {"walk-100%%.png", "has no %d"},
      {"", "has no %d"},
      {"%d-%d.png", "two conversions, %d and %d"},
      {"%03d-%d.png", "two conversions, %03d and %d"},
      {"walk-%s.png", "%s cannot number the frames"},
      {"walk-%x.png", "%x cannot number the frames"},
      {"walk-%-3d.png", "%-3d cannot number the frames"},
      {"walk-%+d.png", "%+d cannot number the frames"},
      {"walk-%ld.png", "%ld cannot number the frames"},
      {"walk-%lld.png", "%lld cannot number the frames"},
      {"walk-%*d.png", "%*d cannot number the frames"},
      {"walk-%.3d.png", "%.3d cannot number the frames"},
      {"walk-%i.png", "%i cannot number the frames"},
      {"walk-%3d.png", "%3d would pad the frame number with spaces: write %03d"},
      {"walk-%0d.png", "%0d: the width N of %0Nd must be a number from 1 to 20"},
      {"walk-%00d.png", "%00d: the width"},
      {"walk-%007d.png", "%007d: the width"},
      {"walk-%021d.png", "%021d: the width"},
      {"walk-%0999999999999999999999d.png", "the width"},
      {"walk-%d.png%", "ends in the middle of a conversion"},
      {"walk-%d.png%03", "ends in the middle of a conversion"},
      {"frames-%d/", "ends with a slash"},
  };
  for (const Case& c : kCases) {
    FrameNamePattern pattern;
    pattern.head = "untouched";
    const std::string why = parseFrameNamePattern(c.pattern, pattern);
    EXPECT_NE(why.find(c.says), std::string::npos) << "'" << c.pattern << "': " << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << c.pattern << ": one line";
    EXPECT_EQ(pattern.head, "untouched") << c.pattern << ": a refused pattern changed the result";
  }
}

// The longest name a pattern can give has 19 digits (the largest frame number) or its
// width: it must fit NAME_MAX in every part and PATH_MAX with its terminator.
// A pattern is refused only when even its shortest name cannot be made; a run's names are
// checked on its last frame's name, the longest (frameNameLengthProblem), so a name that
// fits with the run's digits is taken though a longer number would not fit.
TEST(FrameNamesTest, NamesAreCheckedOnTheLastFramesName) {
  struct Case {
    std::string pattern;
    bool parsed;          // the pattern is accepted
    std::int64_t last;    // the run's last frame
    bool fits;            // its name can be made
  };
  const std::string fits(NAME_MAX - 19, 'a');  // + 19 digits: NAME_MAX exactly
  std::string longPath;
  while (longPath.size() + 200 < PATH_MAX - 1 - 19 - 2) longPath += std::string(199, 'p') + "/";
  const Case kCases[] = {
      {fits + "%d", true, INT64_MAX, true},
      {fits + "x%d", true, 999999999999999999, true},  // 18 digits: NAME_MAX
      {fits + "x%d", true, INT64_MAX, false},
      {std::string(NAME_MAX - 20, 'a') + "%020d", true, INT64_MAX, true},
      {std::string(NAME_MAX - 19, 'a') + "%020d", false, 1, false},
      {std::string(NAME_MAX - 1, 'a') + "%d", true, 9, true},
      {std::string(NAME_MAX - 1, 'a') + "%d", true, 10, false},
      {std::string(NAME_MAX, 'a') + "%d", false, 1, false},
      {std::string(NAME_MAX + 1, 'd') + "/%d", false, 1, false},  // a folder part too long
      {longPath + "%d", true, INT64_MAX, true},
      {longPath + std::string(PATH_MAX - longPath.size(), 'x') + "/%d", false, 1, false},
  };
  for (const Case& c : kCases) {
    const std::string context = std::to_string(c.pattern.size()) + " characters, frame " +
                                std::to_string(c.last);
    FrameNamePattern pattern;
    const std::string why = parseFrameNamePattern(c.pattern, pattern);
    EXPECT_EQ(why.empty(), c.parsed) << context << ": " << why;
    if (!c.parsed) continue;
    const int digits = frameNumberDigits(pattern, c.last);
    EXPECT_EQ(frameNameLengthProblem(pattern, digits, c.last).empty(), c.fits) << context;
    char name[kMaxFrameNameLength];
    const int length = formatFrameName(pattern, digits, c.last, name);
    EXPECT_EQ(static_cast<std::size_t>(length), std::strlen(name)) << context;
    const std::string text = name;
    const std::string number = std::to_string(c.last);
    EXPECT_EQ(text.substr(text.size() - number.size()), number) << "the number ends the name";
    if (c.fits) {
      EXPECT_LT(length, PATH_MAX) << context;
    }
  }
}

// printf's own reading of an accepted pattern in a run of frameCount frames: the conversion
// padded with zeros to the width the pattern gives ("%0Nd"), else to the number of digits of
// the frame count ("%d"). The names must be the ones it gives.
std::string printfName(const std::string& text, std::int64_t frameCount, std::int64_t k) {
  std::string format;
  int width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || text[i + 1] == '%') {
      format += text[i];
      if (text[i] == '%') format += text[++i];
      continue;
    }
    const std::size_t d = text.find('d', i);
    const std::string given = text.substr(i + 1, d - i - 1);  // "", or "0" and the width
    width = given.empty() ? static_cast<int>(std::to_string(frameCount).size()) : std::stoi(given);
    format += "%0*lld";
    i = d;
  }
  char name[kMaxFrameNameLength];
  std::snprintf(name, sizeof name, format.c_str(), width, static_cast<long long>(k));
  return name;
}

// Patterns made of the characters that matter, many of each kind: none may be read past
// its end, and every accepted one names its frames as printf would. A few valid patterns
// come first, so that a width given and a width left open are both met whatever the
// random ones hold.
TEST(FrameNamesTest, EveryAcceptedPatternNamesItsFramesAsPrintfWould) {
  std::vector<std::string> texts = {"walk-%d.png", "%d",       "%01d",         "%02d",
                                    "%03d",        "a%%%012d", "%020d%%",      "out/%05d.png",
                                    "%d%%",        "%%d-%d",   "x%04d-%%%%.y", "%010d"};
  const std::size_t fixedCount = texts.size();
  constexpr std::string_view kAlphabet = "%%%0123dddsl-.*/a";
  std::uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    const std::uint32_t length = next() % 10;
    for (std::uint32_t i = 0; i < length; ++i) text += kAlphabet[next() % kAlphabet.size()];
    texts.push_back(std::move(text));
  }
  int acceptedCount = 0;
  for (std::size_t t = 0; t < texts.size(); ++t) {
    const std::string& text = texts[t];
    FrameNamePattern pattern;
    const std::string why = parseFrameNamePattern(text, pattern);
    if (t < fixedCount) {
      EXPECT_EQ(why, "") << "'" << text << "' is a valid pattern";
    }
    if (!why.empty()) continue;
    ++acceptedCount;
    for (const std::int64_t frameCount :
         {std::int64_t{1}, std::int64_t{12}, std::int64_t{1500}, std::int64_t{123456}}) {
      for (const std::int64_t k : {std::int64_t{1}, std::int64_t{7}, frameCount}) {
        if (k > frameCount) continue;
        EXPECT_EQ(nameOf(pattern, frameCount, k), printfName(text, frameCount, k))
            << "'" << text << "' frame " << k << " of " << frameCount;
      }
    }
  }
  EXPECT_GT(acceptedCount, 100) << "the patterns hardly ever hold one valid conversion";
}

TEST(FrameNamesTest, OnlyTextWithAPercentSignIsMeantAsAPattern) {
  EXPECT_TRUE(looksLikeFrameNamePattern("walk-%03d.png"));
  EXPECT_TRUE(looksLikeFrameNamePattern("100%"));
  EXPECT_FALSE(looksLikeFrameNamePattern("walk.png"));
}

}  // namespace
}  // namespace tarvolk
