// Colours of the pictures: 8-bit red, green and blue, read from the text a user writes
// (#rrggbb, #rgb or a name) and written back as #rrggbb. The colours a picture is drawn in
// (the lines, the background or none, the faces' fill or none, and the matte that a
// format without alpha (takesMatte) blends the edges with over a transparent background)
// are kept together.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarvolk {

struct Colour {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  friend bool operator==(Colour, Colour) = default;
};

inline constexpr Colour kBlack{0, 0, 0};
inline constexpr Colour kWhite{255, 255, 255};

struct NamedColour {
  std::string_view name;
  Colour colour;
};

// The colour names that are understood, as CSS defines them: black, white, grey,
// gray, silver, red, orange, yellow, green, cyan, blue, navy, purple, magenta, brown, pink.
std::span<const NamedColour> colourNames();

// The colour text names: "#rrggbb", "#rgb" (each digit doubled, #0a8 is #00aa88), hex
// digits in either case, or one of colourNames() in any case. Nothing for any other text,
// including surrounding blanks and "none".
std::optional<Colour> parseColour(std::string_view text);

// The room hexText needs: "#rrggbb" and a terminator.
inline constexpr int kColourTextLength = 8;

// The colour as "#rrggbb" in lower case, terminated.
void hexText(Colour c, char (&out)[kColourTextLength]);

// The colours a picture is drawn in.
struct PictureColours {
  Colour line = kBlack;
  std::optional<Colour> background = kWhite;  // nothing: transparent
  std::optional<Colour> fill;                 // the faces' colour; nothing: not filled
  // What a format without alpha (takesMatte) blends the edges over a transparent
  // background with; nothing: the background, or white when the background is transparent.
  std::optional<Colour> matte;
};

// The colour a format without alpha blends with: the matte, else the background, else
// white.
Colour matteOf(const PictureColours& colours);

// The colour a straight (not premultiplied) RGBA pixel shows laid over the matte, each
// channel (channel * alpha + matte * (255 - alpha)) / 255 rounded to the nearest, into
// rgb[0 .. 2]; rgb may be rgba itself.
inline void overMatte(const std::uint8_t* rgba, Colour matte, std::uint8_t* rgb) {
  const int a = rgba[3];
  const int m[3] = {matte.r, matte.g, matte.b};
  for (int i = 0; i < 3; ++i) {
    rgb[i] = static_cast<std::uint8_t>((rgba[i] * a + m[i] * (255 - a) + 127) / 255);
  }
}

// True for the colours of the built-in picture: black lines on white, nothing filled. The
// matte does not count, as only a transparent background uses it.
bool areDefaultColours(const PictureColours& colours);

}  // namespace tarvolk
