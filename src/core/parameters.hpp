// The parameters of a run, written once: one row per ModelParameters member, in the order in
// which initParameters sets them (every source before the values derived from it). The row
// gives the member, its built-in value or how it is derived, the option that sets it, its
// unit and help words, and the kind of value the model checks allow. initParameters, the
// model checks, the options, the config file names and the help text all read these rows.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "core/model.hpp"

namespace tarvolk {

// One identifier per ModelParameters member, in the order of kParameterRows.
enum class ParameterId {
  frameCount,
  pinCount,
  bodyLength,
  rowSpacing,
  bodyWidth,
  bodyThickness,
  pinTipLength,
  pinPointLength,
  pinWidth,
  pinStandoff,
  pinShoulderHeight,
  pinTipWidth,
  waveAmplitude,
  waveLength,
  phaseOffsetDeg,
  viewYawDeg,
  viewPitchDeg,
  pictureSize,
  viewOffsetX,
  viewOffsetY,
  viewOffsetZ,
  spineDensity,
  spinePointCount,
};

// What a parameter stands for, and so which values the model checks allow.
enum class ParameterKind {
  count,       // an entered count (frames, pins): checked by the dialogue's own rules
  length,      // a length, width or thickness: above 0, at most largestModelLength
  amplitude,   // a signed height: at most largestModelLength either way
  phase,       // the phase offset in degrees: finite
  angle,       // a view angle in degrees whose radians must be finite
  size,        // the picture size: above 0
  offset,      // a shift of the picture: any finite value
  density,     // the spine density: its spine point count must fit the curve tables
  pointCount,  // the spine point count: even and within the curve tables
};

// Where a parameter's option stands.
enum class ParameterRole {
  model,    // an option of the model (the help's "Model" group)
  answer,   // the answer to one of the dialogue's two questions (the "Run" group)
  derived,  // set only through its source: no option of its own
};

// One parameter. Exactly one of real and integer is set; a derived row has a source and
// the derive function of its member's type.
struct ParameterRow {
  ParameterId id;
  const char* field;             // the member's name, as a model check's message names it
  const char* option = nullptr;  // the long option without dashes, also its config file name;
                                 // nullptr for a derived-only row
  double ModelParameters::*real = nullptr;
  int ModelParameters::*integer = nullptr;
  double builtIn = 0.0;  // the built-in value of a row that is not derived
  // A derived row: the parameter it follows and how, in words for the help text.
  bool derived = false;
  ParameterId source = ParameterId::frameCount;
  double (*deriveReal)(double) = nullptr;
  int (*deriveInteger)(int) = nullptr;
  const char* derivation = nullptr;  // "row spacing - 0.3"
  const char* valueName = "N";       // the value's name in the help: "LENGTH", "DEGREES", "N"
  const char* meaning = "";  // what the parameter is, for the help ("{pins}": kBuiltInPinCount)
  const char* allowed = nullptr;  // what the model can draw, for the help text, or nullptr
  ParameterKind kind = ParameterKind::count;
  ParameterRole role = ParameterRole::model;
};

inline constexpr std::size_t kParameterCount = 23;

// Every parameter, in the order of ParameterId, which is the order initParameters sets them.
std::span<const ParameterRow, kParameterCount> parameterRows();

// The row of a parameter.
const ParameterRow& parameterRow(ParameterId id);

// The row of the parameter whose option is named option (without dashes), or nullptr.
const ParameterRow* findParameterOption(std::string_view option);

// The row whose option stands for a parameter: its own, or, for a row without an option, the
// first source along its derivations that has one (the spine point count's is the spine
// density's). nullptr when none has an option.
const ParameterRow* optionRowOf(ParameterId id);

// Sets the row's member from its source, exactly as initParameters derives it.
// Precondition: row.derived.
void deriveParameter(ModelParameters& p, const ParameterRow& row);

// Sets every member to its built-in value, in the order of the rows, each derived value from
// its source (initParameters does the same).
void setBuiltInParameters(ModelParameters& p);

// The built-in parameters, as setBuiltInParameters gives them.
ModelParameters builtInParameters();

// The member's value as a double (an int member converted exactly).
double parameterValue(const ModelParameters& p, const ParameterRow& row);

}  // namespace tarvolk
