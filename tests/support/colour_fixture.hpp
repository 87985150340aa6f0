// A picture made by hand for the colour tests of every format, whose pixels are known
// without the library's drawing code: a square face [2, 10]^2 of the picture as two
// triangles sharing its diagonal (one running each way round) and a third inside the
// lower one running the other way, a line across it and a
// line above it placed on a pixel boundary, in an image of 101 pixels over the 12.5
// picture square with lines of 1 pixel (8 pixels a picture unit, the square's edges on
// pixel columns 16.5 and 80.5 and rows 20.5 and 84.5). Also RGBA pictures as ImageMagick
// decodes them, and the checks of their pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/colour.hpp"
#include "picture/drawing.hpp"
#include "picture/faces.hpp"

namespace tarvolk::test_support {

inline constexpr int kFixtureSize = 101;
inline constexpr double kFixturePictureSize = 12.5;

struct ColourFixture {
  std::unique_ptr<Drawing> drawing;
  std::unique_ptr<FaceTriangles> faces;
};

ColourFixture makeColourFixture();

// What a pixel of the fixture shows.
enum class FixtureArea {
  fill,        // inside the square, off the lines: wholly the fill
  diagonal,    // on the triangles' shared edge: wholly the fill too, no seam
  line,        // on the line across the square (over the fill) or above it
  background,  // away from everything (inside the border of the picture)
  fillEdge,    // half covered by the square's left edge
  lineEdge,    // half covered by the line above the square
};

struct FixturePixel {
  int c;
  int r;
  FixtureArea area;
  const char* what;
};

std::vector<FixturePixel> fixturePixels();

// The colours of a picture, as cases for every format's tests: the default, colours on an
// opaque background with and without a fill, and transparent backgrounds.
struct ColourCase {
  const char* what;
  PictureColours colours;
};
std::vector<ColourCase> colourCases();

// A decoded picture: width x height pixels of straight red, green, blue and alpha.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  const std::uint8_t* at(int c, int r) const {
    return rgba.data() + 4 * (static_cast<std::size_t>(r) * width + c);
  }
};

// ImageMagick's convert, beside identify; empty when it is not installed.
std::string imageMagickConvert();

// The images of the file (a GIF's frames as a player shows them, -coalesce) decoded by
// ImageMagick, each size x size; error says why they cannot be read.
std::vector<RgbaImage> decodeWithImageMagick(const std::string& convert, const std::string& path,
                                             int size, std::string& error);

std::string describePixel(const std::uint8_t* rgba);

// Checks the fixture's pixels in an image that shows it in the colours, allowing
// `tolerance` levels per channel on the wholly covered pixels. Edge pixels over an opaque
// background lie strictly between their two colours; over a transparent one they are
// partly transparent and keep their colour un-premultiplied (within 3 levels), unless
// binaryAlpha: then (as in a GIF) each is transparent, or opaque and near its colour
// blended over the matte (matteOf(colours)) at least half way, within 48 levels: the
// palette's nearest entry may be a blend with another colour in use.
void expectFixtureColours(const RgbaImage& image, const PictureColours& colours, int tolerance,
                          const std::string& context, bool binaryAlpha = false);

}  // namespace tarvolk::test_support
