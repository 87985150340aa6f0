#include "core/model.hpp"

#include <cassert>
#include <climits>

namespace tarvolk {

double bodyWidthFrom(double rowSpacing) {
  return rowSpacing - 0.3;
}

double pinPointLengthFrom(double pinTipLength) {
  return pinTipLength + 0.2;
}

double waveLengthFrom(double bodyLength) {
  return 1.2 * bodyLength;
}

double pictureSizeFrom(double bodyLength) {
  return 1.25 * bodyLength;
}

double viewOffsetFrom(double pictureSize) {
  return 0.5 * pictureSize;
}

std::optional<int> spinePointCountFrom(int spineDensity) {
  // spineDensity + 2 as a double equals the int sum wherever that sum does not overflow.
  const double points = (kBuiltInPinCount * 0.5 + 1.0) * (static_cast<double>(spineDensity) + 2);
  // Truncation toward zero keeps every value above INT_MIN - 1 and below INT_MAX + 1.
  if (!(points > static_cast<double>(INT_MIN) - 1.0 &&
        points < static_cast<double>(INT_MAX) + 1.0)) {
    return std::nullopt;
  }
  return static_cast<int>(points);
}

void initParameters(Model& m) {
  m.frameCount = 10;
  m.pinCount = kBuiltInPinCount;
  m.bodyLength = 10.0;
  m.rowSpacing = 3.0;
  m.bodyWidth = bodyWidthFrom(m.rowSpacing);
  m.bodyThickness = 1.0;
  m.pinTipLength = 1.0;
  m.pinPointLength = pinPointLengthFrom(m.pinTipLength);
  m.pinWidth = 0.6;
  m.pinStandoff = 0.2;
  m.pinShoulderHeight = 0.5;
  m.pinTipWidth = 0.25;
  m.waveAmplitude = 0.0;
  m.waveLength = waveLengthFrom(m.bodyLength);
  m.phaseOffsetDeg = 80.0;
  m.viewYawDeg = 90.0;
  m.viewPitchDeg = 0.0;
  m.pictureSize = pictureSizeFrom(m.bodyLength);
  m.viewOffsetX = viewOffsetFrom(m.pictureSize);
  m.viewOffsetY = viewOffsetFrom(m.pictureSize);
  m.viewOffsetZ = viewOffsetFrom(m.pictureSize);
  m.spineDensity = 2;
  // The built-in density always gives a count: (16 x 0.5 + 1) x (2 + 2) = 36.
  m.spinePointCount = spinePointCountFrom(m.spineDensity).value_or(0);
}

bool hasValidSpinePointCount(const ModelParameters& p) {
  return p.spinePointCount >= 2 && p.spinePointCount <= kMaxCurvePoints;
}

void clearCurves(Model& m) {
  assert(hasValidSpinePointCount(m) && "spinePointCount outside the curve tables");
  for (int i = 1; i <= m.spinePointCount; ++i) {
    m.spineX[i] = 0.0;
    m.spineH[i] = 0.0;
    m.topEdgeX[i] = 0.0;
    m.topEdgeH[i] = 0.0;
    m.bottomEdgeX[i] = 0.0;
    m.bottomEdgeH[i] = 0.0;
  }
}

}  // namespace tarvolk
