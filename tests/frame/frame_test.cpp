#include "frame/frame.hpp"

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
#include "support/chip_model.hpp"
#include "support/frame_text.hpp"
#include "support/plot_lines.hpp"

namespace tarvolk {
namespace {

using test_support::parsePointLine;
using test_support::parsePolyline;
using test_support::PlotPoint;
using test_support::PlotPolyline;
using test_support::polylineSizes;
using test_support::splitLines;
using test_support::splitPolylines;
using test_support::textEndsWithLineEnd;

// The built-in spine always has 36 points, whatever pin count is entered.
constexpr int kSpinePoints = 36;
// A written number is rounded to six decimals; the flat spine's points are within 1e-6 of
// their ideal places, so a written coordinate of the flat body is within both of them.
constexpr double kPrintTolerance = 0.5e-6;
constexpr double kFlatBodyTolerance = 1e-6 + kPrintTolerance;

// A model with the built-in parameters whose frames are built the way the driver builds
// them: phase and centre slot first, then the drawing, then the picture's border square.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { initParameters(m.params); }

  std::string buildFrame(double phaseDeg) {
    m.frame.phaseDeg = phaseDeg;
    m.frame.spineX[0] = 0.5 * m.params.bodyLength;
    return test_support::frameText(m.params, m.frame);
  }

  std::string buildFirstFrame() { return buildFrame(m.params.phaseOffsetDeg); }

  test_support::ChipModel m{};
};

// The polyline sizes of a whole frame: the nine body polylines over N edge points and L
// outline points, four pin polylines per pin position, and the square.
std::vector<int> expectedFrameSizes(int outlineLast, int positions) {
  const int n = kSpinePoints;
  const int slope = outlineLast + n + 1;
  std::vector<int> sizes = {7, 2 * n + 1, slope, slope, slope, slope, slope, 7, 2 * n + 1};
  for (int i = 0; i < positions; ++i) sizes.insert(sizes.end(), {5, 10, 5, 10});
  sizes.push_back(5);
  return sizes;
}

// Every polyline but the square is closed and followed by exactly one break line; the
// square comes last with nothing after its line end.
void expectFrameStructure(std::string_view frame, const std::vector<int>& expectedSizes) {
  ASSERT_TRUE(textEndsWithLineEnd(frame));
  const std::vector<PlotPolyline> polylines = splitPolylines(frame);
  ASSERT_EQ(polylineSizes(polylines), expectedSizes);
  for (std::size_t i = 0; i < polylines.size(); ++i) {
    const PlotPolyline& polyline = polylines[i];
    const bool isSquare = i + 1 == polylines.size();
    EXPECT_EQ(polyline.breakAfter, !isSquare) << "polyline " << i;
    EXPECT_EQ(polyline.lines.front(), polyline.lines.back()) << "polyline " << i << " not closed";
  }
}

TEST_F(FrameTest, DefaultFrameHasTheNineBodyPolylinesThenThirtyTwoPinPolylinesThenTheSquare) {
  const std::string frame = buildFirstFrame();
  const std::vector<std::string_view> lines = splitLines(frame);
  int breaks = 0;
  for (const std::string_view line : lines) breaks += line.empty() ? 1 : 0;
  EXPECT_EQ(lines.size(), 771u);
  EXPECT_EQ(breaks, 41);
  EXPECT_EQ(static_cast<int>(lines.size()) - breaks, 730);

  const std::vector<int> expected = {
      7, 73, 65, 65, 65, 65, 65, 7,  73,                           // body
      5, 10, 5,  10, 5,  10, 5,  10, 5,  10, 5, 10, 5, 10, 5, 10,  // positions 0..3
      5, 10, 5,  10, 5,  10, 5,  10, 5,  10, 5, 10, 5, 10, 5, 10,  // positions 4..7
      5};                                                          // square
  expectFrameStructure(frame, expected);
}

TEST_F(FrameTest, DefaultFrameBeginsWithTheEndFaceAtTheStartOfTheBody) {
  const std::string frame = buildFirstFrame();
  const std::vector<std::string_view> lines = splitLines(frame);
  const auto& expected = test_support::kDefaultFrameOpening;
  ASSERT_GE(lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
  }
}

TEST_F(FrameTest, DefaultFrameEndsWithABreakAndThePictureSquare) {
  const std::string frame = buildFirstFrame();
  const std::vector<std::string_view> lines = splitLines(frame);
  const auto& expected = test_support::kFrameClosing;
  ASSERT_TRUE(textEndsWithLineEnd(frame));
  ASSERT_GE(lines.size(), expected.size());
  const std::size_t first = lines.size() - expected.size();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[first + i], expected[i]) << "line " << first + i + 1;
  }
}

// The body's polylines as runs of one curve at one depth, in drawing order.
enum class CurveKind { top, bottom, outline };
enum class Level { nearPin, nearFace, farFace, farPin };
// up: points 1..last, down: last..1, first / last: that single point.
enum class Walk { up, down, first, last };
struct BodyRun {
  CurveKind curve;
  Walk walk;
  Level level;
};
using K = CurveKind;
using W = Walk;
using D = Level;
const std::array<std::vector<BodyRun>, 9> kBodyRuns = {{
    {{K::bottom, W::first, D::farFace},
     {K::outline, W::first, D::farPin},
     {K::top, W::first, D::farFace},
     {K::top, W::first, D::nearFace},
     {K::outline, W::first, D::nearPin},
     {K::bottom, W::first, D::nearFace},
     {K::bottom, W::first, D::farFace}},
    {{K::bottom, W::down, D::nearFace},
     {K::bottom, W::up, D::farFace},
     {K::bottom, W::last, D::nearFace}},
    {{K::outline, W::up, D::nearPin},
     {K::top, W::down, D::nearFace},
     {K::outline, W::first, D::nearPin}},
    {{K::bottom, W::up, D::nearFace},
     {K::outline, W::down, D::nearPin},
     {K::bottom, W::first, D::nearFace}},
    {{K::outline, W::up, D::farPin},
     {K::bottom, W::down, D::farFace},
     {K::outline, W::first, D::farPin}},
    {{K::outline, W::down, D::farPin},
     {K::top, W::up, D::farFace},
     {K::outline, W::last, D::farPin}},
    {{K::top, W::up, D::nearFace},
     {K::outline, W::down, D::nearPin},
     {K::top, W::first, D::nearFace}},
    {{K::bottom, W::last, D::farFace},
     {K::outline, W::last, D::farPin},
     {K::top, W::last, D::farFace},
     {K::top, W::last, D::nearFace},
     {K::outline, W::last, D::nearPin},
     {K::bottom, W::last, D::nearFace},
     {K::bottom, W::last, D::farFace}},
    {{K::top, W::down, D::farFace}, {K::top, W::up, D::nearFace}, {K::top, W::last, D::farFace}},
}};

// The flat body at height 0 has its top edge 0.5 above the pin line and its bottom edge 0.5
// below it; the picture adds 6.25 to every height.
double writtenHeightOf(CurveKind curve) {
  switch (curve) {
    case CurveKind::top:
      return 6.75;
    case CurveKind::bottom:
      return 5.75;
    case CurveKind::outline:
      break;
  }
  return 6.25;
}

// Seen along the body, the written x is the depth - 1.5 + 6.25: the pin lines at 0 and 3,
// the faces 0.15 inside them.
double writtenDepthOf(Level level) {
  switch (level) {
    case Level::nearPin:
      return 4.75;
    case Level::nearFace:
      return 4.9;
    case Level::farFace:
      return 7.6;
    case Level::farPin:
      break;
  }
  return 7.75;
}

int runLength(const BodyRun& run, int outlineLast) {
  if (run.walk == Walk::first || run.walk == Walk::last) return 1;
  return run.curve == CurveKind::outline ? outlineLast : kSpinePoints;
}

// The body polylines of one frame, parsed; fails the test when one cannot be read.
std::vector<std::vector<PlotPoint>> bodyPoints(std::string_view frame) {
  const std::vector<PlotPolyline> polylines = splitPolylines(frame);
  std::vector<std::vector<PlotPoint>> body;
  for (std::size_t i = 0; i < 9 && i < polylines.size(); ++i) {
    const auto points = parsePolyline(polylines[i]);
    EXPECT_TRUE(points.has_value()) << "body polyline " << i + 1 << " unreadable";
    body.push_back(points.value_or(std::vector<PlotPoint>{}));
  }
  return body;
}

// Seen along the body (the built-in view) every point shows its depth level and its curve;
// seen from the side (yaw 0) it shows where along the body it lies. Together they pin down
// the curve, the direction and the depth of every run of every body polyline.
TEST_F(FrameTest, BodyPolylinesWalkTheirCurvesInOrderAtTheirDepths) {
  constexpr double kBodyStartX = 1.25;  // model x 0 seen from the side
  constexpr double kBodyEndX = 11.25;   // model x 10
  const auto along = bodyPoints(buildFirstFrame());
  m.params.viewYawDeg = 0.0;
  const auto side = bodyPoints(buildFirstFrame());
  ASSERT_EQ(along.size(), 9u);
  ASSERT_EQ(side.size(), 9u);
  ASSERT_EQ(m.frame.outlineLast, 28);

  for (std::size_t p = 0; p < kBodyRuns.size(); ++p) {
    std::size_t at = 0;
    for (std::size_t r = 0; r < kBodyRuns[p].size(); ++r) {
      const BodyRun& run = kBodyRuns[p][r];
      const int length = runLength(run, m.frame.outlineLast);
      ASSERT_LE(at + length, along[p].size()) << "polyline " << p + 1 << " run " << r + 1;
      for (int k = 0; k < length; ++k, ++at) {
        const std::string where = "polyline " + std::to_string(p + 1) + " run " +
                                  std::to_string(r + 1) + " point " + std::to_string(k + 1);
        EXPECT_NEAR(along[p][at].x, writtenDepthOf(run.level), kFlatBodyTolerance) << where;
        EXPECT_NEAR(along[p][at].z, writtenHeightOf(run.curve), kFlatBodyTolerance) << where;
        EXPECT_NEAR(side[p][at].z, writtenHeightOf(run.curve), kFlatBodyTolerance) << where;
        const bool atStart = run.walk == Walk::first || (run.walk == Walk::up && k == 0) ||
                             (run.walk == Walk::down && k == length - 1);
        const bool atEnd = run.walk == Walk::last || (run.walk == Walk::down && k == 0) ||
                           (run.walk == Walk::up && k == length - 1);
        if (atStart) {
          EXPECT_NEAR(side[p][at].x, kBodyStartX, kFlatBodyTolerance) << where;
        }
        if (atEnd) {
          EXPECT_NEAR(side[p][at].x, kBodyEndX, kFlatBodyTolerance) << where;
        }
        if (k > 0 && run.walk == Walk::up) {
          EXPECT_GT(side[p][at].x, side[p][at - 1].x) << where;
        }
        if (k > 0 && run.walk == Walk::down) {
          EXPECT_LT(side[p][at].x, side[p][at - 1].x) << where;
        }
      }
    }
    EXPECT_EQ(at, along[p].size()) << "polyline " << p + 1 << " has points beyond its runs";
  }
}

// Sizes for pin counts across the range, from the outline lengths that the merge of pin
// roots into the spine gives (spine points 1..36 with no pins; the pins back to back from
// 24 pins on; the last root too near the body end for a further spine point with 28 and 32)
// and from the pin positions, half the count rounded down. Lines: 5L + 34P + 359.
//
// Where the outline lengths come from: 36, 34, 28 and 26 for 0, 4, 16 and 24 pins are fixed
// by the model's rules, and so are the 771 lines of the built-in frame. 26 for 18 pins is
// not stated there; it follows from the merge rules, worked through by hand. The others only
// characterise behaviour the model's rules leave open, as chosen here: with 28 and 32 pins
// no spine point after the last root meets the resume condition, and the merge ends with
// that rootB (28 and 32 points, the roots alone, worked through by hand); appending spine
// point 36 as well, the other reading, would give 29 and 33. The line counts then follow
// from the formula above. Odd counts have no row: the model checks refuse them, so no frame
// of one is drawn (drawFrame asserts it); the outline and pin tests check the library
// functions with odd counts.
struct PinCountCase {
  int pinCount;
  int outlineLast;  // L
  int positions;    // P
  int lineCount;
};
const PinCountCase kPinCountCases[] = {
    {0, 36, 0, 539},   {4, 34, 2, 597},    {16, 28, 8, 771}, {24, 26, 12, 897},  // fixed
    {18, 26, 9, 795},                                                            // derived
    {28, 28, 14, 975}, {32, 32, 16, 1063},                                       // chosen
};

TEST_F(FrameTest, FrameSizesFollowTheOutlineLengthAndThePinPositions) {
  for (const PinCountCase& c : kPinCountCases) {
    SCOPED_TRACE("pinCount " + std::to_string(c.pinCount));
    m.params.pinCount = c.pinCount;
    const std::string frame = buildFirstFrame();
    EXPECT_EQ(m.params.spinePointCount, kSpinePoints);
    EXPECT_EQ(m.frame.outlineLast, c.outlineLast);
    EXPECT_EQ(splitLines(frame).size(), static_cast<std::size_t>(c.lineCount));
    expectFrameStructure(frame, expectedFrameSizes(c.outlineLast, c.positions));
  }
}

TEST_F(FrameTest, WithoutPinsTheLastLineOfTheDrawingIsTheBreakAfterTheTopFace) {
  m.params.pinCount = 0;
  m.frame.phaseDeg = m.params.phaseOffsetDeg;
  m.frame.spineX[0] = 0.5 * m.params.bodyLength;
  std::vector<PlotPolyline> polylines = splitPolylines(test_support::frameText(m.params, m.frame));
  // The border square follows the top face directly.
  ASSERT_FALSE(polylines.empty());
  EXPECT_FALSE(polylines.back().breakAfter);
  polylines.pop_back();
  ASSERT_EQ(polylineSizes(polylines), (std::vector<int>{7, 73, 73, 73, 73, 73, 73, 7, 73}));
  EXPECT_TRUE(polylines.back().breakAfter);
}

// A bent body seen obliquely, over the phases of a ten-frame run.
class BentFrameTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    m.params.waveAmplitude = 1.0;
    m.params.viewYawDeg = 30.0;
    m.params.viewPitchDeg = 25.0;
  }

  std::vector<double> runPhases() const {
    std::vector<double> phases;
    for (int k = 1; k <= m.params.frameCount; ++k) {
      phases.push_back((360.0 / m.params.frameCount) * (k - 1) + m.params.phaseOffsetDeg);
    }
    return phases;
  }

  // The polyline sizes of the flat body with the same pin count and view.
  std::vector<int> flatSizes() {
    const double amplitude = m.params.waveAmplitude;
    m.params.waveAmplitude = 0.0;
    const std::vector<int> sizes = polylineSizes(splitPolylines(buildFirstFrame()));
    m.params.waveAmplitude = amplitude;
    return sizes;
  }
};

TEST_F(BentFrameTest, EveryPhaseGivesAWellFormedFrameInsideThePictureSquare) {
  const double size = m.params.pictureSize;
  for (const int pinCount : {4, 16, 24}) {
    m.params.pinCount = pinCount;
    const std::vector<int> flat = flatSizes();
    std::vector<std::string> frames;
    for (const double phase : runPhases()) {
      const std::string context =
          "pinCount " + std::to_string(pinCount) + " phase " + std::to_string(phase);
      SCOPED_TRACE(context);
      frames.push_back(buildFrame(phase));
      const std::string& frame = frames.back();
      expectFrameStructure(frame, flat);
      for (const std::string_view line : splitLines(frame)) {
        if (line.empty()) continue;
        const std::optional<PlotPoint> point = parsePointLine(line);
        ASSERT_TRUE(point.has_value()) << "unreadable point line \"" << line << "\"";
        EXPECT_GE(point->x, 0.0) << line;
        EXPECT_LE(point->x, size) << line;
        EXPECT_GE(point->z, 0.0) << line;
        EXPECT_LE(point->z, size) << line;
      }
    }
    for (std::size_t a = 0; a < frames.size(); ++a) {
      for (std::size_t b = a + 1; b < frames.size(); ++b) {
        EXPECT_NE(frames[a], frames[b])
            << "pinCount " << pinCount << ": frames " << a + 1 << " and " << b + 1 << " equal";
      }
    }
  }
}

// The top and bottom faces are drawn from the edge curves alone, which follow the spine and
// not the pins.
TEST_F(BentFrameTest, TopAndBottomFacesDoNotDependOnThePinCount) {
  for (const double phase : runPhases()) {
    std::vector<std::string> frames;
    for (const int pinCount : {0, 8, 16, 24}) {
      m.params.pinCount = pinCount;
      frames.push_back(buildFrame(phase));
    }
    const std::vector<PlotPolyline> reference = splitPolylines(frames.front());
    ASSERT_GE(reference.size(), 9u);
    for (std::size_t f = 1; f < frames.size(); ++f) {
      const std::vector<PlotPolyline> other = splitPolylines(frames[f]);
      ASSERT_GE(other.size(), 9u);
      EXPECT_EQ(other[1].lines, reference[1].lines) << "bottom face, phase " << phase;
      EXPECT_EQ(other[8].lines, reference[8].lines) << "top face, phase " << phase;
      EXPECT_NE(other[2].lines, reference[2].lines) << "near upper slope, phase " << phase;
    }
  }
}

// Drawing rebuilds everything from the phase: a frame drawn after others is the same as
// the same frame drawn first.
TEST_F(BentFrameTest, AFrameDoesNotDependOnTheFramesBeforeIt) {
  const std::vector<double> phases = runPhases();
  const std::string fresh = buildFrame(phases.back());
  for (const double phase : phases) buildFrame(phase);
  m.params.pinCount = 24;
  buildFrame(phases.front());
  m.params.pinCount = 16;
  EXPECT_EQ(buildFrame(phases.back()), fresh);
}

}  // namespace
}  // namespace tarvolk
