/*
 * Checks the helpers that look at rows of pixels through a view: finding transparency, comparing,
 * copying and validating. The views are built on a buffer's own pointer, so the buffer must
 * outlive them. Rows are longer than their pixels, which shows whether a helper wrongly reads the
 * padding.
 */
#include "output/frame_pixels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tarvolk {
namespace {

// Rows of 3 RGBA pixels in a stride of 16 bytes: 4 padding bytes a row, set to 0 (an alpha
// of 0 there must not count, nor a difference there).
constexpr int kWidth = 3;
constexpr int kHeight = 2;
constexpr int kStride = 16;

// Fills everything with the padding value, then writes the pixels over it. Colour bytes are 10 * r
// + i, so the second pixel of row 1 is 14, 15, 16, 255.
std::vector<std::uint8_t> opaqueRows(std::uint8_t padding) {
  std::vector<std::uint8_t> bytes(kStride * kHeight, padding);
  for (int r = 0; r < kHeight; ++r) {
    for (int i = 0; i < 4 * kWidth; ++i) {
      bytes[static_cast<std::size_t>(r * kStride + i)] =
          (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(10 * r + i);
    }
  }
  return bytes;
}

FramePixels rgbaView(const std::vector<std::uint8_t>& bytes) {
  return FramePixels{bytes.data(), kWidth, kHeight, kStride, PixelLayout::rgba};
}

TEST(FramePixels, TransparencyIsAnAlphaBelowOpaqueWithinTheRows) {
  struct Case {
    const char* what;
    int alphaAt;  // the byte set to 254, -1 for none
    bool expected;
  };
  // The last pixel's alpha is byte 16 + 12 - 1 = 27, just before the last row's padding.
  const Case kCases[] = {
      {"all opaque, padding 0", -1, false},
      {"the last pixel's alpha", kStride + 4 * kWidth - 1, true},
      {"the first pixel's alpha", 3, true},
      {"a colour byte, not alpha", 2, false},
  };
  for (const Case& c : kCases) {
    auto bytes = opaqueRows(0);
    if (c.alphaAt >= 0) bytes[static_cast<std::size_t>(c.alphaAt)] = 254;
    EXPECT_EQ(hasTransparency(rgbaView(bytes)), c.expected) << c.what;
  }
  // Grey pixels have no alpha, so zero bytes are only black.
  const std::uint8_t grey[4] = {0, 0, 0, 0};
  EXPECT_FALSE(hasTransparency(FramePixels{grey, 2, 2, 2, PixelLayout::grey}));
}

TEST(FramePixels, SamePixelsComparesThePixelsOnly) {
  const auto a = opaqueRows(0);
  const auto paddedOtherwise = opaqueRows(7);
  EXPECT_TRUE(samePixels(rgbaView(a), rgbaView(paddedOtherwise)));

  auto changed = opaqueRows(0);
  changed[static_cast<std::size_t>(kStride + 4 * kWidth - 2)] ^= 1;  // last pixel's blue
  EXPECT_FALSE(samePixels(rgbaView(a), rgbaView(changed)));

  // Same memory with another width, then another layout: equal bytes are not enough for equal
  // pixels.
  FramePixels narrower = rgbaView(a);
  narrower.width = 2;
  EXPECT_FALSE(samePixels(rgbaView(a), narrower));
  FramePixels asGrey{a.data(), kWidth, kHeight, kStride, PixelLayout::grey};
  EXPECT_FALSE(samePixels(rgbaView(a), asGrey));
}

TEST(FramePixels, CopyKeepsThePixelsPackedAfterTheSourceChanges) {
  auto source = opaqueRows(9);
  PixelCopy copy;
  EXPECT_TRUE(copy.empty());
  copy.assign(rgbaView(source));
  const auto original = opaqueRows(9);
  // Overwrites the source, so a copy that had merely kept the pointer would now show ones.
  source.assign(source.size(), 1);
  ASSERT_FALSE(copy.empty());
  // Packed means 12 bytes a row instead of the source's 16.
  EXPECT_EQ(copy.view().stride, 4 * kWidth);
  EXPECT_TRUE(samePixels(copy.view(), rgbaView(original)));
  EXPECT_FALSE(samePixels(copy.view(), rgbaView(source)));
}

// Four RGBA pixels need 16 bytes a row, so a stride of 15 is one short, while four grey pixels fit
// in 4.
TEST(FramePixels, ViewsNeedRowsThatHoldTheirWidth) {
  const std::uint8_t bytes[16] = {};
  EXPECT_TRUE(isValidView(FramePixels{bytes, 4, 1, 16, PixelLayout::rgba}));
  EXPECT_FALSE(isValidView(FramePixels{bytes, 4, 1, 15, PixelLayout::rgba}));
  EXPECT_TRUE(isValidView(FramePixels{bytes, 4, 1, 4, PixelLayout::grey}));
  EXPECT_FALSE(isValidView(FramePixels{nullptr, 4, 1, 16, PixelLayout::rgba}));
  EXPECT_FALSE(isValidView(FramePixels{bytes, 0, 1, 16, PixelLayout::rgba}));
}

}  // namespace
}  // namespace tarvolk
