#include "frame/model_check.hpp"

#include "pins/pin_station.hpp"

namespace tarvolk {

namespace {

bool isEven(int n) {
  return n % 2 == 0;
}

std::string cannotDrawPins(int pinCount, const char* why) {
  return "cannot draw " + std::to_string(pinCount) + " pins: " + why;
}

}  // namespace

std::optional<ModelProblem> findBodyProblem(const ModelParameters& p) {
  if (!hasValidSpinePointCount(p) || !isEven(p.spinePointCount)) {
    return ModelProblem{"spinePointCount",
                        "cannot draw a spine of " + std::to_string(p.spinePointCount) +
                            " points: the number of spine points must be even and between 2 "
                            "and " +
                            std::to_string(kMaxCurvePoints)};
  }
  return std::nullopt;
}

std::optional<ModelProblem> findPinCountProblem(const ModelParameters& p) {
  if (arePinsDrawable(p, p.pinCount)) return std::nullopt;
  if (p.pinCount < 0) {
    return ModelProblem{"pinCount",
                        cannotDrawPins(p.pinCount, "the pin number must not be negative")};
  }
  if (!isEven(p.pinCount)) {
    return ModelProblem{"pinCount",
                        cannotDrawPins(p.pinCount,
                                       "the pin number must be even, as both rows hold the "
                                       "same number of pins")};
  }
  const int largest = largestDrawablePinCount(p);
  if (largest < 0) {
    return ModelProblem{"pinCount", cannotDrawPins(p.pinCount, "no pin fits on the body")};
  }
  return ModelProblem{
      "pinCount",
      cannotDrawPins(p.pinCount,
                     ("at most " + std::to_string(largest) + " fit on the body").c_str())};
}

bool isDrawable(const ModelParameters& p) {
  return !findBodyProblem(p) && !findPinCountProblem(p);
}

}  // namespace tarvolk
