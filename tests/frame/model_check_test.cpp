// The one decision whether a model can be drawn: which parameter each refusal names, where
// the bounds lie, and that models just inside every bound draw frames of finite numbers.
#include "frame/model_check.hpp"
#include "support/chip_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "frame/frame.hpp"
#include "picture/drawing.hpp"
#include "pins/pin_station.hpp"

namespace tarvolk {
namespace {

using Change = std::function<void(ModelParameters&)>;

// The value-initialised braces zero every field first, so a parameter that initParameters did not
// set would read as 0 here and not as garbage.
ModelParameters builtIn() {
  ModelParameters p{};
  initParameters(p);
  return p;
}

// Applies the change to a fresh copy of the built-in model, so no case inherits a value from an
// earlier one and a refusal can only come from what its own change set.
ModelParameters changed(const Change& change) {
  ModelParameters p = builtIn();
  change(p);
  return p;
}

// One row of a table of checks. The parameter is the field's name as parameterRow spells it, so
// renaming a field there means renaming it in these tables too.
struct ProblemCase {
  const char* what;
  Change change;
  const char* parameter;  // nullptr: no problem
};

// Runs each case through findBodyProblem and compares the refusal with the expected field. The
// ASSERT inside ends only this helper: the remaining cases of the list are skipped, while the
// calling test carries on after the call.
void expectBodyProblems(const std::vector<ProblemCase>& cases) {
  for (const ProblemCase& c : cases) {
    const std::optional<ModelProblem> problem = findBodyProblem(changed(c.change));
    if (c.parameter == nullptr) {
      // The streamed text is evaluated only when the expectation fails, which is when a problem
      // exists, so reading problem->message here never touches an empty optional.
      EXPECT_FALSE(problem.has_value()) << c.what << ": " << problem->message;
      continue;
    }
    ASSERT_TRUE(problem.has_value()) << c.what;
    // STREQ compares the characters; EXPECT_EQ on two const char* would compare their addresses.
    EXPECT_STREQ(parameterRow(problem->parameter).field, c.parameter)
        << c.what << ": " << problem->message;
    // The message is the parameter, its value and the reason.
    EXPECT_EQ(problem->message,
              std::string(c.parameter) + " " + problem->value + ": " + problem->reason)
        << c.what;
    EXPECT_EQ(problem->message.find('\n'), std::string::npos) << c.what;
  }
}

constexpr double kInf = std::numeric_limits<double>::infinity();
// Plain const, since std::nan is not constexpr before C++23. NaN compares false with everything,
// so a check written only as "value <= 0 is refused" would let it through; the nan cases below
// guard against that.
const double kNaN = std::nan("");

TEST(FindBodyProblem, TheBuiltInModelHasNone) {
  EXPECT_FALSE(findBodyProblem(builtIn()).has_value());
  EXPECT_TRUE(isDrawable(builtIn()));
}

// Each change breaks one value, except the case with two at fault. The -0.0 point length counts as
// "not positive" because it compares equal to 0, so a check of the sign bit or of "< 0" alone
// would not do for both it and a plain 0.
TEST(FindBodyProblem, NamesTheFirstValueThatIsNotFiniteOrNotPositive) {
  expectBodyProblems({
      {"nan body length", [](ModelParameters& p) { p.bodyLength = kNaN; }, "bodyLength"},
      {"infinite row spacing", [](ModelParameters& p) { p.rowSpacing = kInf; }, "rowSpacing"},
      {"no body width", [](ModelParameters& p) { p.bodyWidth = 0; }, "bodyWidth"},
      {"negative thickness", [](ModelParameters& p) { p.bodyThickness = -1; }, "bodyThickness"},
      {"no tip length", [](ModelParameters& p) { p.pinTipLength = 0; }, "pinTipLength"},
      {"no point length", [](ModelParameters& p) { p.pinPointLength = -0.0; }, "pinPointLength"},
      {"no pin width", [](ModelParameters& p) { p.pinWidth = 0; }, "pinWidth"},
      {"no standoff", [](ModelParameters& p) { p.pinStandoff = 0; }, "pinStandoff"},
      {"no shoulder", [](ModelParameters& p) { p.pinShoulderHeight = 0; }, "pinShoulderHeight"},
      {"no tip width", [](ModelParameters& p) { p.pinTipWidth = 0; }, "pinTipWidth"},
      {"nan amplitude", [](ModelParameters& p) { p.waveAmplitude = kNaN; }, "waveAmplitude"},
      {"no wave length", [](ModelParameters& p) { p.waveLength = 0; }, "waveLength"},
      {"infinite phase", [](ModelParameters& p) { p.phaseOffsetDeg = -kInf; }, "phaseOffsetDeg"},
      {"nan yaw", [](ModelParameters& p) { p.viewYawDeg = kNaN; }, "viewYawDeg"},
      {"infinite pitch", [](ModelParameters& p) { p.viewPitchDeg = kInf; }, "viewPitchDeg"},
      {"no picture", [](ModelParameters& p) { p.pictureSize = 0; }, "pictureSize"},
      {"nan offset x", [](ModelParameters& p) { p.viewOffsetX = kNaN; }, "viewOffsetX"},
      {"infinite offset y", [](ModelParameters& p) { p.viewOffsetY = kInf; }, "viewOffsetY"},
      {"nan offset z", [](ModelParameters& p) { p.viewOffsetZ = kNaN; }, "viewOffsetZ"},
      // In the order initParameters sets them: the body length before the picture size.
      {"two at fault",
       [](ModelParameters& p) {
         // Assigned in the reverse of the expected order, to show that the answer follows the
         // order of the check and not that of the changes.
         p.pictureSize = 0;
         p.bodyLength = -1;
       },
       "bodyLength"},
      // Signs that draw: a wave below the spine, angles and shifts of either sign.
      {"negative amplitude", [](ModelParameters& p) { p.waveAmplitude = -1; }, nullptr},
      {"negative angles",
       [](ModelParameters& p) {
         // The pitch of -725 degrees is two whole turns and 5 degrees more: angles need only be
         // finite in radians, not within one turn.
         p.viewYawDeg = -30;
         p.viewPitchDeg = -725;
         p.phaseOffsetDeg = -1e300;
       },
       nullptr},
      {"negative offsets",
       [](ModelParameters& p) { p.viewOffsetX = p.viewOffsetY = p.viewOffsetZ = -1e300; }, nullptr},
  });
}

// Most bounds are tried from both sides, so moving one fails a case. The largest length squared is
// a sixteenth of the largest double, which leaves room to add several such squares. For yaw, 1e308
// x pi = 3.14e308 exceeds the largest double, about 1.80e308, while 5e307 x pi = 1.57e308 does
// not.
TEST(FindBodyProblem, BoundsFollowTheSolversAndTheRangeOfADouble) {
  // sqrt(8) x 12 / pi = 10.8038 for the built-in wave length of 12.
  const double largestLength = std::sqrt(std::numeric_limits<double>::max()) / 4;
  // The marches of the middle search step down to 1e-8: 1e-8 / 2^-52 = 4.5036e7.
  const double longestBody = 1e-8 / std::numeric_limits<double>::epsilon();
  expectBodyProblems({
      {"amplitude below sqrt(8) x 12 / pi", [](ModelParameters& p) { p.waveAmplitude = 10.8037; },
       nullptr},
      {"amplitude above it", [](ModelParameters& p) { p.waveAmplitude = 10.8039; },
       "waveAmplitude"},
      {"negative amplitude above it", [](ModelParameters& p) { p.waveAmplitude = -10.8039; },
       "waveAmplitude"},
      {"amplitude 11, wave length 12", [](ModelParameters& p) { p.waveAmplitude = 11; },
       "waveAmplitude"},
      {"a longer wave",
       [](ModelParameters& p) {
         // The amplitude's limit grows with the wave length: sqrt(8) x 12.5 / pi = 11.254, so the
         // 11 refused at a length of 12 is accepted here.
         p.waveAmplitude = 11;
         p.waveLength = 12.5;
       },
       nullptr},
      // The middle search's steps end at 1e-8: 35 chords of it are 3.5e-7.
      {"body whose chords the search resolves",
       [](ModelParameters& p) { p.bodyLength = 1.001 * 35 * 1e-8; }, nullptr},
      {"body whose chords it does not",
       [](ModelParameters& p) { p.bodyLength = 0.999 * 35 * 1e-8; }, "bodyLength"},
      {"tiny body", [](ModelParameters& p) { p.bodyLength = 1e-300; }, "bodyLength"},
      {"body as long as the search resolves",
       [=](ModelParameters& p) { p.bodyLength = 0.999 * longestBody; }, nullptr},
      {"longer body", [=](ModelParameters& p) { p.bodyLength = 1.001 * longestBody; },
       "bodyLength"},
      {"length at the largest", [=](ModelParameters& p) { p.pinTipLength = largestLength; },
       nullptr},
      {"length beyond", [=](ModelParameters& p) { p.pinTipLength = 1.001 * largestLength; },
       "pinTipLength"},
      {"amplitude beyond", [=](ModelParameters& p) { p.waveAmplitude = -1.001 * largestLength; },
       "waveAmplitude"},
      {"yaw whose radians overflow", [](ModelParameters& p) { p.viewYawDeg = 1e308; },
       "viewYawDeg"},
      {"yaw whose radians do not", [](ModelParameters& p) { p.viewYawDeg = 5e307; }, nullptr},
      {"picture of any finite size", [](ModelParameters& p) { p.pictureSize = 1e308; }, nullptr},
      {"a wave so short its phase overflows", [](ModelParameters& p) { p.waveLength = 1e-307; },
       "waveLength"},
      {"a short wave whose phase does not", [](ModelParameters& p) { p.waveLength = 1e-290; },
       nullptr},
  });
}

// The factor 9 is odd, so the count is even just when d is. Density 0 gives 18 points and 24 gives
// 234, while 26 gives 252, one past the table; the expected list is therefore 0, 2, ... 24. The
// accepted cases set spinePointCount along with the density, because the count is a field of its
// own. At the largest int, d + 2 already overflows, so the check cannot simply multiply in int.
TEST(FindBodyProblem, SpineDensitiesMustGiveAnEvenSpineThatFitsTheTables) {
  // The densities d whose (16 x 0.5 + 1) x (d + 2) points are even and from 2 to 251.
  std::vector<int> expected;
  // The range runs past both ends of the drawable densities, so that the bounds on points, not the
  // loop, decide the list.
  for (int d = -10; d <= 40; ++d) {
    const int points = 9 * (d + 2);
    if (points % 2 == 0 && points >= 2 && points <= kMaxCurvePoints) expected.push_back(d);
  }
  EXPECT_EQ(drawableSpineDensities(), expected);
  expectBodyProblems({
      {"density 0", [](ModelParameters& p) { p.spineDensity = 0, p.spinePointCount = 18; },
       nullptr},
      {"density 24", [](ModelParameters& p) { p.spineDensity = 24, p.spinePointCount = 234; },
       nullptr},
      {"density 3: 45 points", [](ModelParameters& p) { p.spineDensity = 3; }, "spineDensity"},
      {"density 26: 252 points", [](ModelParameters& p) { p.spineDensity = 26; }, "spineDensity"},
      {"density -2: no points", [](ModelParameters& p) { p.spineDensity = -2; }, "spineDensity"},
      {"density beyond an int's count",
       [](ModelParameters& p) { p.spineDensity = std::numeric_limits<int>::max(); },
       "spineDensity"},
      // A count set apart from the density is checked on its own.
      {"odd count", [](ModelParameters& p) { p.spinePointCount = 37; }, "spinePointCount"},
      {"count beyond the tables", [](ModelParameters& p) { p.spinePointCount = 252; },
       "spinePointCount"},
  });
  // Density 3 gives 9 x 5 = 45 points, an odd count, and the reason must say so.
  const std::optional<ModelProblem> problem =
      findBodyProblem(changed([](ModelParameters& p) { p.spineDensity = 3; }));
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->value, "3");
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the wording free.
  EXPECT_EQ(problem->reason.rfind("gives 45 spine points", 0), 0u) << problem->reason;
}

// The outline holds at most one point more than the spine, so the densest spine (234
// points) takes every pin count that fits on the body, and the outline stays in its table.
TEST(FindPinCountProblem, TheDensestSpineTakesEveryPinCountThatFits) {
  const auto m = std::make_unique<test_support::ChipModel>();
  const auto d = std::make_unique<Drawing>();
  // Pins stand in two rows, so half of them share the body's length: 16 x 0.6 and 40 x 0.24 both
  // take up 9.6, while 40 x 0.01 takes only 0.4 and crowds many narrow pins together.
  const struct {
    int pins;
    double pinWidth;
  } cases[] = {{18, 0.6}, {32, 0.6}, {80, 0.24}, {80, 0.01}};
  // The whole model is reset for each case, so frame data from the last pin count cannot reach the
  // next.
  for (const auto& c : cases) {
    *m = test_support::ChipModel{};
    initParameters(m->params);
    m->params.spineDensity = 24;
    m->params.spinePointCount = 234;
    m->params.pinWidth = c.pinWidth;
    m->params.pinCount = c.pins;
    m->params.frameCount = 1;
    const std::string where =
        std::to_string(c.pins) + " pins of width " + std::to_string(c.pinWidth);
    ASSERT_FALSE(findPinCountProblem(m->params).has_value()) << where;
    // Two phases, because the wave's position under the pins shifts with the offset. startFrame
    // has to run again after the change, before drawFrame uses the frame.
    for (const double phaseOffset : {0.0, 80.0}) {
      m->params.phaseOffsetDeg = phaseOffset;
      startFrame(m->params, m->frame, 1);
      drawFrame(m->params, m->frame, *d);
      EXPECT_FALSE(d->overflowed) << where;
      EXPECT_GE(m->frame.outlineLast, 1) << where;
      // With 234 spine points the limit is 235, still within the 251 points a curve table holds.
      EXPECT_LE(m->frame.outlineLast, m->params.spinePointCount + 1) << where;
    }
  }
}

// Models at the edges of what the checks accept: each must draw its frames with every
// number finite and nothing cut off.
TEST(IsDrawable, ModelsJustInsideTheBoundsDrawFiniteFrames) {
  const double largestLength = std::sqrt(std::numeric_limits<double>::max()) / 4;
  const double longestBody = 1e-8 / std::numeric_limits<double>::epsilon();
  const struct {
    const char* what;
    Change change;
  } cases[] = {
      {"steepest wave",
       [](ModelParameters& p) {
         // Just under the limit of 10.8038 for the built-in wave length; the next case takes the
         // same depth with the opposite sign.
         p.waveAmplitude = 10.8037;
         p.viewYawDeg = 30;
         p.viewPitchDeg = 25;
       }},
      {"steepest wave below the spine",
       [](ModelParameters& p) {
         p.waveAmplitude = -10.8037;
         p.viewYawDeg = 30;
       }},
      {"longest body, most pins",
       [=](ModelParameters& p) {
         // The other values grow with the body to stay acceptable: 16 pins a row x 1e6 = 1.6e7 on
         // a body of about 4.5e7, and a wave of 5.4e7 allows an amplitude up to about 4.86e7.
         p.bodyLength = 0.999 * longestBody;
         p.waveLength = 1.2 * p.bodyLength;
         p.waveAmplitude = 1e6;
         p.pinWidth = 1e6;
         p.pinCount = 32;
       }},
      {"densest spine, most pins it leaves room for",
       [](ModelParameters& p) {
         p.spineDensity = 24;
         p.spinePointCount = 234;
         p.pinCount = 16;
         p.waveAmplitude = 3;
       }},
      {"largest legs and widths",
       [=](ModelParameters& p) {
         // All lengths share the largest value, so a product of two is about a sixteenth of the
         // largest double. The amplitude is half the wave length, below the limit of about 0.9 of
         // it.
         p.rowSpacing = p.bodyWidth = p.bodyThickness = largestLength;
         p.pinTipLength = p.pinPointLength = p.pinStandoff = largestLength;
         p.pinShoulderHeight = p.pinTipWidth = largestLength;
         p.waveAmplitude = largestLength / 2;
         p.waveLength = largestLength;
         p.viewYawDeg = 45;
         p.viewPitchDeg = 30;
       }},
      {"largest angles and shifts",
       [](ModelParameters& p) {
         // The view angles stop at 5e307, as the yaw must, but the phase offset, shifts and
         // picture size go to the largest double; sums and products of these must not reach
         // infinity on the way to a point.
         p.viewYawDeg = 5e307;
         p.viewPitchDeg = -5e307;
         p.phaseOffsetDeg = std::numeric_limits<double>::max();
         p.viewOffsetX = std::numeric_limits<double>::max();
         p.viewOffsetZ = -std::numeric_limits<double>::max();
         p.pictureSize = std::numeric_limits<double>::max();
         p.waveAmplitude = 1;
       }},
      {"shortest body: chords just longer than the middle search's last step",
       [](ModelParameters& p) {
         // Pins and wave are scaled with the body of about 3.5e-7, so only the chord length is
         // near its bound.
         p.bodyLength = 1.001 * 35 * 1e-8;
         p.pinWidth = p.bodyLength / 20;
         p.waveAmplitude = p.bodyLength / 10;
         p.waveLength = 1.2 * p.bodyLength;
         p.viewYawDeg = 30;
       }},
      {"tiny pins and legs",
       [](ModelParameters& p) {
         // 4.9e-324 is the smallest positive double and 1e-310 is subnormal too. Their squares
         // underflow to 0, as does that of 1e-300, so a length found from squares could be 0 and a
         // division by it would give NaN.
         p.pinWidth = p.pinTipWidth = p.pinStandoff = 1e-300;
         p.pinTipLength = p.pinPointLength = p.pinShoulderHeight = 4.9e-324;
         p.bodyThickness = 1e-310;
         p.waveAmplitude = 2;
       }},
      {"shortest wave whose phase is finite",
       [](ModelParameters& p) {
         // The amplitude limit here is about 9e-291, so 1e-291 passes.
         p.waveLength = 1e-290;
         p.waveAmplitude = 1e-291;
       }},
  };
  const auto drawing = std::make_unique<Drawing>();
  for (const auto& c : cases) {
    // A new model for every case, whereas the one drawing is reused: the exact polyline count
    // below would fail if drawFrame added to the previous frame instead of replacing it.
    auto m = std::make_unique<test_support::ChipModel>();
    initParameters(m->params);
    c.change(m->params);
    // Set after the change, so every case is checked and drawn with three frames.
    m->params.frameCount = 3;
    // A refused case is reported with its reason and skipped, so the others still run. The pin
    // message is read only when the body has no problem.
    if (!isDrawable(m->params)) {
      const std::optional<ModelProblem> body = findBodyProblem(m->params);
      const std::optional<ModelProblem> pins = findPinCountProblem(m->params);
      ADD_FAILURE() << c.what << ": " << (body ? body->message : pins->message);
      continue;
    }
    // Frames are numbered from 1, as startFrame is called with 1 for the first.
    for (int k = 1; k <= m->params.frameCount; ++k) {
      startFrame(m->params, m->frame, k);
      drawFrame(m->params, m->frame, *drawing);
      EXPECT_FALSE(drawing->overflowed) << c.what << ", frame " << k;
      // The body's lines, a fixed number for each pair of pins, and the border square. The count
      // does not depend on wave or view, so a line dropped at an extreme value shows up here.
      const int polylines =
          kBodyPolylineCount + kPinPolylinesPerPosition * (m->params.pinCount / 2) + 1;
      EXPECT_EQ(drawing->polylineCount, polylines) << c.what << ", frame " << k;
      for (int i = 0; i < drawing->pointCount; ++i) {
        const Point3 q = drawing->points[i];
        // isfinite rejects both infinities and NaN. The ASSERT ends the whole test at the first
        // bad point, which avoids a report for each point after it.
        ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z))
            << c.what << ", frame " << k << ", point " << i << ": " << q.x << " " << q.y << " "
            << q.z;
      }
    }
  }
}

}  // namespace
}  // namespace tarvolk
