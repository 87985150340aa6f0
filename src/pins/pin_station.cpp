/*
 * Spaces the pin roots evenly along the body and finds the spine segment under each root's middle.
 * The gap decides which pin counts can be drawn. Placing a pin reads gap and spine from the frame,
 * so both must be set first.
 */
#include "pins/pin_station.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

#include "core/angles.hpp"

namespace tarvolk {

double pinGap(const ModelParameters& p, int pinCount) {
  const double perRow = pinCount * 0.5;
  // 8 pins of width 5 on a body of 100 put 4 in a row, leaving 80 for 5 gaps of 16.
  return (p.bodyLength - perRow * p.pinWidth) / (perRow + 1);
}

int pinPositionCount(const ModelParameters& p) {
  // The pin table bounds the positions; drawable counts never reach the bound.
  return p.pinCount < 2 ? 0 : std::min(p.pinCount / 2, kPinCapacity);
}

bool arePinsDrawable(const ModelParameters& p, int pinCount) {
  if (pinCount < 0 || pinCount % 2 != 0 || pinCount / 2 > kPinCapacity) return false;
  return pinGap(p, pinCount) > 0;
}

int largestDrawablePinCount(const ModelParameters& p) {
  int largest = -1;
  for (int n = 0; n <= 2 * kPinCapacity; n += 2) {
    if (arePinsDrawable(p, n)) largest = n;
  }
  return largest;
}

PinStation pinStation(const ModelParameters& p, const FrameScratch& frame, int i) {
  const double d = i * (frame.pinGap + p.pinWidth) + frame.pinGap + 0.5 * p.pinWidth;
  const double segments = std::floor(d / frame.spineStep);
  // Drawable pin counts keep every station on the spine; the clamp only guards the tables.
  const int lastSegment = p.spinePointCount - 2;
  assert(segments >= 0 && segments <= lastSegment && "pin station beyond the spine");
  // The bound is applied before the cast, since converting a double too large for int is
  // undefined; NaN gives 0.
  const int s = segments >= 0 ? static_cast<int>(std::min<double>(segments, lastSegment)) : 0;

  const double slope =
      (frame.spineH[s + 2] - frame.spineH[s + 1]) / (frame.spineX[s + 2] - frame.spineX[s + 1]);
  PinStation station;
  station.tiltDeg = degreesFromRadians(std::atan(slope));
  station.fractionPct = (d - s * frame.spineStep) * 100 / frame.spineStep;
  station.segmentIndex = s;
  return station;
}

}  // namespace tarvolk
