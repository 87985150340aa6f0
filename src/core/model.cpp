/*
 * Derives dependent parameters, each as a pure function of one source value, and zeroes the
 * side-profile curves. Setting the defaults is left to the parameter rows. A spine point count has
 * to pass hasValidSpinePointCount before clearCurves loops up to it.
 */
#include "core/model.hpp"

#include <cassert>
#include <climits>

#include "core/parameters.hpp"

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

// Chained after pictureSizeFrom: body length 10 gives size 12.5 and offset 6.25.
double viewOffsetFrom(double pictureSize) {
  return 0.5 * pictureSize;
}

// The pin factor is 16 x 0.5 + 1 = 9, so density 25 gives 243 points and 26 gives 252, one more
// than a curve holds.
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

void initParameters(ModelParameters& p) {
  setBuiltInParameters(p);
}

bool hasValidSpinePointCount(const ModelParameters& p) {
  return p.spinePointCount >= 2 && p.spinePointCount <= kMaxCurvePoints;
}

// Entries above the count keep their old values. The assert vanishes under NDEBUG, so the caller
// must already have checked the count.
void clearCurves(const ModelParameters& p, FrameScratch& frame) {
  assert(hasValidSpinePointCount(p) && "spinePointCount outside the curve tables");
  for (int i = 1; i <= p.spinePointCount; ++i) {
    frame.spineX[i] = 0.0;
    frame.spineH[i] = 0.0;
    frame.topEdgeX[i] = 0.0;
    frame.topEdgeH[i] = 0.0;
    frame.bottomEdgeX[i] = 0.0;
    frame.bottomEdgeH[i] = 0.0;
  }
}

}  // namespace tarvolk
