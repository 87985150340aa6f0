/*
 * Holds the constant table that gives every run parameter its default or its derivation, and the
 * functions that read it. Each row points at one member of ModelParameters, so the functions reach
 * members through that pointer and need no code per parameter. A derived row names a source, and
 * setBuiltInParameters walks the table once from front to back, so a source is set before the
 * values that follow it. The compile-time checks below the table prove the row order and member
 * types on which this walk and the lookup by ParameterId depend.
 */
#include "core/parameters.hpp"

#include <cassert>

namespace tarvolk {

namespace {

// These words are text for the help and limit nothing themselves; findValueReason goes by the
// row's kind. A changed limit therefore has to be changed in both places.
constexpr const char* kAbove0 = "above 0";
constexpr const char* kAnyAngle = "any finite angle";
constexpr const char* kAnyValue = "any finite value";

// A parameter with a built-in value of its own.
constexpr ParameterRow given(ParameterId id, const char* field, const char* option,
                             double ModelParameters::*real, double builtIn, const char* valueName,
                             const char* meaning, const char* allowed, ParameterKind kind) {
  // Designated initialisers must keep the declaration order of ParameterRow. Members left out keep
  // their defaults, so integer stays null and derived stays false.
  return {.id = id,
          .field = field,
          .option = option,
          .real = real,
          .builtIn = builtIn,
          .valueName = valueName,
          .meaning = meaning,
          .allowed = allowed,
          .kind = kind,
          .role = ParameterRole::model};
}

// For a length with its own default: the kind makes the model checks demand a value above 0 and at
// most largestModelLength.
constexpr ParameterRow length(ParameterId id, const char* field, const char* option,
                              double ModelParameters::*real, double builtIn, const char* meaning) {
  return given(id, field, option, real, builtIn, "LENGTH", meaning, kAbove0, ParameterKind::length);
}

// A parameter that follows its source unless it is given itself.
constexpr ParameterRow derivedReal(ParameterId id, const char* field, const char* option,
                                   double ModelParameters::*real, ParameterId source,
                                   double (*derive)(double), const char* derivation,
                                   const char* meaning, const char* allowed, ParameterKind kind) {
  // builtIn is left at 0.0, which setBuiltInParameters does not read because it tests derived
  // first. The source has to be a row with a real member, since deriveReal takes a double.
  return {.id = id,
          .field = field,
          .option = option,
          .real = real,
          .derived = true,
          .source = source,
          .deriveReal = derive,
          .derivation = derivation,
          .valueName = "LENGTH",
          .meaning = meaning,
          .allowed = allowed,
          .kind = kind,
          .role = ParameterRole::model};
}

// The default arrives as a double although the member is an int. It must be a whole number in the
// range of int, because setBuiltInParameters converts it with a cast that drops any fraction.
constexpr ParameterRow count(ParameterId id, const char* field, const char* option,
                             int ModelParameters::*integer, double builtIn, const char* meaning,
                             ParameterKind kind, ParameterRole role) {
  return {.id = id,
          .field = field,
          .option = option,
          .integer = integer,
          .builtIn = builtIn,
          .valueName = "N",
          .meaning = meaning,
          .kind = kind,
          .role = role};
}

// Adapts spinePointCountFrom to the plain int signature of deriveInteger, which cannot return
// nothing. A density whose count does not fit in an int becomes 0, below the 2 points that a
// drawable spine needs.
int spinePointsOrNone(int spineDensity) {
  // The built-in density always gives a count: (16 x 0.5 + 1) x (2 + 2) = 36.
  return spinePointCountFrom(spineDensity).value_or(0);
}

using P = ModelParameters;
using Id = ParameterId;
using K = ParameterKind;

// With the defaults, the derived values come out as body width 2.7, pin point length 1.2, wave
// length 12 and picture size 12.5, and from that last one 6.25 for each view offset. A new
// parameter needs a member, an enumerator and a row at the same position, and a higher
// kParameterCount. If the row is forgotten, the last entry is value-initialised with identifier 0
// and the order check stops the build.
constexpr std::array<ParameterRow, kParameterCount> kParameterRows = {{
    count(Id::frameCount, "frameCount", "pictures", &P::frameCount, 10,
          "number of pictures (frames) to write; the question is not asked. 0 or less: none",
          K::count, ParameterRole::answer),
    count(Id::pinCount, "pinCount", "pins", &P::pinCount, kBuiltInPinCount,
          "number of pins of both rows together; the question is not asked. Even, and as many "
          "as fit along the body",
          K::count, ParameterRole::answer),
    length(Id::bodyLength, "bodyLength", "body-length", &P::bodyLength, 10.0,
           "length of the chip body along x"),
    length(Id::rowSpacing, "rowSpacing", "row-spacing", &P::rowSpacing, 3.0,
           "depth between the two pin rows"),
    derivedReal(Id::bodyWidth, "bodyWidth", "body-width", &P::bodyWidth, Id::rowSpacing,
                bodyWidthFrom, "row spacing - 0.3", "depth of the body, centred between the rows",
                kAbove0, K::length),
    length(Id::bodyThickness, "bodyThickness", "body-thickness", &P::bodyThickness, 1.0,
           "thickness of the body across its spine"),
    length(Id::pinTipLength, "pinTipLength", "pin-tip-length", &P::pinTipLength, 1.0,
           "length of a leg's narrow part from the shoulder to its taper"),
    derivedReal(Id::pinPointLength, "pinPointLength", "pin-point-length", &P::pinPointLength,
                Id::pinTipLength, pinPointLengthFrom, "pin tip length + 0.2",
                "distance from a leg's shoulder to its point", kAbove0, K::length),
    length(Id::pinWidth, "pinWidth", "pin-width", &P::pinWidth, 0.6,
           "width of a pin along the body; the pins of a row must leave gaps between them"),
    length(Id::pinStandoff, "pinStandoff", "pin-standoff", &P::pinStandoff, 0.2,
           "how far the legs stand outside the rows"),
    length(Id::pinShoulderHeight, "pinShoulderHeight", "pin-shoulder-height", &P::pinShoulderHeight,
           0.5, "drop from a pin's root to the shoulder where the leg narrows"),
    length(Id::pinTipWidth, "pinTipWidth", "pin-tip-width", &P::pinTipWidth, 0.25,
           "width of a leg's narrow part"),
    given(Id::waveAmplitude, "waveAmplitude", "wave-amplitude", &P::waveAmplitude, 0.0, "LENGTH",
          "full height of the wave that bends the body (0: straight)",
          "either sign; amplitude x pi / wave length at most sqrt(8)", K::amplitude),
    derivedReal(Id::waveLength, "waveLength", "wave-length", &P::waveLength, Id::bodyLength,
                waveLengthFrom, "1.2 x body length", "length of that wave along x", kAbove0,
                K::length),
    given(Id::phaseOffsetDeg, "phaseOffsetDeg", "phase-offset", &P::phaseOffsetDeg, 80.0, "DEGREES",
          "phase of the wave in the first frame", kAnyAngle, K::phase),
    given(Id::viewYawDeg, "viewYawDeg", "yaw", &P::viewYawDeg, 90.0, "DEGREES",
          "view rotation about the vertical axis", kAnyAngle, K::angle),
    given(Id::viewPitchDeg, "viewPitchDeg", "pitch", &P::viewPitchDeg, 0.0, "DEGREES",
          "view rotation about the body's length", kAnyAngle, K::angle),
    derivedReal(Id::pictureSize, "pictureSize", "picture-size", &P::pictureSize, Id::bodyLength,
                pictureSizeFrom, "1.25 x body length", "side of the square picture and its border",
                kAbove0, K::size),
    derivedReal(Id::viewOffsetX, "viewOffsetX", "view-offset-x", &P::viewOffsetX, Id::pictureSize,
                viewOffsetFrom, "0.5 x picture size", "shift of the picture to the right",
                kAnyValue, K::offset),
    derivedReal(Id::viewOffsetY, "viewOffsetY", "view-offset-y", &P::viewOffsetY, Id::pictureSize,
                viewOffsetFrom, "0.5 x picture size", "shift of the picture in depth", kAnyValue,
                K::offset),
    derivedReal(Id::viewOffsetZ, "viewOffsetZ", "view-offset-z", &P::viewOffsetZ, Id::pictureSize,
                viewOffsetFrom, "0.5 x picture size", "shift of the picture upward", kAnyValue,
                K::offset),
    count(Id::spineDensity, "spineDensity", "spine-density", &P::spineDensity, 2,
          "spine points per gap between the built-in {pins} pins, less 2: the spine has "
          "({pins} x 0.5 + 1) x (N + 2) points, whatever the pin number",
          K::density, ParameterRole::model),
    {.id = Id::spinePointCount,
     .field = "spinePointCount",
     .integer = &P::spinePointCount,
     .derived = true,
     .source = Id::spineDensity,
     .deriveInteger = spinePointsOrNone,
     .derivation = "({pins} x 0.5 + 1) x (spine density + 2)",
     .meaning = "points of the spine",
     .kind = K::pointCount,
     .role = ParameterRole::derived},
}};

// Proves that a row's position equals its identifier's value, which lets parameterRow index the
// table instead of searching it.
constexpr bool rowsFollowTheIdentifiers() {
  for (std::size_t i = 0; i < kParameterRows.size(); ++i) {
    if (static_cast<std::size_t>(kParameterRows[i].id) != i) return false;
  }
  return true;
}
static_assert(rowsFollowTheIdentifiers(), "the rows must be in the order of ParameterId");

// A source with a smaller identifier rules out a row that follows itself and any cycle. One
// forward pass is therefore enough to derive everything, and the walk along sources in optionRowOf
// must end.
constexpr bool sourcesComeFirst() {
  for (const ParameterRow& row : kParameterRows) {
    if (row.derived && !(row.source < row.id)) return false;
  }
  return true;
}
static_assert(sourcesComeFirst(), "a derived row must follow its source");

// Comparing the two null tests rejects a row with both members set as well as a row with neither.
// The functions below rely on this when they test only real and otherwise use integer.
constexpr bool eachRowHasOneMember() {
  for (const ParameterRow& row : kParameterRows) {
    // The derive functions are checked where they are called: a function's address is no
    // constant expression in every build (the sanitizers').
    if ((row.real == nullptr) == (row.integer == nullptr)) return false;
    // A row that is not derived still has the default source frameCount, so this lookup is valid
    // for it too; the result counts only when derived is set.
    const ParameterRow& source = kParameterRows[static_cast<std::size_t>(row.source)];
    // A real member derived from an integer source, or the reverse, would make deriveParameter
    // read the source through a null member pointer.
    if (row.derived && (row.real != nullptr) != (source.real != nullptr)) return false;
  }
  return true;
}
static_assert(eachRowHasOneMember(), "a row sets one member, derived from one of that type");

}  // namespace

std::span<const ParameterRow, kParameterCount> parameterRows() {
  return kParameterRows;
}

// The returned reference points into the constant table and stays valid for the whole run, so
// callers may keep its address, as optionRowOf does.
const ParameterRow& parameterRow(ParameterId id) {
  const auto index = static_cast<std::size_t>(id);
  assert(index < kParameterRows.size() && "a parameter of the table");
  return kParameterRows[index];
}

// The match is exact, including case, and the name comes without its dashes.
const ParameterRow* findParameterOption(std::string_view option) {
  for (const ParameterRow& row : kParameterRows) {
    // The null test has to come first, because comparing a string_view with a null character
    // pointer is undefined; the spine point count's row has no option.
    if (row.option != nullptr && option == row.option) return &row;
  }
  return nullptr;
}

// For spinePointCount the walk takes one step, to spineDensity, so a message about the point count
// can name an option that the user can set.
const ParameterRow* optionRowOf(ParameterId id) {
  const ParameterRow* row = &parameterRow(id);
  while (row->option == nullptr) {
    if (!row->derived) return nullptr;
    row = &parameterRow(row->source);
  }
  return row;
}

// Reads the source as it stands in p, so after a change the followers must be derived in row
// order. With body length 20, picture size becomes 25 first and each view offset then becomes
// 12.5; the other way round, the offsets would keep half of the old size.
void deriveParameter(ModelParameters& p, const ParameterRow& row) {
  assert(row.derived && "only a derived row follows a source");
  const ParameterRow& source = parameterRow(row.source);
  assert((row.real != nullptr ? row.deriveReal != nullptr : row.deriveInteger != nullptr) &&
         "a derived row derives its member's type");
  if (row.real != nullptr) {
    p.*row.real = row.deriveReal(p.*source.real);
  } else {
    p.*row.integer = row.deriveInteger(p.*source.integer);
  }
}

// Overwrites whatever p held, including values that were entered, so it has to run before any
// option or answer is applied.
void setBuiltInParameters(ModelParameters& p) {
  for (const ParameterRow& row : kParameterRows) {
    if (row.derived) {
      deriveParameter(p, row);
    } else if (row.real != nullptr) {
      p.*row.real = row.builtIn;
    } else {
      // The cast is exact for the counts in the table: 10, 16 and 2.
      p.*row.integer = static_cast<int>(row.builtIn);
    }
  }
}

ModelParameters builtInParameters() {
  ModelParameters p{};
  setBuiltInParameters(p);
  return p;
}

double parameterValue(const ModelParameters& p, const ParameterRow& row) {
  // Testing real alone is enough, as eachRowHasOneMember guarantees that integer is set when real
  // is null.
  if (row.real != nullptr) return p.*row.real;
  return p.*row.integer;
}

}  // namespace tarvolk
