/*
 * Checks how model parameters are initialised and derived, which spine point counts are accepted,
 * and which curve entries clearCurves zeroes. The parameter tests compare doubles exactly, so
 * derived values are written with the same operation that makes them or as a number a double holds
 * exactly. The curve test depends on its order: initParameters runs first, the point count is
 * overwritten, the arrays are filled, and then clearCurves works from that count. No state passes
 * between the tests, as they build their own models or parameters.
 */
#include "core/model.hpp"
#include "support/chip_model.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tarvolk {
namespace {

TEST(InitParameters, SetsTheBuiltInDefaultsAndDerivedValues) {
  test_support::ChipModel m{};
  initParameters(m.params);
  EXPECT_EQ(m.params.frameCount, 10);
  EXPECT_EQ(m.params.pinCount, 16);
  EXPECT_EQ(m.params.spinePointCount, 36);
  // Row spacing 3 gives the body width and tip length 1 the point length. Body length 10 gives
  // wave length 1.2 x 10 = 12 and picture size 1.25 x 10 = 12.5, and half of that is each view
  // offset, 6.25.
  EXPECT_EQ(m.params.bodyWidth, 3.0 - 0.3);
  EXPECT_EQ(m.params.pinPointLength, 1.0 + 0.2);
  EXPECT_EQ(m.params.waveLength, 12.0);
  EXPECT_EQ(m.params.pictureSize, 12.5);
  EXPECT_EQ(m.params.viewOffsetX, 6.25);
  EXPECT_EQ(m.params.viewOffsetY, 6.25);
  EXPECT_EQ(m.params.viewOffsetZ, 6.25);
}

TEST(InitParameters, SetsEveryFixedParameterToItsBuiltInValue) {
  const auto m = std::make_unique<test_support::ChipModel>();
  initParameters(m->params);
  EXPECT_EQ(m->params.bodyLength, 10.0);
  EXPECT_EQ(m->params.rowSpacing, 3.0);
  EXPECT_EQ(m->params.bodyThickness, 1.0);
  EXPECT_EQ(m->params.pinTipLength, 1.0);
  EXPECT_EQ(m->params.pinWidth, 0.6);
  EXPECT_EQ(m->params.pinStandoff, 0.2);
  EXPECT_EQ(m->params.pinShoulderHeight, 0.5);
  EXPECT_EQ(m->params.pinTipWidth, 0.25);
  EXPECT_EQ(m->params.waveAmplitude, 0.0);
  EXPECT_EQ(m->params.phaseOffsetDeg, 80.0);
  EXPECT_EQ(m->params.viewYawDeg, 90.0);
  EXPECT_EQ(m->params.viewPitchDeg, 0.0);
  EXPECT_EQ(m->params.spineDensity, 2);
}

TEST(DerivedValues, AreDerivedAsInitParametersDerivesThem) {
  EXPECT_EQ(bodyWidthFrom(3.0), 3.0 - 0.3);
  // A spacing below 0.3 gives a negative width: the derivation does not clamp.
  EXPECT_EQ(bodyWidthFrom(0.25), 0.25 - 0.3);
  EXPECT_EQ(pinPointLengthFrom(2.0), 2.0 + 0.2);
  EXPECT_EQ(waveLengthFrom(14.0), 1.2 * 14.0);
  EXPECT_EQ(pictureSizeFrom(14.0), 17.5);
  EXPECT_EQ(viewOffsetFrom(17.5), 8.75);
}

// (16 x 0.5 + 1) x (density + 2), truncated; nothing where that leaves the ints.
TEST(SpinePointCountFrom, FollowsTheDensityFromTheBuiltInPinCount) {
  const struct {
    int density;
    // An empty optional means the count does not fit an int; 0 and -9 are ordinary results here,
    // so neither can stand for that.
    std::optional<int> points;
  } cases[] = {
      {2, 36},
      {6, 72},
      {0, 18},
      {3, 45},
      {24, 234},
      {25, 243},
      {100, 918},
      {-2, 0},
      {-3, -9},
      {238609292, 2147483646},  // 9 x 238609294: the largest count below INT_MAX + 1
      {238609293, std::nullopt},
      {-238609296, -2147483646},
      {-238609297, std::nullopt},
      {2147483647, std::nullopt},  // density + 2 would overflow an int
      {-2147483647 - 1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spinePointCountFrom(c.density), c.points) << "density " << c.density;
  }
}

TEST(HasValidSpinePointCount, AcceptsTwoUpToTheCurveCapacity) {
  const struct {
    int points;
    bool valid;
  } cases[] = {{-1, false}, {0, false},  {1, false},   {2, true},
               {36, true},  {251, true}, {252, false}, {1000, false}};
  for (const auto& c : cases) {
    // The other members stay zero, so the verdict hangs on the point count alone.
    ModelParameters p{};
    p.spinePointCount = c.points;
    EXPECT_EQ(hasValidSpinePointCount(p), c.valid) << c.points << " points";
  }
}

// Every array entry and record is filled with a marker first, so that whatever clearCurves
// touches beyond its range shows.
TEST(ClearCurves, ZeroesTheSixBodyCurvesAtTheirPointsOnly) {
  constexpr double kMarker = 7.25;
  // The smallest accepted count, the built-in one and the largest a curve takes.
  for (const int points : {2, 36, kMaxCurvePoints}) {
    const auto m = std::make_unique<test_support::ChipModel>();
    initParameters(m->params);
    m->params.spinePointCount = points;
    Curve* const body[] = {&m->frame.spineX,   &m->frame.spineH,      &m->frame.topEdgeX,
                           &m->frame.topEdgeH, &m->frame.bottomEdgeX, &m->frame.bottomEdgeH};
    for (Curve* curve : body) curve->fill(kMarker);
    m->frame.outlineX.fill(kMarker);
    m->frame.outlineH.fill(kMarker);
    m->frame.outlineLast = 28;
    for (PinRecord& pin : m->frame.pins) pin = {{kMarker, kMarker}, {kMarker, kMarker}, kMarker};

    clearCurves(m->params, m->frame);

    for (std::size_t c = 0; c < std::size(body); ++c) {
      const Curve& curve = *body[c];
      EXPECT_EQ(curve[0], kMarker) << "curve " << c << ", index 0, " << points << " points";
      for (int i = 1; i < kCurveCapacity; ++i) {
        // Points are counted from 1, and index 0 keeps its marker. With 2 points, indices 1 and 2
        // become 0.0 and index 3 onward stays 7.25. Since the entry at index points is written
        // too, a curve needs one entry more than its points.
        EXPECT_EQ(curve[i], i <= points ? 0.0 : kMarker)
            << "curve " << c << ", index " << i << ", " << points << " points";
      }
    }
    for (int i = 0; i < kCurveCapacity; ++i) {
      EXPECT_EQ(m->frame.outlineX[i], kMarker) << "outline index " << i;
      EXPECT_EQ(m->frame.outlineH[i], kMarker) << "outline index " << i;
    }
    EXPECT_EQ(m->frame.outlineLast, 28);
    for (const PinRecord& pin : m->frame.pins) {
      EXPECT_EQ(pin.rootA.x, kMarker);
      EXPECT_EQ(pin.rootB.h, kMarker);
      EXPECT_EQ(pin.tiltDeg, kMarker);
    }
  }
}

}  // namespace
}  // namespace tarvolk
