/*
 * Draws a small flat picture at known places and checks the pixels that come of it in several
 * colour schemes. A test draws the result of makeColourFixture in the colours of a ColourCase, has
 * the picture as an RgbaImage, from decodeWithImageMagick if it is a file, and hands it to
 * expectFixtureColours. That walks fixturePixels and sends each pixel, by its area, to a check for
 * whole or half coverage. The points of the drawing and the list of pixels depend on each other
 * and must change together.
 */
#include "support/colour_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/tool_run.hpp"

namespace tarvolk::test_support {

namespace {

// The fixture is flat: x runs across the picture, z runs up it and y stays 0.
Point3 at(double x, double z) {
  return Point3{x, 0.0, z};
}

// The corners keep the order given, so the caller decides which way round the triangle runs.
FaceTriangle triangle(Point3 a, Point3 b, Point3 c) {
  return FaceTriangle{storedPoint(a), storedPoint(b), storedPoint(c), 0, false};
}

// Several lines go into one Drawing, so each call ends its own polyline before the next adds
// points.
void addPolyline(Drawing& d, std::initializer_list<Point3> points) {
  for (const Point3& p : points) addPoint(d, p);
  endPolyline(d);
}

bool near(int a, int b, int tolerance) {
  return std::abs(a - b) <= tolerance;
}

// Alpha is left to the caller: expectWhole wants 255, expectEdge a range.
bool isColour(const std::uint8_t* px, Colour c, int tolerance) {
  return near(px[0], c.r, tolerance) && near(px[1], c.g, tolerance) && near(px[2], c.b, tolerance);
}

// Every channel within the two colours' and some strictly inside where they differ.
bool isBetween(const std::uint8_t* px, Colour a, Colour b) {
  const int pa[] = {a.r, a.g, a.b};
  const int pb[] = {b.r, b.g, b.b};
  // Red over yellow differs in green alone: (255, 128, 0) passes, while green 0 or 255 leaves this
  // false. Two equal colours fail for any pixel, so an edge can be checked only between colours
  // that differ.
  bool inside = false;
  for (int i = 0; i < 3; ++i) {
    const int low = std::min(pa[i], pb[i]);
    const int high = std::max(pa[i], pb[i]);
    if (px[i] < low || px[i] > high) return false;
    if (px[i] > low && px[i] < high) inside = true;
  }
  return inside;
}

void expectWhole(const std::uint8_t* px, Colour c, int tolerance, const std::string& where) {
  const std::uint8_t expected[4] = {c.r, c.g, c.b, 255};
  EXPECT_TRUE(isColour(px, c, tolerance) && px[3] == 255)
      << where << ": " << describePixel(px) << ", expected " << describePixel(expected);
}

// Within `levels` in every channel of a + t (b - a) for some t in [0, 1/2].
bool isNearerTheFirst(const std::uint8_t* px, Colour a, Colour b, int levels) {
  const int pa[] = {a.r, a.g, a.b};
  const int pb[] = {b.r, b.g, b.b};
  // Steps of a hundredth up to t = 1/2; all three channels must fit at the same step. From black
  // to white the last step gives 127, so with 48 levels a grey of 175 still passes and 176 does
  // not.
  for (int step = 0; step <= 50; ++step) {
    bool close = true;
    for (int i = 0; i < 3; ++i) {
      close = close && near(px[i], pa[i] + (pb[i] - pa[i]) * step / 100, levels);
    }
    if (close) return true;
  }
  return false;
}

// How far a GIF's edge pixel may lie from its colour over the matte: the palette's nearest
// entry may be a blend of the other colours in use, a sixth of the way between them or so.
constexpr int kGifEdgeLevels = 48;

void expectEdge(const std::uint8_t* px, Colour colour, const PictureColours& colours,
                bool binaryAlpha, const std::string& where) {
  const std::optional<Colour>& background = colours.background;
  // Binary alpha matters only without a background: over an opaque one the edge must be a blend in
  // any format.
  if (!background && binaryAlpha) {
    EXPECT_TRUE(px[3] == 0 ||
                (px[3] == 255 && isNearerTheFirst(px, colour, matteOf(colours), kGifEdgeLevels)))
        << where << ": " << describePixel(px)
        << " is neither transparent nor its colour over the matte";
    return;
  }
  if (background) {
    EXPECT_TRUE(px[3] == 255 && isBetween(px, colour, *background))
        << where << ": " << describePixel(px) << " does not lie between its colours";
    return;
  }
  // Half coverage gives an alpha of about 128, so 65 to 191 passes. The colour must not be
  // darkened by that alpha, hence the narrow 3 levels.
  EXPECT_TRUE(px[3] > 64 && px[3] < 192 && isColour(px, colour, 3))
      << where << ": " << describePixel(px) << " is not its colour, half transparent";
}

}  // namespace

ColourFixture makeColourFixture() {
  ColourFixture f{std::make_unique<Drawing>(), std::make_unique<FaceTriangles>()};
  // Across the square's middle (row 50) and above it, centred on the boundary of rows 7 and
  // 8 (z = (100.5 - 8) / 8).
  addPolyline(*f.drawing, {at(1.0, 6.25), at(11.5, 6.25)});
  addPolyline(*f.drawing, {at(2.0, 11.5625), at(10.0, 11.5625)});
  // The square, and within its lower half a triangle running the other way: were the
  // windings not made to agree, their overlap would wind to 0 and stay empty.
  f.faces->count = 3;
  f.faces->triangles[0] = triangle(at(2, 2), at(10, 2), at(10, 10));  // counter-clockwise
  f.faces->triangles[1] = triangle(at(2, 2), at(2, 10), at(10, 10));  // clockwise
  f.faces->triangles[2] = triangle(at(3, 3), at(9, 9), at(9, 3));     // clockwise
  return f;
}

// The centre of column c lies at x = c / 8 and that of row r at z = (100 - r) / 8. So (56, 64) is
// x = 7, z = 4.5, inside the first and third triangles; pixels with c + r = 100 lie on the
// diagonal; and column 16 is centred on x = 2, the square's left edge, which covers half of it.
std::vector<FixturePixel> fixturePixels() {
  return {
      {75, 80, FixtureArea::fill, "inside the lower triangle"},
      {25, 30, FixtureArea::fill, "inside the upper triangle"},
      {56, 64, FixtureArea::fill, "inside two triangles running opposite ways"},
      {40, 60, FixtureArea::diagonal, "on the shared edge"},
      {60, 40, FixtureArea::diagonal, "on the shared edge"},
      {33, 67, FixtureArea::diagonal, "on the shared edge"},
      {70, 30, FixtureArea::diagonal, "on the shared edge"},
      {50, 50, FixtureArea::line, "on the line over the fill"},
      {30, 50, FixtureArea::line, "on the line over the fill"},
      {50, 12, FixtureArea::background, "above the square"},
      {90, 90, FixtureArea::background, "below and right of the square"},
      {5, 30, FixtureArea::background, "left of the square"},
      {16, 30, FixtureArea::fillEdge, "on the square's left edge"},
      {16, 70, FixtureArea::fillEdge, "on the square's left edge"},
      {50, 7, FixtureArea::lineEdge, "above the middle of the upper line"},
      {50, 8, FixtureArea::lineEdge, "below the middle of the upper line"},
  };
}

std::vector<ColourCase> colourCases() {
  const Colour red{255, 0, 0};
  const Colour light{0xd0, 0xd0, 0xd0};
  const Colour navy{0, 0, 128};
  const Colour yellow{255, 255, 0};
  PictureColours redOnYellow;
  redOnYellow.line = red;
  redOnYellow.background = yellow;
  PictureColours filled;
  filled.fill = light;
  PictureColours all;
  all.line = navy;
  all.background = yellow;
  all.fill = red;
  PictureColours clear;
  // A default PictureColours has a background, so a transparent picture must drop it explicitly.
  clear.background.reset();
  PictureColours clearFilled;
  clearFilled.line = red;
  clearFilled.background.reset();
  clearFilled.fill = light;
  return {{"black on white", PictureColours{}}, {"red on yellow", redOnYellow},
          {"filled light grey", filled},        {"navy on yellow, red fill", all},
          {"black on transparent", clear},      {"red on transparent, grey fill", clearFilled}};
}

std::string imageMagickConvert() {
  const std::string identify = TARVOLK_IDENTIFY;
  if (identify.empty()) return "";
  // Keeps the folder with its slash: /usr/bin/identify gives /usr/bin/convert. Without a slash,
  // rfind's npos + 1 wraps to 0 and the name is plain "convert".
  const std::string convert = identify.substr(0, identify.rfind('/') + 1) + "convert";
  return isExecutableFile(convert) ? convert : "";
}

// Success gives at least one image, so an empty result means failure; error is written only then.
// The path should be absolute, since convert runs in /tmp while the raw file is opened from the
// test's own folder.
std::vector<RgbaImage> decodeWithImageMagick(const std::string& convert, const std::string& path,
                                             int size, std::string& error) {
  const std::string raw = path + ".rgba";
  const ToolResult run =
      runTool({convert, path, "-coalesce", "-depth", "8", "rgba:" + raw}, "/tmp", 60);
  if (!run.started || run.exitStatus != 0) {
    error = "convert failed: " + run.err;
    return {};
  }
  std::ifstream in(raw, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  // Removed before the length is checked, so that a bad length leaves no file behind either.
  std::remove(raw.c_str());
  // Raw RGBA has no header, so the length alone tells the number of images: at size 101 one takes
  // 40804 bytes, and 122412 bytes are three.
  const std::size_t frame = static_cast<std::size_t>(size) * size * 4;
  if (bytes.empty() || bytes.size() % frame != 0) {
    error = "convert wrote " + std::to_string(bytes.size()) + " bytes, not whole pictures";
    return {};
  }
  std::vector<RgbaImage> images;
  for (std::size_t at = 0; at < bytes.size(); at += frame) {
    images.push_back(
        RgbaImage{size, size,
                  std::vector<std::uint8_t>(bytes.begin() + static_cast<long>(at),
                                            bytes.begin() + static_cast<long>(at + frame))});
  }
  return images;
}

std::string describePixel(const std::uint8_t* rgba) {
  std::ostringstream out;
  // Without int{} the stream would print the bytes as characters.
  out << "rgba(" << int{rgba[0]} << ", " << int{rgba[1]} << ", " << int{rgba[2]} << ", "
      << int{rgba[3]} << ")";
  return out.str();
}

void expectFixtureColours(const RgbaImage& image, const PictureColours& colours, int tolerance,
                          const std::string& context, bool binaryAlpha) {
  // These end the function on a mismatch, before any pixel is looked up at a place the image may
  // not have.
  ASSERT_EQ(image.width, kFixtureSize) << context;
  ASSERT_EQ(image.height, kFixtureSize) << context;
  const Colour fill = colours.fill.value_or(colours.background.value_or(kWhite));
  for (const FixturePixel& p : fixturePixels()) {
    std::ostringstream where;
    where << context << ", pixel (" << p.c << ", " << p.r << ") " << p.what;
    const std::uint8_t* px = image.at(p.c, p.r);
    switch (p.area) {
      case FixtureArea::fill:
      case FixtureArea::diagonal:
        // Without a fill the square's inside, diagonal and edge go unchecked; the lines and the
        // background are still checked.
        if (colours.fill) expectWhole(px, fill, tolerance, where.str());
        break;
      case FixtureArea::line:
        expectWhole(px, colours.line, tolerance, where.str());
        break;
      case FixtureArea::background:
        if (colours.background) {
          expectWhole(px, *colours.background, tolerance, where.str());
        } else {
          // Only alpha counts here: a fully transparent pixel may hold any colour.
          EXPECT_EQ(px[3], 0) << where.str() << ": " << describePixel(px) << " is not transparent";
        }
        break;
      case FixtureArea::fillEdge:
        if (colours.fill) expectEdge(px, fill, colours, binaryAlpha, where.str());
        break;
      case FixtureArea::lineEdge:
        expectEdge(px, colours.line, colours, binaryAlpha, where.str());
        break;
    }
  }
}

}  // namespace tarvolk::test_support
