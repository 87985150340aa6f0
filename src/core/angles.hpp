// Degrees and radians, with the system's PI_VALUE. A degree becomes a radian in two ways
// that round differently, and the frame bytes depend on which one each stage uses, so both
// are kept, each named after its order of operations.
#pragma once

#include "core/model.hpp"

namespace tarvolk {

// The factor PI_VALUE / 180, rounded once. It equals 0.005555555555555556 * PI_VALUE.
inline constexpr double kRadiansPerDegree = PI_VALUE / 180;

// deg * (PI_VALUE / 180): the angle times the one rounded factor. Used for the spine's
// slopes, the pin tilts and the foot search.
inline double radiansByFactor(double deg) {
  return deg * kRadiansPerDegree;
}

// (deg * PI_VALUE) / 180: the product rounded first, then the quotient. Used for the view's
// yaw and pitch and for turning a leg about its pivot.
inline double radiansByProduct(double deg) {
  return deg * PI_VALUE / 180;
}

// rad * (180 / PI_VALUE): the one way back from radians.
inline double degreesFromRadians(double rad) {
  return rad * (180 / PI_VALUE);
}

}  // namespace tarvolk
