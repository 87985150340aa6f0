// The parameter rows: one row for every ModelParameters member and no more, each naming its
// own member, option and field; the built-in values the program's description lists; and
// every derived value following its source by its own formula.
#include "core/parameters.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace tarvolk {
namespace {

// The number of members an aggregate takes in braces: the largest count of initializers
// that build it. Independent of the rows, so a member added to ModelParameters without a
// row shows.
struct AnyMember {
  // Converts to whatever type the member being initialised has, so double and int members both
  // accept it without a narrowing error. It is used inside a requires expression, where only the
  // type matters and the conversion is not run.
  template <class T>
  constexpr operator T() const {
    return T{};
  }
};

// Counts by recursion: starting from no initializers, it adds one AnyMember for as long as the
// braces still compile. For a struct of two doubles, one and two initializers compile and three do
// not, so the answer is 2. Members without an initializer are allowed in an aggregate, which is
// why the smaller counts compile on the way up. An array member would be counted by its elements,
// so the result equals the number of members while they are plain numbers.
template <class T, class... Filled>
constexpr std::size_t memberCount(Filled... filled) {
  if constexpr (requires { T{filled..., AnyMember{}}; }) {
    return memberCount<T>(filled..., AnyMember{});
  } else {
    return sizeof...(Filled);
  }
}

using Member = std::variant<double ModelParameters::*, int ModelParameters::*>;

// Gives both kinds of row one comparable type. Variants holding different alternatives compare
// unequal, so a double member never equals an int member. A row with neither pointer set would
// come out as a null int member, which is why the test of the rows checks the pointers first.
Member memberOf(const ParameterRow& row) {
  if (row.real != nullptr) return row.real;
  return row.integer;
}

// Every member of ModelParameters by hand, in declaration order, with the name a model
// check gives it and the option that sets it (nullptr: none).
struct MemberName {
  ParameterId id;
  Member member;
  const char* field;
  const char* option;
};

// A new member of ModelParameters needs an entry here as well as a row, because the counts of all
// three are compared.
const MemberName kMembers[] = {
    {ParameterId::frameCount, &ModelParameters::frameCount, "frameCount", "pictures"},
    {ParameterId::pinCount, &ModelParameters::pinCount, "pinCount", "pins"},
    {ParameterId::bodyLength, &ModelParameters::bodyLength, "bodyLength", "body-length"},
    {ParameterId::rowSpacing, &ModelParameters::rowSpacing, "rowSpacing", "row-spacing"},
    {ParameterId::bodyWidth, &ModelParameters::bodyWidth, "bodyWidth", "body-width"},
    {ParameterId::bodyThickness, &ModelParameters::bodyThickness, "bodyThickness",
     "body-thickness"},
    {ParameterId::pinTipLength, &ModelParameters::pinTipLength, "pinTipLength", "pin-tip-length"},
    {ParameterId::pinPointLength, &ModelParameters::pinPointLength, "pinPointLength",
     "pin-point-length"},
    {ParameterId::pinWidth, &ModelParameters::pinWidth, "pinWidth", "pin-width"},
    {ParameterId::pinStandoff, &ModelParameters::pinStandoff, "pinStandoff", "pin-standoff"},
    {ParameterId::pinShoulderHeight, &ModelParameters::pinShoulderHeight, "pinShoulderHeight",
     "pin-shoulder-height"},
    {ParameterId::pinTipWidth, &ModelParameters::pinTipWidth, "pinTipWidth", "pin-tip-width"},
    {ParameterId::waveAmplitude, &ModelParameters::waveAmplitude, "waveAmplitude",
     "wave-amplitude"},
    {ParameterId::waveLength, &ModelParameters::waveLength, "waveLength", "wave-length"},
    {ParameterId::phaseOffsetDeg, &ModelParameters::phaseOffsetDeg, "phaseOffsetDeg",
     "phase-offset"},
    {ParameterId::viewYawDeg, &ModelParameters::viewYawDeg, "viewYawDeg", "yaw"},
    {ParameterId::viewPitchDeg, &ModelParameters::viewPitchDeg, "viewPitchDeg", "pitch"},
    {ParameterId::pictureSize, &ModelParameters::pictureSize, "pictureSize", "picture-size"},
    {ParameterId::viewOffsetX, &ModelParameters::viewOffsetX, "viewOffsetX", "view-offset-x"},
    {ParameterId::viewOffsetY, &ModelParameters::viewOffsetY, "viewOffsetY", "view-offset-y"},
    {ParameterId::viewOffsetZ, &ModelParameters::viewOffsetZ, "viewOffsetZ", "view-offset-z"},
    {ParameterId::spineDensity, &ModelParameters::spineDensity, "spineDensity", "spine-density"},
    {ParameterId::spinePointCount, &ModelParameters::spinePointCount, "spinePointCount", nullptr},
};

// Equal counts and pairwise different members together prove the claim: with as many rows as
// members and no member named twice, none can be left out.
TEST(ParameterRows, EveryMemberHasExactlyOneRow) {
  constexpr std::size_t members = memberCount<ModelParameters>();
  EXPECT_EQ(members, std::size(kMembers)) << "the list of members above misses one";
  ASSERT_EQ(parameterRows().size(), members);
  const auto rows = parameterRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Comparing the two null checks for inequality is an exclusive or: it fails when both pointers
    // are set and when neither is.
    EXPECT_NE(rows[i].real == nullptr, rows[i].integer == nullptr)
        << rows[i].field << ": a row sets exactly one member";
    // Stopping at j < i compares each pair once and never a row with itself.
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_NE(memberOf(rows[i]), memberOf(rows[j]))
          << rows[i].field << " and " << rows[j].field << " set the same member";
    }
  }
}

TEST(ParameterRows, EachRowNamesItsOwnMemberFieldAndOption) {
  for (const MemberName& m : kMembers) {
    const ParameterRow& row = parameterRow(m.id);
    const std::string context = m.field;
    EXPECT_EQ(row.id, m.id) << context;
    EXPECT_EQ(memberOf(row), m.member) << context;
    EXPECT_STREQ(row.field, m.field) << context;
    if (m.option == nullptr) {
      EXPECT_EQ(row.option, nullptr) << context;
      // Without an option there is no name to look up, so the search below is skipped.
      continue;
    }
    EXPECT_STREQ(row.option, m.option) << context;
    // Compares addresses: the search by option must return the very row that the search by id
    // returns, not an equal copy.
    EXPECT_EQ(findParameterOption(m.option), &row) << context;
  }
  // The start of an option such as body-length is no match; the whole name is needed. The empty
  // name must find nothing either, although one row has no option.
  EXPECT_EQ(findParameterOption("body"), nullptr);
  EXPECT_EQ(findParameterOption("bodyLength"), nullptr) << "a field name is not an option";
  EXPECT_EQ(findParameterOption(""), nullptr);
}

// The built-in values as the program's description lists them, each derived value by its
// own formula.
struct BuiltIn {
  ParameterId id;
  // Held as a double for int members too, which loses nothing, since a double represents every
  // 32-bit int exactly.
  double value;
};

const BuiltIn kBuiltIns[] = {
    {ParameterId::frameCount, 10},
    {ParameterId::pinCount, 16},
    {ParameterId::bodyLength, 10},
    {ParameterId::rowSpacing, 3},
    {ParameterId::bodyWidth, 3.0 - 0.3},
    {ParameterId::bodyThickness, 1},
    {ParameterId::pinTipLength, 1},
    {ParameterId::pinPointLength, 1.0 + 0.2},
    {ParameterId::pinWidth, 0.6},
    {ParameterId::pinStandoff, 0.2},
    {ParameterId::pinShoulderHeight, 0.5},
    {ParameterId::pinTipWidth, 0.25},
    {ParameterId::waveAmplitude, 0},
    {ParameterId::waveLength, 1.2 * 10},
    {ParameterId::phaseOffsetDeg, 80},
    {ParameterId::viewYawDeg, 90},
    {ParameterId::viewPitchDeg, 0},
    {ParameterId::pictureSize, 1.25 * 10},
    {ParameterId::viewOffsetX, 0.5 * 12.5},
    {ParameterId::viewOffsetY, 0.5 * 12.5},
    {ParameterId::viewOffsetZ, 0.5 * 12.5},
    {ParameterId::spineDensity, 2},
    {ParameterId::spinePointCount, (16 * 0.5 + 1) * (2 + 2)},
};

// Checks both ways to the defaults, filling a given object and returning a new one, against one
// table, so the two cannot drift apart.
TEST(ParameterRows, BuiltInValuesAreTheDescribedOnes) {
  ASSERT_EQ(std::size(kBuiltIns), parameterRows().size());
  const auto model = std::make_unique<ModelParameters>();
  initParameters(*model);
  const ModelParameters builtIn = builtInParameters();
  for (const BuiltIn& b : kBuiltIns) {
    const ParameterRow& row = parameterRow(b.id);
    EXPECT_EQ(parameterValue(*model, row), b.value) << row.field << " after initParameters";
    EXPECT_EQ(parameterValue(builtIn, row), b.value) << row.field << " of builtInParameters";
    // A derived row gets its value from its source, so its builtIn field is not compared.
    if (!row.derived) {
      EXPECT_EQ(row.builtIn, b.value) << row.field << ": the row's own value";
    }
  }
}

// A source set to another value: the derived value follows by its own formula.
struct Derivation {
  ParameterId derived;
  ParameterId source;
  // Cast to int when the source is an int member, so such a source needs a whole number within the
  // range of int.
  double sourceValue;
  double expected;
};

// Each case changes one source and derives one step from it. Picture size 20 gives offset 10
// whatever the body length is. Density 6 gives 9 x 8 = 72 points, while 238609293 gives 9 x
// 238609295 = 2147483655, above the largest int 2147483647.
const Derivation kDerivations[] = {
    {ParameterId::bodyWidth, ParameterId::rowSpacing, 4, 4.0 - 0.3},
    {ParameterId::pinPointLength, ParameterId::pinTipLength, 2, 2.0 + 0.2},
    {ParameterId::waveLength, ParameterId::bodyLength, 14, 1.2 * 14},
    {ParameterId::pictureSize, ParameterId::bodyLength, 14, 17.5},
    {ParameterId::viewOffsetX, ParameterId::pictureSize, 20, 10},
    {ParameterId::viewOffsetY, ParameterId::pictureSize, 20, 10},
    {ParameterId::viewOffsetZ, ParameterId::pictureSize, 20, 10},
    {ParameterId::spinePointCount, ParameterId::spineDensity, 6, (16 * 0.5 + 1) * (6 + 2)},
    // Beyond an int the count is 0, which the model checks refuse.
    {ParameterId::spinePointCount, ParameterId::spineDensity, 238609293, 0},
};

TEST(ParameterRows, DerivedValuesFollowTheirSourceByTheirFormula) {
  std::size_t derivedRows = 0;
  for (const ParameterRow& row : parameterRows()) derivedRows += row.derived ? 1 : 0;
  // A newly derived parameter changes this count, a reminder to give it a case in kDerivations,
  // since the loop below visits just the cases listed there.
  EXPECT_EQ(derivedRows, 8u) << "body width, pin point length, wave length, picture size, the "
                                "three view offsets and the spine point count";
  for (const Derivation& d : kDerivations) {
    const ParameterRow& row = parameterRow(d.derived);
    const ParameterRow& source = parameterRow(d.source);
    ASSERT_TRUE(row.derived) << row.field;
    EXPECT_EQ(row.source, d.source) << row.field;
    // The deriving function must be of the same kind as the member it fills: a real one for a
    // double, an integer one for an int, and the other left null.
    ASSERT_EQ(row.deriveReal != nullptr, row.real != nullptr) << row.field;
    ASSERT_EQ(row.deriveInteger != nullptr, row.integer != nullptr) << row.field;
    // A fresh set for each case keeps the source changed in one case from reaching the next.
    ModelParameters p = builtInParameters();
    if (source.real != nullptr) {
      // The dot binds tighter than .*, so this reads as p.*(source.real), the member that the
      // source row points to.
      p.*source.real = d.sourceValue;
    } else {
      p.*source.integer = static_cast<int>(d.sourceValue);
    }
    // The source has to be set before this call, which computes the derived value from what p
    // holds at that moment.
    deriveParameter(p, row);
    EXPECT_EQ(parameterValue(p, row), d.expected) << row.field << " from " << d.sourceValue;
  }
}

// Having no option is what sends the lookup to the source: the spine point count leads to the
// density row. Body width is derived too, but has its own option and so stays with its own row, as
// pin count does, which has no source.
TEST(ParameterRows, AParameterWithoutAnOptionIsSetThroughItsSource) {
  EXPECT_EQ(optionRowOf(ParameterId::spinePointCount), &parameterRow(ParameterId::spineDensity));
  EXPECT_EQ(optionRowOf(ParameterId::bodyWidth), &parameterRow(ParameterId::bodyWidth));
  EXPECT_EQ(optionRowOf(ParameterId::pinCount), &parameterRow(ParameterId::pinCount));
}

}  // namespace
}  // namespace tarvolk
