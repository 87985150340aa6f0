#include "output/image_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace tarvolk {
namespace {

constexpr double kPixelTolerance = 1e-9;

TEST(ImageSettingsTest, AcceptsEachSettingWithinItsRangeOnly) {
  struct Case {
    int size;
    double lineWidth;
    int delay;
    bool valid;
  };
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  // Each row moves one setting away from an accepted base and sits on a limit or just past it:
  // sizes 32 to 4096, line widths 0.1 to 16, delays 1 to 65535. NaN needs its own row because
  // every ordered comparison with it is false, so a check written as "too small or too large"
  // would let it through.
  const Case kCases[] = {
      {480, 1.0, 10, true},     {32, 1.0, 10, true},    {31, 1.0, 10, false},
      {4096, 1.0, 10, true},    {4097, 1.0, 10, false}, {-480, 1.0, 10, false},
      {480, 0.1, 10, true},     {480, 0.09, 10, false}, {480, 16.0, 10, true},
      {480, 16.01, 10, false},  {480, 0.0, 10, false},  {480, kNan, 10, false},
      {480, 1.0, 1, true},      {480, 1.0, 0, false},   {480, 1.0, 65535, true},
      {480, 1.0, 65536, false}, {480, 1.0, -10, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(areImageSettingsValid(ImageSettings{c.size, c.lineWidth, c.delay}), c.valid)
        << "size " << c.size << ", line width " << c.lineWidth << ", delay " << c.delay;
  }
}

// Settings of an image of size pixels with lines asked for lineWidth wide (pixels of a
// 480-pixel image).
ImageSettings givenWidth(int size, double lineWidth) {
  ImageSettings s;
  s.size = size;
  s.lineWidth = lineWidth;
  s.lineWidthGiven = true;
  return s;
}

// The picture square's corners land half a line width inside the image's corners, z
// upward: (0, 0) at the bottom left, (side, side) at the top right.
TEST(ImageSettingsTest, MapsThePictureSquareOntoTheImageInsetByHalfALine) {
  struct Case {
    int size;
    double lineWidth;
    double side;
  };
  // The line width in pixels of the image; the setting is for a 480-pixel image.
  const Case kCases[] = {{480, 1.0, 12.5}, {100, 2.0, 12.5}, {64, 0.5, 2.0}};
  for (const Case& c : kCases) {
    std::ostringstream context;
    context << "size " << c.size << ", line width " << c.lineWidth << ", side " << c.side;
    const double setting = c.lineWidth * 480 / c.size;
    const PixelMapping m = pixelMapping(givenWidth(c.size, setting), c.side);
    const double low = c.lineWidth / 2;
    const double high = c.size - c.lineWidth / 2;
    EXPECT_NEAR(m.column(0), low, kPixelTolerance) << context.str();
    EXPECT_NEAR(m.column(c.side), high, kPixelTolerance) << context.str();
    EXPECT_NEAR(m.row(0), high, kPixelTolerance) << context.str();
    EXPECT_NEAR(m.row(c.side), low, kPixelTolerance) << context.str();
    EXPECT_NEAR(m.column(c.side / 2), c.size / 2.0, kPixelTolerance) << context.str();
    EXPECT_NEAR(m.row(c.side / 4), c.size - low - (high - low) / 4, kPixelTolerance)
        << context.str();
  }
}

// The line width is given for a 480-pixel image and grows and shrinks with the image; a
// width asked for is taken as it is, however thin.
TEST(ImageSettingsTest, LinesKeepTheirLookAtEverySize) {
  struct Case {
    int size;
    double lineWidth;
    double pixels;
  };
  const Case kCases[] = {{480, 1.0, 1.0}, {960, 1.0, 2.0},       {2048, 1.0, 2048.0 / 480},
                         {240, 2.0, 1.0}, {32, 16.0, 32.0 / 30}, {4096, 0.1, 4096.0 / 4800}};
  for (const Case& c : kCases) {
    EXPECT_NEAR(lineWidthPixels(givenWidth(c.size, c.lineWidth)), c.pixels, 1e-12)
        << "size " << c.size << ", line width " << c.lineWidth;
  }
}

// Without a line width asked for, lines are 1 pixel of a 480-pixel image scaled with the
// image, but never thinner than one pixel: half a pixel would fade to grey.
TEST(ImageSettingsTest, DefaultLinesAreOnePixelWideAtLeast) {
  struct Case {
    int size;
    double pixels;
  };
  const Case kCases[] = {{480, 1.0},         {960, 2.0}, {2048, 2048.0 / 480},
                         {481, 481.0 / 480}, {479, 1.0}, {240, 1.0},
                         {32, 1.0}};
  for (const Case& c : kCases) {
    ImageSettings s;
    s.size = c.size;
    EXPECT_NEAR(lineWidthPixels(s), c.pixels, 1e-12) << "size " << c.size;
    const PixelMapping m = pixelMapping(s, 12.5);
    EXPECT_NEAR(m.column(0), c.pixels / 2, 1e-12) << "size " << c.size << ": inset by half a line";
  }
}

TEST(ImageSettingsTest, DrawsFinitePointsNearThePictureOnly) {
  struct Case {
    double x;
    double z;
    bool drawable;
  };
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  // With a side of 12.5, a coordinate of a million sides, 1.25e7, is still accepted in either
  // direction and 1.26e7 is not.
  const Case kCases[] = {
      {0, 0, true},       {12.5, 12.5, true},  {-1.25e7, 1.25e7, true},
      {1.26e7, 0, false}, {0, -1.26e7, false}, {kNan, 0, false},
      {0, kNan, false},   {kInf, 0, false},    {0, -kInf, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(isDrawablePoint(Point3{c.x, 0.0, c.z}, 12.5), c.drawable)
        << "(" << c.x << ", " << c.z << ")";
  }
  EXPECT_TRUE(isDrawablePoint(Point3{0.0, kNan, 0.0}, 12.5)) << "the depth is never drawn";
}

}  // namespace
}  // namespace tarvolk
