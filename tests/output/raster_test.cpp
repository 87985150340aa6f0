#include "output/raster.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "frame/frame.hpp"
#include "output/image_settings.hpp"
#include "picture/faces.hpp"
#include "support/chip_views.hpp"
#include "support/colour_fixture.hpp"
#include "support/image_checks.hpp"
#include "support/sink_runs.hpp"

namespace tarvolk {
namespace {

using test_support::compareInk;
using test_support::describe;
using test_support::drawingSegments;
using test_support::drawModelFrame;
using test_support::GreyImage;
using test_support::InkReport;
using test_support::newDrawing;
using test_support::walkingModel;

constexpr double kPictureSize = 12.5;
// A line along pixel edges covers whole pixels: black within this many grey levels, and
// its neighbours white within as many.
constexpr int kAlignedTolerance = 2;
constexpr double kMinDarkInsideShare = 0.995;
constexpr double kMinCoveredShare = 0.98;

GreyImage greysOf(const Raster& raster) {
  GreyImage image{raster.width(), raster.height(), {}};
  image.pixels.resize(static_cast<std::size_t>(raster.width()) * raster.height());
  for (int r = 0; r < raster.height(); ++r) {
    raster.readGreyRow(r, image.pixels.data() + static_cast<std::ptrdiff_t>(r) * raster.width());
  }
  return image;
}

void addPolyline(Drawing& d, const std::vector<Point3>& points) {
  for (const Point3& p : points) addPoint(d, p);
  endPolyline(d);
}

Point3 at(double x, double z) {
  return Point3{x, 0.0, z};
}

// With 101 pixels and lines of 1 pixel, a picture unit is 8 pixels and the picture square
// runs from pixel edge 0.5 to 100.5: z = 6.25 lies on the middle of pixel row 50 and
// x = 3.125 on the middle of pixel column 25.
TEST(RasterTest, PlacesLinesByThePictureSquareWithZUpward) {
  ImageSettings settings;
  settings.size = 101;
  settings.lineWidth = test_support::lineWidthSettingFor(1.0, 101);
  Raster raster(settings, kPictureSize);
  ASSERT_TRUE(raster.isReady());
  auto d = newDrawing();
  addPolyline(*d, {at(0.5, 6.25), at(12.0, 6.25)});   // across, at row 50
  addPolyline(*d, {at(3.125, 0.5), at(3.125, 3.0)});  // upward from the bottom, at column 25
  raster.draw(*d);
  const GreyImage image = greysOf(raster);
  for (int c = 10; c <= 90; ++c) {
    EXPECT_LE(image.at(c, 50), kAlignedTolerance) << "column " << c;
    EXPECT_GE(image.at(c, 49), 255 - kAlignedTolerance) << "column " << c;
    EXPECT_GE(image.at(c, 51), 255 - kAlignedTolerance) << "column " << c;
  }
  // z from 0.5 to 3 is rows 100.5 - 4 = 96.5 up to 100.5 - 24 = 76.5: near the bottom.
  for (int r = 78; r <= 95; ++r) {
    EXPECT_LE(image.at(25, r), kAlignedTolerance) << "row " << r;
    EXPECT_GE(image.at(24, r), 255 - kAlignedTolerance) << "row " << r;
    EXPECT_GE(image.at(26, r), 255 - kAlignedTolerance) << "row " << r;
  }
  for (int r = 5; r <= 45; ++r)
    EXPECT_EQ(image.at(25, r), 255) << "row " << r << " is above the line";
}

// The border square of a frame lies on the image's outermost pixels, so that the picture
// square fills the image.
TEST(RasterTest, BorderSquareIsTheImagesEdge) {
  const int kSizes[] = {480, 64};
  for (const int size : kSizes) {
    ImageSettings settings;
    settings.size = size;
    settings.lineWidth = test_support::lineWidthSettingFor(1.0, size);
    Raster raster(settings, kPictureSize);
    ASSERT_TRUE(raster.isReady());
    const auto m = walkingModel(4, 16);
    auto d = newDrawing();
    drawModelFrame(*m, 1, *d);
    raster.draw(*d);
    const GreyImage image = greysOf(raster);
    // Along the sides the pixels are wholly covered; the round joins leave the corner
    // pixels a little short of black.
    for (int i = 1; i < size - 1; ++i) {
      EXPECT_LE(image.at(0, i), kAlignedTolerance) << "size " << size << ", left, row " << i;
      EXPECT_LE(image.at(size - 1, i), kAlignedTolerance)
          << "size " << size << ", right, row " << i;
      EXPECT_LE(image.at(i, 0), kAlignedTolerance) << "size " << size << ", top, column " << i;
      EXPECT_LE(image.at(i, size - 1), kAlignedTolerance)
          << "size " << size << ", bottom, column " << i;
    }
    for (const int corner : {0, size - 1}) {
      EXPECT_LE(image.at(corner, 0), test_support::kDarkGrey) << "size " << size;
      EXPECT_LE(image.at(corner, size - 1), test_support::kDarkGrey) << "size " << size;
    }
    EXPECT_GE(image.at(1, size / 2), 255 - kAlignedTolerance) << "size " << size;
  }
}

// A point that cannot be drawn breaks its polyline: nothing joins the points around it.
TEST(RasterTest, PointsThatCannotBeDrawnBreakThePolyline) {
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  const Point3 kBreaks[] = {at(kNan, 6.0), at(6.0, kInf), at(-kInf, 1.0), at(2e7, 6.0),
                            at(6.0, -2e7)};
  ImageSettings settings;
  settings.size = 101;
  settings.lineWidth = test_support::lineWidthSettingFor(1.0, 101);
  Raster raster(settings, kPictureSize);
  ASSERT_TRUE(raster.isReady());
  for (const Point3& gap : kBreaks) {
    std::ostringstream context;
    context << "gap at (" << gap.x << ", " << gap.z << ")";
    auto d = newDrawing();
    addPolyline(*d, {at(1.0, 6.25), at(2.0, 6.25), gap, at(10.0, 6.25), at(11.0, 6.25)});
    raster.draw(*d);
    const GreyImage image = greysOf(raster);
    // Pixel columns 8.5 .. 16.5 and 80.5 .. 88.5 hold the two pieces, nothing between.
    EXPECT_LE(image.at(12, 50), kAlignedTolerance) << context.str();
    EXPECT_LE(image.at(84, 50), kAlignedTolerance) << context.str();
    int inked = 0;
    for (int r = 0; r < 101; ++r) {
      for (int c = 20; c <= 76; ++c) inked += image.at(c, r) != 255 ? 1 : 0;
    }
    EXPECT_EQ(inked, 0) << context.str();
  }
}

// A whole frame, at both samplings and several line widths: the dark pixels lie on the
// frame's lines and cover them, and the rest is pure white.
TEST(RasterTest, DrawsEveryLineOfAFrameAndNothingElse) {
  struct Case {
    Antialias antialias;
    int size;
    double lineWidth;
  };
  const Case kCases[] = {{Antialias::fine, 480, 1.0},
                         {Antialias::fast, 480, 1.0},
                         {Antialias::fine, 300, 3.0},
                         {Antialias::fast, 777, 2.0},
                         {Antialias::fine, 2048, 12.0}};
  const auto m = walkingModel(24, 16);
  auto d = newDrawing();
  drawModelFrame(*m, 7, *d);
  for (const Case& c : kCases) {
    std::ostringstream context;
    context << (c.antialias == Antialias::fine ? "fine" : "fast") << ", size " << c.size
            << ", line width " << c.lineWidth;
    ImageSettings settings;
    settings.size = c.size;
    settings.lineWidth = test_support::lineWidthSettingFor(c.lineWidth, c.size);
    Raster raster(settings, kPictureSize, c.antialias);
    ASSERT_TRUE(raster.isReady()) << context.str();
    raster.draw(*d);
    const InkReport ink = compareInk(
        greysOf(raster), drawingSegments(*d, c.size, kPictureSize, c.lineWidth), c.lineWidth);
    EXPECT_GE(ink.darkInsideShare(), kMinDarkInsideShare) << context.str() << ": " << describe(ink);
    EXPECT_GE(ink.coveredShare(), kMinCoveredShare) << context.str() << ": " << describe(ink);
    EXPECT_EQ(ink.strayPixels, 0) << context.str() << ": " << describe(ink);
  }
}

// Lines of the default width stay black in small images: never thinner than one pixel, a
// long horizontal line (the border square's top and bottom) has in every column a pixel
// as dark as kMaxDarkest. Scaled down with the image, the lines of 240 pixels were half a
// pixel wide and no darker than mid grey.
TEST(RasterTest, DefaultLinesOfSmallImagesStayBlack) {
  constexpr int kMaxDarkest = 64;
  const int kSizes[] = {240, 160, 100, 64};
  const auto m = walkingModel(24, 16);
  auto d = newDrawing();
  drawModelFrame(*m, 1, *d);
  for (const int size : kSizes) {
    ImageSettings settings;
    settings.size = size;
    Raster raster(settings, kPictureSize);
    ASSERT_TRUE(raster.isReady()) << "size " << size;
    raster.draw(*d);
    const GreyImage image = greysOf(raster);
    // The border's lines run along the image's first and last two rows.
    const int kEdgeRows[2][2] = {{0, 1}, {size - 2, size - 1}};
    for (const auto& rows : kEdgeRows) {
      int lightest = 0;  // of the columns' darkest pixels
      for (int c = 2; c < size - 2; ++c) {
        lightest = std::max<int>(lightest, std::min(image.at(c, rows[0]), image.at(c, rows[1])));
      }
      EXPECT_LE(lightest, kMaxDarkest)
          << "size " << size << ", rows " << rows[0] << " and " << rows[1];
    }
  }
}

// Drawing replaces the image: nothing of the frame before is left.
TEST(RasterTest, EachDrawingStartsFromWhite) {
  ImageSettings settings;
  settings.size = 200;
  settings.lineWidth = test_support::lineWidthSettingFor(1.0, 200);
  Raster raster(settings, kPictureSize);
  ASSERT_TRUE(raster.isReady());
  const auto m = walkingModel(24, 16);
  auto d = newDrawing();
  drawModelFrame(*m, 1, *d);
  raster.draw(*d);
  drawModelFrame(*m, 13, *d);
  raster.draw(*d);
  const InkReport ink =
      compareInk(greysOf(raster), drawingSegments(*d, 200, kPictureSize, 1.0), 1.0);
  EXPECT_EQ(ink.strayPixels, 0) << describe(ink);
}

struct PngBytes {
  std::string bytes;
  int calls = 0;
  int refuseAt = 0;  // the call that is refused; 0: none
};

bool takePngBytes(void* context, std::string_view bytes) {
  auto* png = static_cast<PngBytes*>(context);
  if (++png->calls == png->refuseAt) return false;
  png->bytes.append(bytes);
  return true;
}

TEST(RasterTest, EncodesAPngAndStopsWhenItsBytesAreRefused) {
  ImageSettings settings;
  settings.size = 64;
  Raster raster(settings, kPictureSize);
  ASSERT_TRUE(raster.isReady());
  const auto m = walkingModel(24, 16);
  auto d = newDrawing();
  drawModelFrame(*m, 1, *d);
  raster.draw(*d);

  PngBytes whole;
  ASSERT_TRUE(raster.writePng(takePngBytes, &whole));
  ASSERT_GE(whole.bytes.size(), 8u);
  EXPECT_EQ(whole.bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(whole.bytes.substr(whole.bytes.size() - 8, 4), "IEND");

  PngBytes refused;
  refused.refuseAt = 2;
  EXPECT_FALSE(raster.writePng(takePngBytes, &refused));
}

// libpng's and zlib's memory for an image comes from a block the raster keeps: the first
// image takes all of it from malloc, every later one of that size takes it from the block
// alone, which then no longer grows. The bytes are those of a fresh raster's first image,
// also after an image whose bytes were refused half-way.
TEST(RasterTest, LaterImagesTakeTheEncodersMemoryFromTheRastersOwnBlock) {
  ImageSettings settings;
  settings.size = 480;
  const auto m = walkingModel(24, 16);
  auto d = newDrawing();
  Raster raster(settings, kPictureSize);
  ASSERT_TRUE(raster.isReady());
  std::size_t capacity = 0;
  const int frames[] = {1, 1, 7, 13, 7};
  for (int i = 0; i < 5; ++i) {
    const std::string context =
        "image " + std::to_string(i + 1) + ", frame " + std::to_string(frames[i]);
    drawModelFrame(*m, frames[i], *d);
    raster.draw(*d);
    PngBytes png;
    ASSERT_TRUE(raster.writePng(takePngBytes, &png)) << context;
    const Raster::EncoderMemory memory = raster.encoderMemory();
    if (i == 0) {
      EXPECT_EQ(memory.capacity, 0u) << context;
      EXPECT_GT(memory.overflow, 100000u) << context << ": zlib's window and tables at least";
    } else {
      EXPECT_EQ(memory.overflow, 0u) << context;
      EXPECT_GT(memory.taken, 100000u) << context;
      EXPECT_LE(memory.taken, memory.capacity) << context;
      if (i > 1) {
        EXPECT_EQ(memory.capacity, capacity) << context << ": the block grew again";
      }
      capacity = memory.capacity;
    }
    Raster fresh(settings, kPictureSize);
    ASSERT_TRUE(fresh.isReady());
    fresh.draw(*d);
    PngBytes expected;
    ASSERT_TRUE(fresh.writePng(takePngBytes, &expected)) << context;
    EXPECT_EQ(png.bytes, expected.bytes) << context;

    PngBytes refused;
    refused.refuseAt = 3;
    EXPECT_FALSE(raster.writePng(takePngBytes, &refused)) << context;
  }
}

// The raster's own pixels, read as RGBA rows.
test_support::RgbaImage rgbaOf(const Raster& raster) {
  test_support::RgbaImage image{raster.width(), raster.height(), {}};
  image.rgba.resize(static_cast<std::size_t>(raster.width()) * raster.height() * 4);
  for (int r = 0; r < raster.height(); ++r) {
    raster.readRgbaRow(r, image.rgba.data() + static_cast<std::ptrdiff_t>(r) * raster.width() * 4);
  }
  return image;
}

// A partly covered pixel of a cairo image un-premultiplies to the nearest level: every
// alpha from 1 to 254 with every channel value it allows (red, green and blue set apart),
// against c x 255 / a rounded to the nearest level (halves up), e.g. alpha 128 with 63 is
// 125.51, so 126, and with 64 exactly 127.5, so 128; alpha 0 is 0, 0, 0, 0; alpha 255 and
// every RGB24 pixel keep their channels and read opaque.
TEST(StraightRgbaRow, UnPremultipliesEveryChannelToTheNearestLevel) {
  constexpr int kWidth = 256;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, 256);
  ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Row a holds alpha a; column c holds red c, green c / 2 and blue a - c where they fit.
  auto rowOf = [&](int a) {
    return reinterpret_cast<std::uint32_t*>(data + static_cast<long>(a) * stride);
  };
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < kWidth; ++c) {
      const std::uint32_t v = static_cast<std::uint32_t>(std::min(c, a));
      rowOf(a)[c] = static_cast<std::uint32_t>(a) << 24 | v << 16 | (v / 2) << 8 |
                    static_cast<std::uint32_t>(a - static_cast<int>(v));
    }
  }
  cairo_surface_mark_dirty(surface);
  auto nearest = [](int channel, int a) {
    return static_cast<int>(std::lround(channel * 255.0 / a));
  };
  std::vector<std::uint8_t> out(4 * kWidth);
  for (int a = 0; a < 256; ++a) {
    straightRgbaRow(rowOf(a), kWidth, true, out.data());
    for (int c = 0; c < kWidth; ++c) {
      const int v = std::min(c, a);
      const std::uint8_t* p = out.data() + 4 * c;
      const std::string context = "alpha " + std::to_string(a) + ", channel " + std::to_string(v);
      if (a == 0) {
        EXPECT_EQ(test_support::describePixel(p), "rgba(0, 0, 0, 0)") << context;
        continue;
      }
      EXPECT_EQ(p[0], nearest(v, a)) << context << ", red";
      EXPECT_EQ(p[1], nearest(v / 2, a)) << context << ", green";
      EXPECT_EQ(p[2], nearest(a - v, a)) << context << ", blue";
      EXPECT_EQ(p[3], a) << context;
    }
  }
  straightRgbaRow(rowOf(128), kWidth, true, out.data());
  EXPECT_EQ(out[4 * 63], 126) << "alpha 128, channel 63";
  EXPECT_EQ(out[4 * 64], 128) << "alpha 128, channel 64";
  // Without alpha the top byte is no alpha: the channels are read as they are, opaque.
  straightRgbaRow(rowOf(128), kWidth, false, out.data());
  EXPECT_EQ(test_support::describePixel(out.data() + 4 * 63), "rgba(63, 31, 65, 255)");
  cairo_surface_destroy(surface);
}

// Fills hide nothing of the lines, leave no seam along the triangles' shared edge (the
// union is filled as one shape, whichever way each triangle runs), keep their colours
// un-premultiplied over a transparent background, at both samplings.
TEST(RasterColourTest, LinesFillAndBackgroundInTheirColours) {
  const test_support::ColourFixture fixture = test_support::makeColourFixture();
  for (const test_support::ColourCase& c : test_support::colourCases()) {
    for (const Antialias antialias : {Antialias::fine, Antialias::fast}) {
      const std::string context =
          std::string(c.what) + (antialias == Antialias::fine ? ", fine" : ", fast");
      ImageSettings settings;
      settings.size = test_support::kFixtureSize;
      settings.lineWidth = test_support::lineWidthSettingFor(1.0, test_support::kFixtureSize);
      settings.colours = c.colours;
      Raster raster(settings, test_support::kFixturePictureSize, antialias);
      ASSERT_TRUE(raster.isReady()) << context;
      raster.draw(*fixture.drawing, fixture.faces.get());
      test_support::expectFixtureColours(rgbaOf(raster), c.colours, 0, context);
    }
  }
}

// Without faces a fill colour fills nothing; with faces but no fill colour neither.
TEST(RasterColourTest, NothingIsFilledWithoutFacesOrFillColour) {
  const test_support::ColourFixture fixture = test_support::makeColourFixture();
  PictureColours filled;
  filled.fill = Colour{255, 0, 0};
  const struct {
    const char* what;
    PictureColours colours;
    bool withFaces;
  } cases[] = {{"a fill colour, no faces", filled, false},
               {"faces, no fill colour", PictureColours{}, true}};
  for (const auto& c : cases) {
    ImageSettings settings;
    settings.size = test_support::kFixtureSize;
    settings.lineWidth = test_support::lineWidthSettingFor(1.0, test_support::kFixtureSize);
    settings.colours = c.colours;
    Raster raster(settings, test_support::kFixturePictureSize);
    ASSERT_TRUE(raster.isReady()) << c.what;
    raster.draw(*fixture.drawing, c.withFaces ? fixture.faces.get() : nullptr);
    const test_support::RgbaImage image = rgbaOf(raster);
    for (const test_support::FixturePixel& p : test_support::fixturePixels()) {
      if (p.area != test_support::FixtureArea::fill) continue;
      EXPECT_EQ(test_support::describePixel(image.at(p.c, p.r)), "rgba(255, 255, 255, 255)")
          << c.what << ", pixel (" << p.c << ", " << p.r << ")";
    }
  }
}

// Black on white reads the same as greys and as RGBA, and is grey; a colour or a
// transparent background is not.
TEST(RasterColourTest, GreyRowsAgreeWithRgbaRowsOfBlackOnWhite) {
  const auto m = walkingModel(24, 16);
  auto d = newDrawing();
  drawModelFrame(*m, 5, *d);
  ImageSettings settings;
  settings.size = 120;
  Raster raster(settings, m->pictureSize);
  ASSERT_TRUE(raster.isReady());
  raster.draw(*d);
  EXPECT_TRUE(raster.isGrey());
  const GreyImage greys = greysOf(raster);
  const test_support::RgbaImage rgba = rgbaOf(raster);
  for (int r = 0; r < 120; ++r) {
    for (int c = 0; c < 120; ++c) {
      const std::uint8_t g = greys.at(c, r);
      const std::uint8_t* px = rgba.at(c, r);
      ASSERT_TRUE(px[0] == g && px[1] == g && px[2] == g && px[3] == 255)
          << "pixel (" << c << ", " << r << "): grey " << int{g} << ", "
          << test_support::describePixel(px);
    }
  }
  for (const test_support::ColourCase& c : test_support::colourCases()) {
    if (areDefaultColours(c.colours)) continue;
    ImageSettings coloured = settings;
    coloured.colours = c.colours;
    Raster other(coloured, m->pictureSize);
    ASSERT_TRUE(other.isReady()) << c.what;
    other.draw(*d);
    const bool greyColours = c.colours.line.r == c.colours.line.g &&
                             c.colours.line.g == c.colours.line.b && c.colours.background &&
                             c.colours.background->r == c.colours.background->b &&
                             c.colours.background->g == c.colours.background->b;
    EXPECT_EQ(other.isGrey(), greyColours) << c.what;
  }
}

// --- flat shading --------------------------------------------------------------------------

// The tone the requirement gives a face of normal n: the fill times 0.3 + 0.7 max(0, n.l),
// n unit and toward the viewer, l toward the light (upper left in front, 135 and 45
// degrees), the share taken to the nearest of 16 steps.
std::uint8_t expectedTone(Point3 a, Point3 b, Point3 c, std::uint8_t fill) {
  const Point3 u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
  Point3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
  const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (n.y < 0) n = {-n.x, -n.y, -n.z};
  const double h = std::sqrt(0.5);
  const double cosine = (n.x * -h * h + n.y * h + n.z * h * h) / length;
  const double share = 0.3 + 0.7 * std::max(0.0, cosine);
  const double step = std::round((share - 0.3) / 0.7 * 15);
  return static_cast<std::uint8_t>(std::lround(fill * (0.3 + 0.7 * step / 15)));
}

// The walking frames drawn shaded: every pixel in a tone of the fill has the tone of the face
// that a depth buffer over the frame's triangles finds nearest at its centre, at 99% of them
// at least, and three tones at least cover a good share of the chip. Only the faces are
// drawn (the border square alone, left out), as the lines' anti-aliased edges over a tone
// take the greys of other tones.
TEST(RasterShading, PaintsEachPixelInTheToneOfItsNearestFace) {
  constexpr std::uint8_t kFill = 208;
  for (const test_support::ChipView& v : test_support::kChipViews) {
    const auto m = test_support::viewModel(v);
    const auto d = std::make_unique<Drawing>();
    const auto faces = std::make_unique<FaceTriangles>();
    drawFrame(m->params, m->frame, *d);
    buildFaces(m->params, m->frame, *d, *faces);
    const auto border = std::make_unique<Drawing>();
    const int start =
        d->polylineCount > 1 ? d->ends[static_cast<std::size_t>(d->polylineCount - 2)] : 0;
    for (int k = start; k < d->pointCount; ++k) {
      border->points[static_cast<std::size_t>(border->pointCount++)] =
          d->points[static_cast<std::size_t>(k)];
    }
    border->ends[0] = border->pointCount;
    border->polylineCount = 1;
    ImageSettings settings;
    settings.border = BorderSquare::none;
    settings.size = 240;
    settings.colours.fill = Colour{kFill, kFill, kFill};
    settings.shading.mode = ShadingMode::flat;
    Raster raster(settings, m->params.pictureSize);
    ASSERT_TRUE(raster.isReady());
    raster.draw(*border, faces.get());
    const PixelMapping map = pixelMapping(settings, m->params.pictureSize);
    std::vector<bool> isTone(256, false);
    for (int k = 0; k < 16; ++k) isTone[std::lround(kFill * (0.3 + 0.7 * k / 15.0))] = true;
    std::vector<int> pixelsOfTone(256, 0);
    int compared = 0, agreed = 0;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(settings.size));
    for (int r = 0; r < settings.size; ++r) {
      raster.readGreyRow(r, row.data());
      for (int c = 0; c < settings.size; ++c) {
        const double x = (c + 0.5 - map.inset) / map.scale;
        const double z = (map.height - (r + 0.5) - map.inset) / map.scale;
        double nearest = -HUGE_VAL;
        int tone = -1;
        for (int i = 0; i < faces->count; ++i) {
          const FaceTriangle& t = faces->triangles[static_cast<std::size_t>(i)];
          const Point3 a = t.a, b = t.b, q = t.c;
          const double area = (b.x - a.x) * (q.z - a.z) - (q.x - a.x) * (b.z - a.z);
          if (area == 0) continue;
          const double wa = ((b.x - x) * (q.z - z) - (q.x - x) * (b.z - z)) / area;
          const double wb = ((q.x - x) * (a.z - z) - (a.x - x) * (q.z - z)) / area;
          const double wc = 1 - wa - wb;
          if (wa < 0 || wb < 0 || wc < 0) continue;
          const double y = wa * a.y + wb * b.y + wc * q.y;
          if (y > nearest) {
            nearest = y;
            tone = expectedTone(a, b, q, kFill);
          }
        }
        const std::uint8_t grey = row[static_cast<std::size_t>(c)];
        if (tone < 0 || !isTone[grey]) continue;
        ++compared;
        ++pixelsOfTone[grey];
        agreed += grey == tone ? 1 : 0;
      }
    }
    EXPECT_GT(compared, 500) << test_support::describe(v);
    EXPECT_GE(agreed * 100, compared * 99)
        << test_support::describe(v) << ": " << agreed << " of " << compared;
    int tones = 0;
    for (const int n : pixelsOfTone) tones += n * 50 >= compared ? 1 : 0;
    if (v.pins > 0 && v.pitchDeg == 25.0) {
      EXPECT_GE(tones, 3) << test_support::describe(v) << ": tones on 2% of the chip or more";
    }
  }
}

}  // namespace
}  // namespace tarvolk
