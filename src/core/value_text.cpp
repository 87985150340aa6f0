#include "core/value_text.hpp"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace tarvolk {

namespace {

// "+" is accepted before a number, which from_chars does not take itself.
std::string_view withoutPlus(std::string_view text) {
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  return text;
}

enum class IntReading { read, malformed, beyondInt };

// Reads the whole of digits (after withoutPlus) as a decimal int.
IntReading readInt(std::string_view digits, int& value) {
  int parsed = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  const bool whole = result.ptr == digits.data() + digits.size();
  if (result.ec == std::errc::result_out_of_range && whole) return IntReading::beyondInt;
  if (result.ec != std::errc() || !whole || digits.empty()) return IntReading::malformed;
  value = parsed;
  return IntReading::read;
}

// The int nearest to a well-formed integer beyond an int, of its sign and parity.
int saturated(std::string_view digits) {
  const bool odd = (digits.back() - '0') % 2 != 0;
  if (digits.front() == '-') return odd ? INT_MIN + 1 : INT_MIN;
  return odd ? INT_MAX : INT_MAX - 1;
}

// The double a well-formed decimal beyond a double's range rounds to: an infinity of its
// sign when its magnitude is too large, a zero (or the nearest subnormal) of its sign when
// it is too small. The text has the form from_chars read, which strtod reads alike in the C
// locale the program keeps.
double beyondDouble(std::string_view digits) {
  const std::string text(digits);
  return std::strtod(text.c_str(), nullptr);
}

// The length of the well-formed UTF-8 sequence at text[at] of a character that is not a
// control character (U+0080 to U+009F are C1 controls), or 0.
std::size_t printableSequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned lead = byte(at);
  const auto continuation = [&](std::size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (!continuation(at + 1)) return 0;
    return lead == 0xC2 && byte(at + 1) < 0xA0 ? 0 : 2;
  }
  unsigned low = 0x80;
  unsigned high = 0xBF;
  std::size_t length = 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!continuation(at + i)) return 0;
  }
  return length;
}

void appendHex(std::string& out, unsigned char byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02x", byte);
  out += hex;
}

}  // namespace

bool needsEscaping(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7f) {
      ++i;
      continue;
    }
    const std::size_t length = byte >= 0x80 ? printableSequence(text, i) : 0;
    if (length == 0) return true;
    i += length;
  }
  return false;
}

std::optional<std::string> parseInt(const std::string& text, int& value) {
  switch (readInt(withoutPlus(text), value)) {
    case IntReading::read:
      return std::nullopt;
    case IntReading::beyondInt:
      return "out of range: an integer from " + std::to_string(INT_MIN) + " to " +
             std::to_string(INT_MAX);
    case IntReading::malformed:
      break;
  }
  return std::string("not an integer");
}

std::optional<std::string> parseSaturatedInt(const std::string& text, int& value) {
  const std::string_view digits = withoutPlus(text);
  switch (readInt(digits, value)) {
    case IntReading::read:
      return std::nullopt;
    case IntReading::beyondInt:
      value = saturated(digits);
      return std::nullopt;
    case IntReading::malformed:
      break;
  }
  return std::string("not an integer");
}

std::optional<std::string> parseReal(const std::string& text, double& value) {
  const std::string_view digits = withoutPlus(text);
  double parsed = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  const bool whole = result.ptr == digits.data() + digits.size() && !digits.empty();
  if (result.ec == std::errc::result_out_of_range && whole) {
    value = beyondDouble(digits);
    return std::nullopt;
  }
  if (result.ec != std::errc() || !whole) return std::string("not a number");
  value = parsed;
  return std::nullopt;
}

bool isBeyondDouble(const std::string& text) {
  const std::string_view digits = withoutPlus(text);
  double parsed = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  return result.ec == std::errc::result_out_of_range && !digits.empty() &&
         result.ptr == digits.data() + digits.size();
}

std::optional<std::string> parseFlag(std::string_view text, bool& on) {
  if (text.empty() || text == "yes" || text == "true" || text == "1") {
    on = true;
    return std::nullopt;
  }
  if (text == "no" || text == "false" || text == "0") {
    on = false;
    return std::nullopt;
  }
  return std::string("not yes or no");
}

std::string numberText(double v) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, v);
  return std::string(text, result.ptr);
}

std::string printable(std::string_view text) {
  if (!needsEscaping(text)) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      const std::size_t length = printableSequence(text, i);
      if (length == 0) {
        appendHex(out, byte);
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      appendHex(out, byte);
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

std::string inQuotes(std::string_view text) {
  std::string quoted = "'";
  quoted += printable(text);
  quoted += '\'';
  return quoted;
}

std::string joinedList(const std::vector<std::string>& words, std::string_view lastJoin) {
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) list += i + 1 == words.size() ? lastJoin : std::string_view(", ");
    list += words[i];
  }
  return list;
}

std::string printablePrefix(std::string_view text, std::size_t most) {
  const std::string shown = printable(text.substr(0, most));
  return text.size() > most ? shown + "..." : shown;
}

void appendInteger(std::string& out, std::int64_t v) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  out.append(text, static_cast<std::size_t>(end - text));
}

}  // namespace tarvolk
