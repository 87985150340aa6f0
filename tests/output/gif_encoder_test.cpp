#include "output/gif_encoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "output/colour.hpp"
#include "picture/shading.hpp"

namespace tarvolk {
namespace {

// With flat shading every tone of the fill (the fill times 0.3 + 0.7 k / 15, rounded) is an
// entry of the palette as drawn, beside the lines, over an opaque and a transparent
// background; the palette stays a power of two that a GIF holds.
TEST(GifPaletteShading, HoldsEveryToneOfTheFill) {
  const Colour fill{200, 150, 100};
  struct Case {
    const char* what;
    std::optional<Colour> background;
  };
  const Case cases[] = {{"over white", Colour{255, 255, 255}}, {"transparent", std::nullopt}};
  for (const Case& c : cases) {
    PictureColours colours;
    colours.fill = fill;
    colours.background = c.background;
    const GifPalette p = makeGifPalette(colours, ShadingMode::flat);
    EXPECT_LE(p.size, 256) << c.what;
    EXPECT_EQ(p.size & (p.size - 1), 0) << c.what;
    const auto end = p.colours.begin() + p.colourCount;
    for (int k = 0; k < 16; ++k) {
      const double share = 0.3 + 0.7 * k / 15.0;
      const Colour tone{static_cast<std::uint8_t>(std::lround(200 * share)),
                        static_cast<std::uint8_t>(std::lround(150 * share)),
                        static_cast<std::uint8_t>(std::lround(100 * share))};
      EXPECT_NE(std::find(p.colours.begin(), end, tone), end) << c.what << ": tone " << k;
    }
    EXPECT_NE(std::find(p.colours.begin(), end, colours.line), end) << c.what;
  }
}

}  // namespace
}  // namespace tarvolk
