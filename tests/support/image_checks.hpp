// Checks of pictures against the frames they show, made without the library's drawing
// code: a frame's segments are placed on the image by the rule the image writers promise
// (the picture square [0, side]^2 fills the image, inset by half a line width, z upward)
// and walked pixel by pixel, and the picture's dark pixels must lie on them and cover them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/drawing.hpp"

namespace tarvolk::test_support {

// A decoded picture: width x height grey levels, row by row from the top, 0 black to 255
// white.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  std::uint8_t at(int c, int r) const { return pixels[static_cast<std::size_t>(r) * width + c]; }
};

// A point in pixel units: c to the right, r downward from the image's top left corner.
struct PixelPoint {
  double c = 0.0;
  double r = 0.0;
};

struct Segment {
  PixelPoint a;
  PixelPoint b;
};

// The line width setting (pixels of a 480-pixel image) that gives lines `pixels` wide in
// an image of `size` pixels.
inline double lineWidthSettingFor(double pixels, int size) {
  return pixels * 480.0 / size;
}

// Where an image of `size` pixels with lines of lineWidth pixels shows picture point p.
PixelPoint toPixel(Point3 p, int size, double pictureSize, double lineWidth);

// The segments between consecutive points of every polyline of d, in pixel units; segments
// from or to a point with a coordinate that is not finite are left out.
std::vector<Segment> drawingSegments(const Drawing& d, int size, double pictureSize,
                                     double lineWidth);

// The pixels within `radius` pixels (in rows and in columns) of a pixel that a segment's
// centre line passes through, found by walking each segment in quarter-pixel steps.
class LineMask {
 public:
  LineMask(const std::vector<Segment>& segments, int size, int radius);
  bool contains(int c, int r) const { return mask_[static_cast<std::size_t>(r) * size_ + c] != 0; }

 private:
  int size_;
  std::vector<std::uint8_t> mask_;
};

// A pixel at or below this grey holds a fair part of a line (a quarter of it or more).
inline constexpr std::uint8_t kDarkGrey = 191;

// How a picture agrees with the segments it should show.
struct InkReport {
  int darkPixels = 0;   // pixels at or below kDarkGrey
  int darkOutside = 0;  // of them, farther from every segment than a line's half width and
                        // its anti-aliased edge (mask radius ceil(w/2) + 1)
  int strayPixels = 0;  // pixels that are not pure white two pixels beyond that
  int samples = 0;      // points sampled every half pixel along the segments
  int uncovered = 0;    // samples with no dark pixel within one pixel and half a line width

  double darkInsideShare() const;
  double coveredShare() const;
};

// Compares a square picture with the segments of the frame it should show.
InkReport compareInk(const GreyImage& image, const std::vector<Segment>& segments,
                     double lineWidth);

std::string describe(const InkReport& report);

}  // namespace tarvolk::test_support
