#include "frame/model_check.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/angles.hpp"
#include "geometry/spine.hpp"
#include "geometry/wave.hpp"
#include "pins/pin_station.hpp"

namespace tarvolk {

namespace {

// What a parameter stands for, and so which values it may take.
enum class Kind {
  length,     // a length, width or thickness: above 0, at most largestModelLength
  amplitude,  // a signed height: at most largestModelLength either way
  angle,      // a view angle in degrees, turned into radians by radiansByProduct
  phase,      // the phase offset in degrees: finite (hasFiniteWavePhases bounds it)
  size,       // the picture size: above 0
  offset,     // a shift of the picture: any finite value
};

struct FieldCheck {
  const char* name;
  double ModelParameters::*field;
  Kind kind;
};

// The double parameters in the order initParameters sets them.
constexpr FieldCheck kDoubleFields[] = {
    {"bodyLength", &ModelParameters::bodyLength, Kind::length},
    {"rowSpacing", &ModelParameters::rowSpacing, Kind::length},
    {"bodyWidth", &ModelParameters::bodyWidth, Kind::length},
    {"bodyThickness", &ModelParameters::bodyThickness, Kind::length},
    {"pinTipLength", &ModelParameters::pinTipLength, Kind::length},
    {"pinPointLength", &ModelParameters::pinPointLength, Kind::length},
    {"pinWidth", &ModelParameters::pinWidth, Kind::length},
    {"pinStandoff", &ModelParameters::pinStandoff, Kind::length},
    {"pinShoulderHeight", &ModelParameters::pinShoulderHeight, Kind::length},
    {"pinTipWidth", &ModelParameters::pinTipWidth, Kind::length},
    {"waveAmplitude", &ModelParameters::waveAmplitude, Kind::amplitude},
    {"waveLength", &ModelParameters::waveLength, Kind::length},
    {"phaseOffsetDeg", &ModelParameters::phaseOffsetDeg, Kind::phase},
    {"viewYawDeg", &ModelParameters::viewYawDeg, Kind::angle},
    {"viewPitchDeg", &ModelParameters::viewPitchDeg, Kind::angle},
    {"pictureSize", &ModelParameters::pictureSize, Kind::size},
    {"viewOffsetX", &ModelParameters::viewOffsetX, Kind::offset},
    {"viewOffsetY", &ModelParameters::viewOffsetY, Kind::offset},
    {"viewOffsetZ", &ModelParameters::viewOffsetZ, Kind::offset},
};

bool isEven(int n) {
  return n % 2 == 0;
}

// The shortest text that reads back as v.
std::string numberText(double v) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, v);
  return std::string(text, result.ptr);
}

// A short text of an upper bound that is itself allowed: six significant digits rounded
// down, or more digits where that rounding does not stay at or below the bound.
std::string upperBoundText(double bound) {
  char text[64];
  if (std::isfinite(bound) && bound > 0) {
    const double scale = std::pow(10.0, 5 - std::floor(std::log10(bound)));
    std::snprintf(text, sizeof text, "%.6g", std::floor(bound * scale) / scale);
    if (std::strtod(text, nullptr) <= bound) return text;
  }
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, bound);
    if (std::strtod(text, nullptr) <= bound) return text;
  }
  return numberText(bound);
}

ModelProblem bodyProblem(const char* parameter, std::string value, std::string reason) {
  std::string message = std::string(parameter) + " " + value + ": " + reason;
  return ModelProblem{parameter, std::move(value), std::move(reason), std::move(message)};
}

ModelProblem bodyProblem(const char* parameter, double value, std::string reason) {
  return bodyProblem(parameter, numberText(value), std::move(reason));
}

std::optional<std::string> findValueReason(double v, Kind kind) {
  if (!std::isfinite(v)) return "not a finite number";
  const std::string largest = upperBoundText(largestModelLength());
  switch (kind) {
    case Kind::length:
      if (!(v > 0)) return "must be above 0";
      if (v > largestModelLength()) return "too large: a length may be at most " + largest;
      break;
    case Kind::amplitude:
      if (std::fabs(v) > largestModelLength()) {
        return "too large: the amplitude may be at most " + largest + " either way";
      }
      break;
    case Kind::angle:
      if (!std::isfinite(radiansByProduct(v))) {
        return "too large to turn into radians: an angle may be at most " +
               upperBoundText(std::numeric_limits<double>::max() / PI_VALUE) + " degrees";
      }
      break;
    case Kind::size:
      if (!(v > 0)) return "must be above 0";
      break;
    case Kind::phase:
    case Kind::offset:
      break;
  }
  return std::nullopt;
}

std::optional<ModelProblem> findValueProblem(const ModelParameters& p) {
  for (const FieldCheck& check : kDoubleFields) {
    const double v = p.*check.field;
    if (auto reason = findValueReason(v, check.kind)) return bodyProblem(check.name, v, *reason);
  }
  return std::nullopt;
}

std::optional<ModelProblem> findWaveProblem(const ModelParameters& p) {
  if (p.bodyLength > longestSpineBodyLength()) {
    return bodyProblem("bodyLength", p.bodyLength,
                       "too long for the search of the spine's middle, whose steps end at "
                       "1e-08: the body length may be at most " +
                           upperBoundText(longestSpineBodyLength()));
  }
  if (steepestWaveSlope(p) > steepestSolvableSlope()) {
    const double largest = steepestSolvableSlope() * p.waveLength / PI_VALUE;
    return bodyProblem("waveAmplitude", p.waveAmplitude,
                       "the wave is too steep for the chord solver: with a wave length of " +
                           numberText(p.waveLength) + " the amplitude may be at most " +
                           upperBoundText(largest) +
                           " either way (amplitude x pi / wave length at most sqrt(8))");
  }
  if (!hasFiniteWavePhases(p)) {
    // A phase offset alone cannot overflow: DBL_MAX / 360 x 2 pi is finite.
    return bodyProblem("waveLength", p.waveLength,
                       "too short for a body of length " + numberText(p.bodyLength) +
                           ": the wave's phase angle along the body is not finite");
  }
  return std::nullopt;
}

bool isDrawableSpinePointCount(int points) {
  ModelParameters p{};
  p.spinePointCount = points;
  return hasValidSpinePointCount(p) && isEven(points);
}

bool isDrawableSpineDensity(int density) {
  const std::optional<int> points = spinePointCountFrom(density);
  return points && isDrawableSpinePointCount(*points);
}

// The drawable spine densities as words, e.g. "an even spine density from 0 to 24".
std::string drawableDensitiesText() {
  const std::vector<int> densities = drawableSpineDensities();
  if (densities.empty()) return "no spine density";
  bool evenRun = isEven(densities.front());
  bool run = true;
  for (std::size_t i = 1; i < densities.size(); ++i) {
    evenRun = evenRun && densities[i] - densities[i - 1] == 2;
    run = run && densities[i] - densities[i - 1] == 1;
  }
  const std::string range =
      "from " + std::to_string(densities.front()) + " to " + std::to_string(densities.back());
  if (evenRun) return "an even spine density " + range;
  if (run) return "a spine density " + range;
  std::string list = "one of the spine densities";
  for (const int d : densities) {
    list += ' ';
    list += std::to_string(d);
  }
  return list;
}

std::string spineNeeds() {
  return "the spine needs an even number of points from 2 to " + std::to_string(kMaxCurvePoints);
}

std::optional<ModelProblem> findSpineProblem(const ModelParameters& p) {
  if (!isDrawableSpineDensity(p.spineDensity)) {
    // The count in floating point: a whole number below 2^53 whatever the density.
    const double points =
        (kBuiltInPinCount * 0.5 + 1.0) * (static_cast<double>(p.spineDensity) + 2);
    char gives[32];
    std::snprintf(gives, sizeof gives, "%.0f", std::trunc(points));
    return bodyProblem("spineDensity", std::to_string(p.spineDensity),
                       std::string("gives ") + gives + " spine points, but " + spineNeeds() +
                           ", which " + drawableDensitiesText() + " gives");
  }
  if (!isDrawableSpinePointCount(p.spinePointCount)) {
    std::string reason = spineNeeds();
    ModelProblem problem =
        bodyProblem("spinePointCount", std::to_string(p.spinePointCount), reason);
    problem.message = "cannot draw a spine of " + std::to_string(p.spinePointCount) +
                      " points: the number of spine points must be even and between 2 and " +
                      std::to_string(kMaxCurvePoints);
    return problem;
  }
  return std::nullopt;
}

ModelProblem pinProblem(int pinCount, std::string reason) {
  std::string message = "cannot draw " + std::to_string(pinCount) + " pins: " + reason;
  return ModelProblem{"pinCount", std::to_string(pinCount), std::move(reason), std::move(message)};
}

}  // namespace

std::vector<int> drawableSpineDensities() {
  // Each step of the density adds kBuiltInPinCount / 2 + 1 points, so every density of a
  // drawable spine lies within kMaxCurvePoints of -2, where the count is 0.
  std::vector<int> densities;
  for (int d = -2 - kMaxCurvePoints; d <= kMaxCurvePoints; ++d) {
    if (isDrawableSpineDensity(d)) densities.push_back(d);
  }
  return densities;
}

double largestModelLength() {
  return std::sqrt(std::numeric_limits<double>::max()) / 4;
}

std::optional<ModelProblem> findBodyProblem(const ModelParameters& p) {
  if (auto problem = findValueProblem(p)) return problem;
  if (auto problem = findWaveProblem(p)) return problem;
  return findSpineProblem(p);
}

std::optional<ModelProblem> findPinCountProblem(const ModelParameters& p) {
  if (arePinsDrawable(p, p.pinCount)) return std::nullopt;
  if (p.pinCount < 0) return pinProblem(p.pinCount, "the pin number must not be negative");
  if (!isEven(p.pinCount)) {
    return pinProblem(p.pinCount,
                      "the pin number must be even, as both rows hold the same number of pins");
  }
  const int largest = largestDrawablePinCount(p);
  if (largest < 0) return pinProblem(p.pinCount, "no pin fits on the body");
  const std::string most = "at most " + std::to_string(largest);
  if (std::int64_t{p.spinePointCount} + p.pinCount > kMaxCurvePoints) {
    return pinProblem(p.pinCount, most + " fit: the outline holds " +
                                      std::to_string(kMaxCurvePoints) + " points, " +
                                      std::to_string(p.spinePointCount) +
                                      " of them the spine's, and two per pin position");
  }
  return pinProblem(p.pinCount, most + " fit on the body");
}

bool isDrawable(const ModelParameters& p) {
  return !findBodyProblem(p) && !findPinCountProblem(p);
}

}  // namespace tarvolk
