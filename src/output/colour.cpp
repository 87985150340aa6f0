/*
 * Turns colour text into 8-bit channels and back, and answers which matte applies and whether the
 * colours are the defaults. parseColour sends text starting with '#' to parseHex and compares
 * other text with the name table, letter case aside. Nothing here keeps state, and text that does
 * not fit yields an empty result.
 */
#include "output/colour.hpp"

namespace tarvolk {

namespace {

constexpr NamedColour kColourNames[] = {
    {"black", {0, 0, 0}},      {"white", {255, 255, 255}},  {"grey", {128, 128, 128}},
    {"gray", {128, 128, 128}}, {"silver", {192, 192, 192}}, {"red", {255, 0, 0}},
    {"orange", {255, 165, 0}}, {"yellow", {255, 255, 0}},   {"green", {0, 128, 0}},
    {"cyan", {0, 255, 255}},   {"blue", {0, 0, 255}},       {"navy", {0, 0, 128}},
    {"purple", {128, 0, 128}}, {"magenta", {255, 0, 255}},  {"brown", {165, 42, 42}},
    {"pink", {255, 192, 203}},
};

// The value of a hex digit, or -1.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Changes ASCII letters only, whatever the locale.
char lowerCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerCase(a[i]) != lowerCase(b[i])) return false;
  }
  return true;
}

// "#rrggbb" or "#rgb" with the '#' removed.
std::optional<Colour> parseHex(std::string_view digits) {
  // A lone "#" arrives here as empty text and is refused too.
  if (digits.size() != 3 && digits.size() != 6) return std::nullopt;
  int values[6] = {};
  for (std::size_t i = 0; i < digits.size(); ++i) {
    values[i] = hexDigit(digits[i]);
    if (values[i] < 0) return std::nullopt;
  }
  const auto channel = [&](int i) {
    // Times 17 doubles the digit: a is 10, and 170 is aa.
    if (digits.size() == 3) return static_cast<std::uint8_t>(values[i] * 17);
    // In ffa500 channel 1 takes values[2] and values[3], a and 5: 10 * 16 + 5 = 165.
    return static_cast<std::uint8_t>(values[2 * i] * 16 + values[2 * i + 1]);
  };
  return Colour{channel(0), channel(1), channel(2)};
}

}  // namespace

std::span<const NamedColour> colourNames() {
  return kColourNames;
}

std::optional<Colour> parseColour(std::string_view text) {
  if (!text.empty() && text[0] == '#') return parseHex(text.substr(1));
  for (const NamedColour& named : kColourNames) {
    if (sameIgnoringCase(text, named.name)) return named.colour;
  }
  return std::nullopt;
}

void hexText(Colour c, char (&out)[kColourTextLength]) {
  static const char kDigits[] = "0123456789abcdef";
  const std::uint8_t channels[] = {c.r, c.g, c.b};
  out[0] = '#';
  for (int i = 0; i < 3; ++i) {
    // The high four bits give the first digit, the low four the second: 165 becomes a5.
    out[1 + 2 * i] = kDigits[channels[i] >> 4];
    out[2 + 2 * i] = kDigits[channels[i] & 15];
  }
  out[7] = '\0';
}

Colour matteOf(const PictureColours& colours) {
  if (colours.matte) return *colours.matte;
  return colours.background.value_or(kWhite);
}

bool areDefaultColours(const PictureColours& colours) {
  // An empty background never equals kWhite, so a transparent picture is not default.
  return colours.line == kBlack && colours.background == kWhite && !colours.fill;
}

}  // namespace tarvolk
