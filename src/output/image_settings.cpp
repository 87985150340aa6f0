#include "output/image_settings.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace tarvolk {

namespace {

constexpr double kFarthestDrawableSquares = 1e6;

bool isWithin(double v, double low, double high) {
  return v >= low && v <= high;
}

}  // namespace

bool areImageSettingsValid(const ImageSettings& s) {
  return s.size >= kMinImageSize && s.size <= kMaxImageSize &&
         isWithin(s.lineWidth, kMinLineWidth, kMaxLineWidth) && s.delay >= kMinFrameDelay &&
         s.delay <= kMaxFrameDelay && s.plays >= kPlaysForever && s.plays <= kMaxPlays &&
         isWithin(s.shading.light.azimuth, kMinLightAzimuth, kMaxLightAzimuth) &&
         isWithin(s.shading.light.elevation, kMinLightElevation, kMaxLightElevation);
}

double lineWidthPixels(const ImageSettings& s) {
  const double scaled = s.lineWidth * s.size / kLineWidthReferenceSize;
  return s.lineWidthGiven ? scaled : std::max(scaled, kMinDefaultLineWidthPixels);
}

PixelMapping pixelMapping(const ImageSettings& s, double pictureSize) {
  assert(areImageSettingsValid(s) && "image settings out of range");
  assert(pictureSize > 0 && "the picture square has no size");
  const double lineWidth = lineWidthPixels(s);
  PixelMapping m;
  m.height = s.size;
  m.inset = 0.5 * lineWidth;
  m.scale = (s.size - lineWidth) / pictureSize;
  return m;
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
