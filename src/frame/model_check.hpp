// The conditions a model must meet before its first frame is drawn. Every frame function
// takes them as a precondition, so a model is checked once, by the caller that set its
// parameters, and each refusal says which parameter is at fault and what can be drawn.
// Every bound follows from a condition of the model itself: its tables, its solvers and the
// range of a double.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/model.hpp"
#include "core/parameters.hpp"

namespace tarvolk {

// The most parameters one condition of the model checks reads.
inline constexpr int kMaxProblemInputs = 3;

// Why a model cannot be drawn.
struct ModelProblem {
  ParameterId parameter;  // the parameter at fault, e.g. ParameterId::pinCount
  std::string value;      // its value as text, e.g. "15"
  std::string reason;     // what is wrong with the value and what can be drawn, to follow
                          // "<parameter> <value>: ", e.g. "the pin number must be even, as
                          // both rows hold the same number of pins"
  std::string message;    // the whole line without the program's name, e.g. "cannot draw 15
                          // pins: the pin number must be even, ..." or "waveLength 0: must
                          // be above 0", the parameter named by its row's field
  // Every parameter the failed condition reads, so that a change of any of them may be what
  // made it fail: the parameter at fault first, the others in the order of their rows (the
  // pins' fit reads pinCount, bodyLength and pinWidth).
  std::array<ParameterId, kMaxProblemInputs> inputs{};
  int inputCount = 0;
};

// The longest length, and the largest wave amplitude, that a model can hold: the solvers
// square the difference of two lengths and a picture point adds up a few of them, so a
// quarter of the square root of the largest double keeps every such sum and square finite.
double largestModelLength();

// The spine densities whose spine point count the curve tables can hold as a spine (even,
// 2..251 points), in increasing order: the even densities 0 to 24.
std::vector<int> drawableSpineDensities();

// The first problem of the parameters fixed before the dialogue (everything but frameCount
// and pinCount), or none. The parameters are checked in the order of their rows, which is
// the order initParameters sets them, each by its row's kind; refused are:
//   - a value that is not finite; a length, width or thickness, the wave length or the
//     picture size that is not above 0; a length or an amplitude beyond largestModelLength;
//     a yaw or pitch whose radians are not finite;
//   - a spine density whose spine point count (spinePointCountFrom) is odd (the spine has no
//     middle pair) or outside 2..251, the curve tables; the problem names "spineDensity";
//   - a spinePointCount so set that is odd or outside the curve tables;
//   - a body too short or too long for the spine's middle search: its chord, bodyLength /
//     (spinePointCount - 1), must be longer than spineMarchResolution(), and the body no
//     longer than longestSpineBodyLength();
//   - a wave steeper than the chord solver's bracket allows (steepestSolvableSlope);
//   - a wave length so short that the wave's phase angle overflows.
std::optional<ModelProblem> findBodyProblem(const ModelParameters& p);

// The problem of p.pinCount on a body without problems, or none. Refused: a negative count,
// an odd one (both rows hold the same pins), and more pins than fit along the body or into
// the outline (see largestDrawablePinCount). The problem names pinCount; its message is
// "cannot draw N pins: <reason>".
std::optional<ModelProblem> findPinCountProblem(const ModelParameters& p);

// True when neither check finds a problem.
bool isDrawable(const ModelParameters& p);

}  // namespace tarvolk
