// The conditions a model must meet before its first frame is drawn. Every frame function
// takes them as a precondition, so a model is checked once, by the caller that set its
// parameters, and each refusal says which parameter is at fault and what can be drawn.
#pragma once

#include <optional>
#include <string>

#include "core/model.hpp"

namespace tarvolk {

// Why a model cannot be drawn.
struct ModelProblem {
  const char* parameter;  // the ModelParameters field at fault, e.g. "pinCount"
  std::string message;    // one line without the program's name, e.g. "cannot draw 15 pins:
                          // the pin number must be even, as both rows hold the same pins"
};

// The first problem of the parameters fixed before the dialogue (everything but frameCount
// and pinCount), or none. Refused:
//   - a spinePointCount that is odd (the spine has no middle pair) or outside 2..251, the
//     curve tables.
std::optional<ModelProblem> findBodyProblem(const ModelParameters& p);

// The problem of p.pinCount on a body without problems, or none. Refused: a negative count,
// an odd one (both rows hold the same pins), and more pins than fit along the body (see
// largestDrawablePinCount).
std::optional<ModelProblem> findPinCountProblem(const ModelParameters& p);

// True when neither check finds a problem.
bool isDrawable(const ModelParameters& p);

}  // namespace tarvolk
