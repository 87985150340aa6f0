#include "frame/model_check.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <vector>

#include "core/angles.hpp"
#include "geometry/spine.hpp"
#include "geometry/wave.hpp"
#include "pins/pin_station.hpp"

namespace tarvolk {

namespace {

// Comparing with 0 also works for negative numbers, where the remainder of an odd number is -1.
bool isEven(int n) {
  return n % 2 == 0;
}

// The shortest text that reads back as v.
std::string numberText(double v) {
  // The shortest form of a double takes far fewer than 64 characters, so the conversion cannot run
  // out of room. to_chars writes no terminating zero, which is why the string is built from the
  // end pointer.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, v);
  return std::string(text, result.ptr);
}

// A short text of an upper bound that is itself allowed: six significant digits rounded
// down, or more digits where that rounding does not stay at or below the bound.
std::string upperBoundText(double bound) {
  char text[64];
  if (std::isfinite(bound) && bound > 0) {
    // The scale moves six significant digits in front of the point: for 123.45678 it is 1000,
    // floor leaves 123456 and the text is 123.456. For an extremely small bound the scale
    // overflows to infinity, the quotient is not a number, and the comparison below fails and
    // leads on to the loop.
    const double scale = std::pow(10.0, 5 - std::floor(std::log10(bound)));
    std::snprintf(text, sizeof text, "%.6g", std::floor(bound * scale) / scale);
    // The division and the printing round as well, so the text is read back to make sure that it
    // did not end up above the bound.
    if (std::strtod(text, nullptr) <= bound) return text;
  }
  // Seventeen digits read back as the same double, so a finite bound returns from this loop at the
  // latest with its last pass.
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, bound);
    if (std::strtod(text, nullptr) <= bound) return text;
  }
  return numberText(bound);
}

// The parameters a condition reads besides the one at fault, in the order of their rows.
using OtherInputs = std::initializer_list<ParameterId>;

ModelProblem withInputs(ModelProblem problem, OtherInputs others) {
  problem.inputs[0] = problem.parameter;
  problem.inputCount = 1;
  for (const ParameterId id : others) {
    assert(problem.inputCount < kMaxProblemInputs && "a condition reads more than it may");
    problem.inputs[static_cast<std::size_t>(problem.inputCount++)] = id;
  }
  return problem;
}

ModelProblem bodyProblem(ParameterId parameter, std::string value, std::string reason,
                         OtherInputs others = {}) {
  std::string message = std::string(parameterRow(parameter).field) + " " + value + ": " + reason;
  return withInputs(
      ModelProblem{parameter, std::move(value), std::move(reason), std::move(message)}, others);
}

ModelProblem bodyProblem(ParameterId parameter, double value, std::string reason,
                         OtherInputs others = {}) {
  return bodyProblem(parameter, numberText(value), std::move(reason), others);
}

std::optional<std::string> findValueReason(double v, ParameterKind kind) {
  if (!std::isfinite(v)) return "not a finite number";
  // The bound's text only for a refusal: an animated run checks every frame's values.
  const auto largest = [] { return upperBoundText(largestModelLength()); };
  switch (kind) {
    case ParameterKind::length:
      if (!(v > 0)) return "must be above 0";
      if (v > largestModelLength()) return "too large: a length may be at most " + largest();
      break;
    case ParameterKind::amplitude:
      if (std::fabs(v) > largestModelLength()) {
        return "too large: the amplitude may be at most " + largest() + " either way";
      }
      break;
    case ParameterKind::angle:
      if (!std::isfinite(radiansByProduct(v))) {
        return "too large to turn into radians: an angle may be at most " +
               upperBoundText(std::numeric_limits<double>::max() / PI_VALUE) + " degrees";
      }
      break;
    case ParameterKind::size:
      if (!(v > 0)) return "must be above 0";
      break;
    case ParameterKind::phase:
    case ParameterKind::offset:
    case ParameterKind::count:
    case ParameterKind::density:
    case ParameterKind::pointCount:
      break;
  }
  return std::nullopt;
}

// Goes in row order, so a bad source is reported before a value derived from it: an infinite body
// length is named rather than the wave length that followed it.
std::optional<ModelProblem> findValueProblem(const ModelParameters& p) {
  for (const ParameterRow& row : parameterRows()) {
    if (row.real == nullptr) continue;  // the counts have checks of their own
    const double v = p.*row.real;
    if (auto reason = findValueReason(v, row.kind)) return bodyProblem(row.id, v, *reason);
  }
  return std::nullopt;
}

// A short text of a lower bound that is itself not allowed, for "above": six significant
// digits rounded up.
std::string lowerBoundText(double bound) {
  char text[64];
  if (std::isfinite(bound) && bound > 0) {
    // The mirror image of upperBoundText: 0.1234561 gets the scale 1000000, ceil gives 123457 and
    // the text is 0.123457. If the text reads back below the bound, the exact shortest form is
    // used instead.
    const double scale = std::pow(10.0, 5 - std::floor(std::log10(bound)));
    std::snprintf(text, sizeof text, "%.6g", std::ceil(bound * scale) / scale);
    if (std::strtod(text, nullptr) >= bound) return text;
  }
  return numberText(bound);
}

// The solvers' own limits; the spine point count is known to be drawable.
std::optional<ModelProblem> findSolverProblem(const ModelParameters& p) {
  const double shortestBody = spineMarchResolution() * (p.spinePointCount - 1);
  if (!(p.bodyLength > shortestBody)) {
    return bodyProblem(
        ParameterId::bodyLength, p.bodyLength,
        "too short for the search of the spine's middle, whose steps end at " +
            numberText(spineMarchResolution()) + ": with " + std::to_string(p.spinePointCount) +
            " spine points the body length must be above " + lowerBoundText(shortestBody),
        {ParameterId::spinePointCount});
  }
  if (p.bodyLength > longestSpineBodyLength()) {
    return bodyProblem(ParameterId::bodyLength, p.bodyLength,
                       "too long for the search of the spine's middle, whose steps end at " +
                           numberText(spineMarchResolution()) +
                           ": the body length may be at most " +
                           upperBoundText(longestSpineBodyLength()));
  }
  if (steepestWaveSlope(p) > steepestSolvableSlope()) {
    const double largest = steepestSolvableSlope() * p.waveLength / PI_VALUE;
    return bodyProblem(ParameterId::waveAmplitude, p.waveAmplitude,
                       "the wave is too steep for the chord solver: with a wave length of " +
                           numberText(p.waveLength) + " the amplitude may be at most " +
                           upperBoundText(largest) +
                           " either way (amplitude x pi / wave length at most sqrt(8))",
                       {ParameterId::waveLength});
  }
  if (!hasFiniteWavePhases(p)) {
    // A phase offset alone cannot overflow: DBL_MAX / 360 x 2 pi is finite.
    return bodyProblem(ParameterId::waveLength, p.waveLength,
                       "too short for a body of length " + numberText(p.bodyLength) +
                           ": the wave's phase angle along the body is not finite",
                       {ParameterId::bodyLength, ParameterId::phaseOffsetDeg});
  }
  return std::nullopt;
}

// An even count within the tables is at most kMaxCurvePoints - 1, which leaves the outline,
// at most one point longer than the spine, room in its table.
static_assert(kMaxCurvePoints % 2 == 1, "an even spine must leave the outline a point more");

// Only the point count of this temporary set matters; the other members stay zero because
// hasValidSpinePointCount concerns that count alone.
bool isDrawableSpinePointCount(int points) {
  ModelParameters p{};
  p.spinePointCount = points;
  return hasValidSpinePointCount(p) && isEven(points);
}

// With 9 points per step, density 2 gives 36 and passes, 1 gives 27 and fails as odd, and 26 gives
// 252, one more than the curves hold.
bool isDrawableSpineDensity(int density) {
  const std::optional<int> points = spinePointCountFrom(density);
  return points && isDrawableSpinePointCount(*points);
}

// The drawable spine densities as words, e.g. "an even spine density from 0 to 24".
std::string drawableDensitiesText() {
  const std::vector<int> densities = drawableSpineDensities();
  if (densities.empty()) return "no spine density";
  // Relies on the densities being in ascending order. A single density leaves both flags as they
  // start, so its text still has the form of a range.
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
  // The density is tested first because the point count normally follows from it, and the message
  // can then name the cause. The second test catches a count that was set separately from its
  // density.
  if (!isDrawableSpineDensity(p.spineDensity)) {
    // The count in floating point: a whole number below 2^53 whatever the density.
    const double points =
        (kBuiltInPinCount * 0.5 + 1.0) * (static_cast<double>(p.spineDensity) + 2);
    // Room enough for any int density: the longest result has eleven digits and a sign.
    char gives[32];
    std::snprintf(gives, sizeof gives, "%.0f", std::trunc(points));
    return bodyProblem(ParameterId::spineDensity, std::to_string(p.spineDensity),
                       std::string("gives ") + gives + " spine points, but " + spineNeeds() +
                           ", which " + drawableDensitiesText() + " gives");
  }
  if (!isDrawableSpinePointCount(p.spinePointCount)) {
    return bodyProblem(ParameterId::spinePointCount, std::to_string(p.spinePointCount),
                       spineNeeds());
  }
  return std::nullopt;
}

ModelProblem pinProblem(int pinCount, std::string reason) {
  // The fit reads the body's length and the pins' width (pinGap).
  std::string message = "cannot draw " + std::to_string(pinCount) + " pins: " + reason;
  return withInputs(ModelProblem{ParameterId::pinCount, std::to_string(pinCount), std::move(reason),
                                 std::move(message)},
                    {ParameterId::bodyLength, ParameterId::pinWidth});
}

}  // namespace

std::vector<int> drawableSpineDensities() {
  // Each step of the density adds kBuiltInPinCount / 2 + 1 points, so every density of a
  // drawable spine lies within kMaxCurvePoints of -2, where the count is 0.
  std::vector<int> densities;
  // With 16 built-in pins this finds the 13 even densities from 0 to 24.
  for (int d = -2 - kMaxCurvePoints; d <= kMaxCurvePoints; ++d) {
    if (isDrawableSpineDensity(d)) densities.push_back(d);
  }
  return densities;
}

double largestModelLength() {
  // About 3.35e153. The square of such a length is a sixteenth of the largest double, so a sum of
  // several squares stays finite.
  return std::sqrt(std::numeric_limits<double>::max()) / 4;
}

// The order matters: findSolverProblem counts on finite values, a wave length above 0 and a
// drawable point count.
std::optional<ModelProblem> findBodyProblem(const ModelParameters& p) {
  if (auto problem = findValueProblem(p)) return problem;
  if (auto problem = findSpineProblem(p)) return problem;
  return findSolverProblem(p);
}

// arePinsDrawable alone decides; the tests after it only choose the wording. The sign is tested
// before evenness, so -3 is reported as negative and not as odd.
std::optional<ModelProblem> findPinCountProblem(const ModelParameters& p) {
  if (arePinsDrawable(p, p.pinCount)) return std::nullopt;
  if (p.pinCount < 0) return pinProblem(p.pinCount, "the pin number must not be negative");
  if (!isEven(p.pinCount)) {
    return pinProblem(p.pinCount,
                      "the pin number must be even, as both rows hold the same number of pins");
  }
  const int largest = largestDrawablePinCount(p);
  if (largest < 0) return pinProblem(p.pinCount, "no pin fits on the body");
  return pinProblem(p.pinCount, "at most " + std::to_string(largest) + " fit on the body");
}

bool isDrawable(const ModelParameters& p) {
  // The pin check runs only once the body has passed, so it does not have to deal with values the
  // body checks refuse.
  return !findBodyProblem(p) && !findPinCountProblem(p);
}

}  // namespace tarvolk
