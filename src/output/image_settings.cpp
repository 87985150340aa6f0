/*
 * Checks the settings and turns them into pixel geometry. The line width is the shared quantity:
 * lineWidthPixels derives it from the image size, and both pixelMapping and windowBorder inset by
 * half of it, so that a line drawn on the edge stays whole.
 */
#include "output/image_settings.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace tarvolk {

namespace {

constexpr double kFarthestDrawableSquares = 1e6;

// A NaN fails both comparisons, so it counts as outside every range.
bool isWithin(double v, double low, double high) {
  return v >= low && v <= high;
}

// The window is the whole square, or a part of it of one pixel at least each way.
bool isWindowValid(const PictureWindow& w, int size) {
  // Only 0 by 0 means the whole square; a single zero side falls through and fails below.
  if (w.width == 0 && w.height == 0) return w.left == 0 && w.top == 0;
  // Subtracting from size, once left and top are known not to be negative, avoids the overflow
  // that left + width could meet.
  return w.left >= 0 && w.top >= 0 && w.width >= 1 && w.height >= 1 && w.width <= size - w.left &&
         w.height <= size - w.top;
}

}  // namespace

bool areImageSettingsValid(const ImageSettings& s) {
  return s.size >= kMinImageSize && s.size <= kMaxImageSize &&
         isWithin(s.lineWidth, kMinLineWidth, kMaxLineWidth) && s.delay >= kMinFrameDelay &&
         s.delay <= kMaxFrameDelay && s.plays >= kPlaysForever && s.plays <= kMaxPlays &&
         isWindowValid(s.window, s.size) &&
         isWithin(s.shading.light.azimuth, kMinLightAzimuth, kMaxLightAzimuth) &&
         isWithin(s.shading.light.elevation, kMinLightElevation, kMaxLightElevation);
}

int imageWidth(const ImageSettings& s) {
  return s.window.width > 0 ? s.window.width : s.size;
}

int imageHeight(const ImageSettings& s) {
  return s.window.height > 0 ? s.window.height : s.size;
}

bool bordersTheWindow(const ImageSettings& s) {
  return s.crop && s.border == BorderSquare::show;
}

double lineWidthPixels(const ImageSettings& s) {
  const double scaled = s.lineWidth * s.size / kLineWidthReferenceSize;
  // At size 240 a width of 1.0 scales to 0.5: kept if it was asked for, raised to 1 otherwise.
  return s.lineWidthGiven ? scaled : std::max(scaled, kMinDefaultLineWidthPixels);
}

PixelMapping pixelMapping(const ImageSettings& s, double pictureSize) {
  assert(areImageSettingsValid(s) && "image settings out of range");
  assert(pictureSize > 0 && "the picture square has no size");
  const double lineWidth = lineWidthPixels(s);
  PixelMapping m;
  m.height = s.size;
  m.inset = 0.5 * lineWidth;
  // A line width is lost from the side, half at each edge: with size 480 and width 1, x = 0 lands
  // at column 0.5 and x = pictureSize at 479.5.
  m.scale = (s.size - lineWidth) / pictureSize;
  m.left = s.window.left;
  m.top = s.window.top;
  return m;
}

PixelBox windowBorder(const ImageSettings& s) {
  const double inset = 0.5 * lineWidthPixels(s);
  return PixelBox{inset, inset, imageWidth(s) - inset, imageHeight(s) - inset};
}

Colour shadedColour(Colour fill, int step) {
  const double share = stepShare(step);
  const auto tone = [share](std::uint8_t c) {
    return static_cast<std::uint8_t>(std::lround(c * share));
  };
  return Colour{tone(fill.r), tone(fill.g), tone(fill.b)};
}

bool isDrawablePoint(Point3 p, double pictureSize) {
  const double limit = kFarthestDrawableSquares * pictureSize;
  return isWithin(p.x, -limit, limit) && isWithin(p.z, -limit, limit);
}

}  // namespace tarvolk
