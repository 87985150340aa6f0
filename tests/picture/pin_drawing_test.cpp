#include "picture/pin_drawing.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.hpp"
#include "output/plot_writer.hpp"
#include "picture/body_drawing.hpp"
#include "picture/view.hpp"
#include "support/chip_model.hpp"
#include "support/frame_text.hpp"
#include "support/plot_lines.hpp"

namespace tarvolk {
namespace {

using test_support::parsePolyline;
using test_support::PlotPoint;
using test_support::PlotPolyline;
using test_support::splitPolylines;

// A written number is rounded to six decimals.
constexpr double kPrintTolerance = 0.5e-6;
// The turned leg points carry a few rounding errors of the turn on top of the print.
constexpr double kTurnedPointTolerance = 1e-6;

constexpr int kBodyPolylines = 9;

// The built-in model's frame as the driver builds it, and its pin polylines read back.
TEST(PinDrawingFrame, DefaultFrameDrawsEveryPinPositionAsTheSameFourLiteralPolylines) {
  test_support::ChipModel m{};
  initParameters(m.params);
  m.frame.phaseDeg = m.params.phaseOffsetDeg;
  m.frame.spineX[0] = 0.5 * m.params.bodyLength;
  const std::string frame = test_support::frameText(m.params, m.frame);

  // Seen along the body the near pin line lies at x 4.75 and the near legs 0.2 outside it
  // at 4.55; the far row at 7.75 and 7.95. Heights are 6.25 plus the model height: the
  // root line at 0, the shoulder 0.5 below it, the narrow part 1.0 further, the point 1.7
  // below the root line.
  const std::array<std::string_view, 5> nearStrip = {"4.750000  6.250000", "4.750000  6.250000",
                                                     "4.550000  6.250000", "4.550000  6.250000",
                                                     "4.750000  6.250000"};
  const std::array<std::string_view, 10> nearLeg = {
      "4.550000  6.250000", "4.550000  5.750000", "4.550000  5.750000", "4.550000  4.750000",
      "4.550000  4.550000", "4.550000  4.750000", "4.550000  5.750000", "4.550000  5.750000",
      "4.550000  6.250000", "4.550000  6.250000"};
  const std::array<std::string_view, 5> farStrip = {"7.750000  6.250000", "7.750000  6.250000",
                                                    "7.950000  6.250000", "7.950000  6.250000",
                                                    "7.750000  6.250000"};
  const std::array<std::string_view, 10> farLeg = {
      "7.950000  6.250000", "7.950000  5.750000", "7.950000  5.750000", "7.950000  4.750000",
      "7.950000  4.550000", "7.950000  4.750000", "7.950000  5.750000", "7.950000  5.750000",
      "7.950000  6.250000", "7.950000  6.250000"};
  const std::array<std::vector<std::string_view>, 4> perPosition = {{
      {nearStrip.begin(), nearStrip.end()},
      {nearLeg.begin(), nearLeg.end()},
      {farStrip.begin(), farStrip.end()},
      {farLeg.begin(), farLeg.end()},
  }};
  const char* const names[] = {"near strip", "near leg", "far strip", "far leg"};

  const std::vector<PlotPolyline> polylines = splitPolylines(frame);
  constexpr int kPositions = 8;
  // Body, four polylines per position, and the square after the last far leg.
  ASSERT_EQ(polylines.size(), static_cast<std::size_t>(kBodyPolylines + 4 * kPositions + 1));
  for (int i = 0; i < kPositions; ++i) {
    for (int k = 0; k < 4; ++k) {
      const PlotPolyline& drawn = polylines[kBodyPolylines + 4 * i + k];
      EXPECT_EQ(drawn.lines, perPosition[k]) << "position " << i << " " << names[k];
      EXPECT_TRUE(drawn.breakAfter) << "position " << i << " " << names[k];
    }
  }
  EXPECT_FALSE(polylines.back().breakAfter) << "the square is not followed by a break";
}

// The view that writes a model point's own x and z, and the one that writes its depth y in
// place of x. Both are exact: no turn is involved.
ViewTransform sideView() {
  return ViewTransform{};
}
ViewTransform depthView() {
  ViewTransform view;
  view.cosYaw = 0.0;
  view.sinYaw = 1.0;
  return view;
}

// A pin record with its root middle at (pivotX, pivotH), its two roots pinWidth apart along
// the tilt, rootB the one ahead.
PinRecord tiltedPin(double pivotX, double pivotH, double tiltDeg, double pinWidth) {
  const double t = tiltDeg * PI_VALUE / 180;
  const double half = 0.5 * pinWidth;
  PinRecord pin;
  pin.tiltDeg = tiltDeg;
  pin.rootA = {pivotX - half * std::cos(t), pivotH - half * std::sin(t)};
  pin.rootB = {pivotX + half * std::cos(t), pivotH + half * std::sin(t)};
  return pin;
}

struct DrawnPolyline {
  std::vector<PlotPoint> points;
  bool breakAfter = false;
};

// drawPins on a model of its own with hand-made pin records.
class PinDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override { initParameters(m.params); }

  std::vector<DrawnPolyline> draw(const ViewTransform& view) {
    clearDrawing(*drawing);
    drawPins(m.params, m.frame, view, *drawing);
    std::vector<DrawnPolyline> drawn;
    const std::string text = test_support::polylineText(*drawing);
    for (const PlotPolyline& polyline : splitPolylines(text)) {
      const auto points = parsePolyline(polyline);
      EXPECT_TRUE(points.has_value()) << "unreadable polyline:\n"
                                      << test_support::joinLines(polyline);
      drawn.push_back({points.value_or(std::vector<PlotPoint>{}), polyline.breakAfter});
    }
    return drawn;
  }

  test_support::ChipModel m{};
  std::unique_ptr<Drawing> drawing = std::make_unique<Drawing>();
};

// One position per two pins, half an odd count rounded down, and none below two pins; each
// position is a near strip, a near leg, a far strip and a far leg, drawn from its own record.
// The program refuses odd and negative counts; those rows check that the drawing stays
// within the pin records for any count (the rounding down is the library's choice).
TEST_F(PinDrawingTest, DrawsFourPolylinesPerPinPositionInPositionOrder) {
  struct Case {
    int pinCount;
    int positions;
  };
  const Case cases[] = {{-4, 0}, {0, 0},  {1, 0},  {2, 1},  {3, 1},
                        {15, 7}, {16, 8}, {18, 9}, {80, 40}};
  for (int i = 0; i < kPinCapacity; ++i) {
    m.frame.pins[i] = tiltedPin(0.25 * (i + 1), 0.01 * i, 0.0, m.params.pinWidth);
  }
  for (const Case& c : cases) {
    m.params.pinCount = c.pinCount;
    const std::vector<DrawnPolyline> drawn = draw(sideView());
    ASSERT_EQ(drawn.size(), static_cast<std::size_t>(4 * c.positions)) << "pinCount " << c.pinCount;
    for (std::size_t k = 0; k < drawn.size(); ++k) {
      const int position = static_cast<int>(k / 4);
      const bool isStrip = k % 2 == 0;
      const std::string where =
          "pinCount " + std::to_string(c.pinCount) + " polyline " + std::to_string(k);
      ASSERT_EQ(drawn[k].points.size(), isStrip ? 5u : 10u) << where;
      EXPECT_TRUE(drawn[k].breakAfter) << where;
      // A strip starts at rootA, a leg at the wide corner half a pin width ahead of the
      // root middle: both give away which record the polyline was drawn from.
      const PinRecord& pin = m.frame.pins[position];
      const double pivotX = 0.5 * (pin.rootA.x + pin.rootB.x);
      const double expectedX = isStrip ? pin.rootA.x : pivotX + 0.5 * m.params.pinWidth;
      EXPECT_NEAR(drawn[k].points.front().x, expectedX, kPrintTolerance) << where;
      EXPECT_NEAR(drawn[k].points.front().z, pin.rootA.h, kPrintTolerance) << where;
    }
  }
}

// The strip runs along the pin line between the two roots, out to the plane of the leg and
// back; the far row's strip is the near one at the far depths.
TEST_F(PinDrawingTest, RootStripsSpanTheRootsFromThePinLineToTheLegPlane) {
  m.params.pinCount = 2;
  const PinRecord pin = tiltedPin(3.2, 0.4, 20.0, m.params.pinWidth);
  m.frame.pins[0] = pin;
  const std::vector<DrawnPolyline> side = draw(sideView());
  const std::vector<DrawnPolyline> depth = draw(depthView());
  ASSERT_EQ(side.size(), 4u);
  ASSERT_EQ(depth.size(), 4u);

  const std::array<Point2, 5> expectedSide = {pin.rootA, pin.rootB, pin.rootB, pin.rootA,
                                              pin.rootA};
  struct Row {
    const char* name;
    std::size_t strip;
    std::array<double, 5> stripDepths;
    double legDepth;
  };
  const Row rows[] = {
      {"near", 0, {0.0, 0.0, -0.2, -0.2, 0.0}, -0.2},
      {"far", 2, {3.0, 3.0, 3.2, 3.2, 3.0}, 3.2},
  };
  for (const Row& row : rows) {
    for (std::size_t k = 0; k < 5; ++k) {
      const PlotPoint s = side[row.strip].points[k];
      const PlotPoint d = depth[row.strip].points[k];
      EXPECT_NEAR(s.x, expectedSide[k].x, kPrintTolerance) << row.name << " strip point " << k + 1;
      EXPECT_NEAR(s.z, expectedSide[k].h, kPrintTolerance) << row.name << " strip point " << k + 1;
      EXPECT_NEAR(d.x, row.stripDepths[k], kPrintTolerance) << row.name << " strip point " << k + 1;
    }
    for (std::size_t k = 0; k < 10; ++k) {
      EXPECT_NEAR(depth[row.strip + 1].points[k].x, row.legDepth, kPrintTolerance)
          << row.name << " leg point " << k + 1;
    }
  }
  // Only the depths tell the rows apart.
  for (std::size_t k = 0; k < 2; ++k) {
    for (std::size_t p = 0; p < side[k].points.size(); ++p) {
      EXPECT_EQ(side[k + 2].points[p].x, side[k].points[p].x) << "polyline " << k << " point " << p;
      EXPECT_EQ(side[k + 2].points[p].z, side[k].points[p].z) << "polyline " << k << " point " << p;
    }
  }
}

// The leg's outline about the root middle before the turn (u along the body, v up): wide
// for the shoulder, narrow for the tip, and a point 1.7 below the root line.
constexpr std::array<std::array<double, 2>, 10> kLegOutline = {{
    {+0.3, 0.0},
    {+0.3, -0.5},
    {+0.125, -0.5},
    {+0.125, -1.5},
    {0.0, -1.7},
    {-0.125, -1.5},
    {-0.125, -0.5},
    {-0.3, -0.5},
    {-0.3, 0.0},
    {+0.3, 0.0},
}};

// Every leg point is its outline point turned by the pin's tilt about the root middle:
// x' = pivotX + u cos a - v sin a, h' = pivotH + u sin a + v cos a. A positive tilt swings
// the point forward, and at 90 degrees the leg lies level with its point 1.7 ahead.
TEST_F(PinDrawingTest, LegsAreTheLegOutlineTurnedByTheTiltAboutTheRootMiddle) {
  constexpr double kPivotX = 4.0;
  constexpr double kPivotH = 0.75;
  const double tilts[] = {0.0, 30.0, -30.0, 90.0, -45.0, 12.5};
  for (const double tilt : tilts) {
    m.params.pinCount = 2;
    m.frame.pins[0] = tiltedPin(kPivotX, kPivotH, tilt, m.params.pinWidth);
    const std::vector<DrawnPolyline> drawn = draw(sideView());
    ASSERT_EQ(drawn.size(), 4u) << "tilt " << tilt;
    const double a = tilt * PI_VALUE / 180;
    for (const std::size_t leg : {std::size_t{1}, std::size_t{3}}) {
      ASSERT_EQ(drawn[leg].points.size(), kLegOutline.size());
      for (std::size_t k = 0; k < kLegOutline.size(); ++k) {
        const double u = kLegOutline[k][0];
        const double v = kLegOutline[k][1];
        const PlotPoint p = drawn[leg].points[k];
        EXPECT_NEAR(p.x, kPivotX + u * std::cos(a) - v * std::sin(a), kTurnedPointTolerance)
            << "tilt " << tilt << " leg " << leg << " point " << k + 1;
        EXPECT_NEAR(p.z, kPivotH + u * std::sin(a) + v * std::cos(a), kTurnedPointTolerance)
            << "tilt " << tilt << " leg " << leg << " point " << k + 1;
      }
      // The leg's top edge lies on the strip's outer edge: leg points 1 and 9 are the
      // strip's points 3 and 4, rootB and rootA.
      const std::vector<PlotPoint>& strip = drawn[leg - 1].points;
      EXPECT_NEAR(drawn[leg].points[0].x, strip[2].x, kTurnedPointTolerance) << "tilt " << tilt;
      EXPECT_NEAR(drawn[leg].points[0].z, strip[2].z, kTurnedPointTolerance) << "tilt " << tilt;
      EXPECT_NEAR(drawn[leg].points[8].x, strip[3].x, kTurnedPointTolerance) << "tilt " << tilt;
      EXPECT_NEAR(drawn[leg].points[8].z, strip[3].z, kTurnedPointTolerance) << "tilt " << tilt;
    }
  }
}

}  // namespace
}  // namespace tarvolk
