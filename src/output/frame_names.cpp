#include "output/frame_names.hpp"

#include <algorithm>
#include <cassert>
#include <string>
#include <utility>

namespace tarvolk {

namespace {

// A numbered name in the text's own extension, for the refusal of a text without a frame
// number: "walk%%.ext" gives "walk-%03d.ext".
std::string numberedExample(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  const std::size_t slash = text.rfind('/');
  const bool extension = dot != std::string_view::npos &&
                         (slash == std::string_view::npos || dot > slash) &&
                         text.find('%', dot) == std::string_view::npos;
  return "walk-%03d" + std::string(extension ? text.substr(dot) : std::string_view());
}

constexpr std::string_view kFlags = "-+ #0'";
constexpr std::string_view kLengths = "hlLqjzt";

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isOneOf(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}

// The length of the conversion that starts at text[at] == '%', as printf would read it:
// flags, width, precision, length and the conversion's letter. 0 when the text ends first.
std::size_t conversionLength(std::string_view text, std::size_t at) {
  // In "walk-%03d.png" the percent sign is at 5: the flags take the 0, the width takes the 3, and
  // i stops on the d at 8, which gives 8 + 1 - 5 = 4. Forms that are refused later are measured
  // too, so that the message can quote them whole.
  std::size_t i = at + 1;
  const auto skip = [&](auto accepts) {
    while (i < text.size() && accepts(text[i])) ++i;
  };
  skip([](char c) { return isOneOf(c, kFlags); });
  skip([](char c) { return isDigit(c) || c == '*'; });
  if (i < text.size() && text[i] == '.') {
    ++i;
    skip([](char c) { return isDigit(c) || c == '*'; });
  }
  skip([](char c) { return isOneOf(c, kLengths); });
  return i < text.size() ? i + 1 - at : 0;
}

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), isDigit);
}

int toNumber(std::string_view digits) {
  // There is no overflow check: the caller passes at most two digits.
  int n = 0;
  for (const char c : digits) n = n * 10 + (c - '0');
  return n;
}

// The zero padding of a conversion "%d" (0) or "%0Nd" (N); -1 for any other conversion,
// with the reason in why.
int paddingOf(std::string_view conversion, std::string& why) {
  if (conversion == "%d") return 0;
  const std::string quoted(conversion);
  // What lies between the percent sign and the letter: "03" for "%03d", "l" for "%ld", nothing for
  // "%s". A conversion has at least two characters, so the subtraction cannot wrap.
  const std::string_view width = conversion.substr(1, conversion.size() - 2);
  if (conversion.back() != 'd' || width.empty() || !allDigits(width)) {
    why = quoted + " cannot number the frames: write %d or %0Nd (and %% for a percent sign)";
    return -1;
  }
  if (width.front() != '0') {
    why = quoted + " would pad the frame number with spaces: write %0" + std::string(width) +
          "d to pad it with zeros";
    return -1;
  }
  const std::string_view n = width.substr(1);
  // The size is tested before toNumber runs, which keeps the value small. "%0d" fails as empty,
  // "%00d" for its second zero and "%021d" for exceeding the limit.
  if (n.empty() || n.front() == '0' || n.size() > 2 || toNumber(n) > kMaxFrameNumberWidth) {
    why = quoted + ": the width N of %0Nd must be a number from 1 to " +
          std::to_string(kMaxFrameNumberWidth);
    return -1;
  }
  return toNumber(n);
}

// Why a name of `length` characters whose longest part between slashes has `part` cannot
// be made, for "the name of frame K would have ...", or "" when it can.
std::string nameLengthProblem(std::size_t length, std::size_t part) {
  if (length > kMaxPathLength) {
    return " would have " + std::to_string(length) + " characters, more than the " +
           std::to_string(kMaxPathLength) + " a path may have";
  }
  if (part > NAME_MAX && part == length) {
    return " would have " + std::to_string(length) + " characters, more than the " +
           std::to_string(NAME_MAX) + " a file name may have";
  }
  if (part > NAME_MAX) {
    return " would have a part of " + std::to_string(part) + " characters between slashes, " +
           "more than the " + std::to_string(NAME_MAX) + " a file name may have";
  }
  return {};
}

// The longest part between slashes of name.
std::size_t longestPart(std::string_view name) {
  std::size_t longest = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    longest = std::max(longest, slash - start);
    start = slash + 1;
  }
  return longest;
}

// The length of the names' text around the number, and of the longest part between slashes
// of a name whose number has `digits` digits.
std::size_t nameLength(const FrameNamePattern& pattern, int digits) {
  return pattern.head.size() + static_cast<std::size_t>(digits) + pattern.tail.size();
}

std::size_t longestPart(const FrameNamePattern& pattern, int digits) {
  const std::string_view head = pattern.head;
  const std::string_view tail = pattern.tail;
  const std::size_t headSlash = head.rfind('/');
  const std::size_t tailSlash = tail.find('/');
  const std::size_t numberPart =
      (headSlash == std::string_view::npos ? head.size() : head.size() - headSlash - 1) +
      static_cast<std::size_t>(digits) +
      (tailSlash == std::string_view::npos ? tail.size() : tailSlash);
  return std::max({numberPart, longestPart(head), longestPart(tail)});
}

int digitsOf(std::int64_t k) {
  int digits = 1;
  for (std::int64_t rest = k; rest >= 10; rest /= 10) ++digits;
  return digits;
}

}  // namespace

bool looksLikeFrameNamePattern(std::string_view text) {
  return text.find('%') != std::string_view::npos;
}

std::string parseFrameNamePattern(std::string_view text, FrameNamePattern& pattern) {
  FrameNamePattern read;
  bool numbered = false;
  std::string firstConversion;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string& part = numbered ? read.tail : read.head;
    if (text[i] != '%') {
      part += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      part += '%';
      ++i;
      continue;
    }
    const std::size_t length = conversionLength(text, i);
    if (length == 0) {
      return "ends in the middle of a conversion: write %% for a percent sign";
    }
    const std::string_view conversion = text.substr(i, length);
    std::string why;
    const int width = paddingOf(conversion, why);
    if (width < 0) return why;
    if (numbered) {
      return "holds two conversions, " + firstConversion + " and " + std::string(conversion) +
             ": one numbers the frames";
    }
    numbered = true;
    firstConversion = conversion;
    read.width = width;
    i += length - 1;
  }
  if (!numbered) return "has no %d for the frame number (as in " + numberedExample(text) + ")";
  if (!text.empty() && text.back() == '/')
    return "ends with a slash: it names a folder, not a file";
  // Even the shortest number leaves no name that can be made: no run can use the pattern.
  const int fewest = std::max(read.width, 1);
  if (std::string why = nameLengthProblem(nameLength(read, fewest), longestPart(read, fewest));
      !why.empty()) {
    return "makes names that" + why;
  }
  pattern = std::move(read);
  return {};
}

FrameNamePattern testFrameNames(std::string_view extension) {
  return FrameNamePattern{"TEST", std::string(extension), 2};
}

int frameNumberDigits(const FrameNamePattern& pattern, std::int64_t frameCount) {
  assert(frameCount >= 0 && "a negative frame count");
  if (pattern.width > 0) return pattern.width;
  int digits = 1;
  // 150 goes to 15 and then 1, which makes 3 digits; counts from 0 to 9 give 1.
  for (std::int64_t rest = frameCount; rest >= 10; rest /= 10) ++digits;
  return digits;
}

std::string frameNameLengthProblem(const FrameNamePattern& pattern, int digits, std::int64_t k) {
  const int shown = std::max(digits, digitsOf(k));
  const std::string why =
      nameLengthProblem(nameLength(pattern, shown), longestPart(pattern, shown));
  if (why.empty()) return why;
  return "the name of frame " + std::to_string(k) + why;
}

int formatFrameName(const FrameNamePattern& pattern, int digits, std::int64_t k,
                    char (&name)[kMaxFrameNameLength]) {
  assert(k >= 1 && "frames are numbered from 1");
  assert(digits >= 1 && digits <= kMaxFrameNumberWidth && "padding out of range");
  // Still bounds the padding loop where asserts are compiled out.
  digits = std::clamp(digits, 1, kMaxFrameNumberWidth);  // the number's buffer holds no more
  char number[kMaxFrameNumberWidth + 1];
  int length = 0;
  // Digits come out lowest first and the zeros follow them, so the copy below runs backwards: 7
  // with 3 digits is stored as "700" and written as "007". A number longer than digits is not cut.
  for (std::int64_t rest = k; rest > 0; rest /= 10)
    number[length++] = static_cast<char>('0' + rest % 10);
  while (length < digits) number[length++] = '0';
  const std::size_t total =
      pattern.head.size() + static_cast<std::size_t>(length) + pattern.tail.size();
  assert(total < sizeof name && "a frame name longer than the pattern allows");
  char* out = name;
  out = std::copy(pattern.head.begin(), pattern.head.end(), out);
  for (int i = length - 1; i >= 0; --i) *out++ = number[i];
  out = std::copy(pattern.tail.begin(), pattern.tail.end(), out);
  *out = '\0';
  return static_cast<int>(total);
}

}  // namespace tarvolk
