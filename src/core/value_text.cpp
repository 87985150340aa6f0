#include "core/value_text.hpp"

#include <charconv>
#include <climits>
#include <cstdio>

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

}  // namespace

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
  if (result.ec == std::errc::result_out_of_range && result.ptr == digits.data() + digits.size()) {
    return std::string("out of the range of a double");
  }
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size() || digits.empty()) {
    return std::string("not a number");
  }
  value = parsed;
  return std::nullopt;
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
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string inQuotes(std::string_view text) {
  std::string quoted = "'";
  quoted += printable(text);
  quoted += '\'';
  return quoted;
}

}  // namespace tarvolk
