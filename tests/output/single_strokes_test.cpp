/*
 * Checks how a drawing's polylines become pixel strokes in which a segment shared by several
 * polylines is drawn once. Each table row builds a Drawing from picture points, has SingleStrokes
 * plan it through a fixed mapping, then reads the strokes back and compares them as text. Order
 * matters in the comparison, both of the strokes and of the points within them. One planner serves
 * several plans in a row, so the tests also cover what it carries from one to the next.
 */
#include "output/single_strokes.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tarvolk {
namespace {

// A mapping of one pixel per picture unit with no inset, rows downward from 100: point
// (x, z) is pixel (x, 100 - z).
PixelMapping unitMapping() {
  PixelMapping m;
  m.scale = 1.0;
  m.inset = 0.0;
  m.height = 100.0;
  return m;
}

// Equal to the mapping's height, so the picture's corners (0, 0) and (100, 100) fall on pixels (0,
// 100) and (100, 0).
constexpr double kPictureSize = 100.0;

using Points = std::vector<std::pair<double, double>>;  // (x, z) of the picture

// Polyline order is kept, and it matters: the earlier polyline keeps a shared segment, and the
// last one counts as the border square.
std::unique_ptr<Drawing> drawingOf(const std::vector<Points>& polylines) {
  auto d = std::make_unique<Drawing>();
  for (const Points& line : polylines) {
    for (const auto& [x, z] : line) addPoint(*d, Point3{x, 0.0, z});
    endPolyline(*d);
  }
  return d;
}

// The strokes as (column, row) runs.
std::vector<Points> strokesOf(const SingleStrokes& s) {
  std::vector<Points> runs;
  for (int i = 0; i < s.count(); ++i) {
    Points run;
    // The end index is exclusive, and k indexes points across the whole plan, not within stroke i.
    for (int k = s.start(i); k < s.end(i); ++k) run.emplace_back(s.point(k).column, s.point(k).row);
    runs.push_back(run);
  }
  return runs;
}

// std::to_string prints six decimals, so 0.1 becomes 0.100000 and tiny floating-point differences
// do not fail a comparison.
std::string text(const std::vector<Points>& runs) {
  std::string t;
  for (const Points& run : runs) {
    t += "[";
    for (const auto& [c, r] : run) t += " " + std::to_string(c) + "," + std::to_string(r);
    t += " ]";
  }
  return t;
}

TEST(SingleStrokesTest, StrokesEverySegmentOnceInTheDrawingsOrder) {
  // Used as an x that has no pixel. In its case (20, 0) stands between two such points, so only 0
  // to 10 and 30 to 40 remain as strokes.
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<Points> polylines;  // picture points
    BorderSquare border;
    std::vector<Points> strokes;  // pixel points
  };
  const Case kCases[] = {
      {"polylines without a shared segment stay as they are",
       {{{0, 0}, {10, 0}, {10, 10}}, {{20, 20}, {30, 20}}},
       BorderSquare::show,
       {{{0, 100}, {10, 100}, {10, 90}}, {{20, 80}, {30, 80}}}},
      {"a segment an earlier polyline has, run the other way, breaks the later one there",
       {{{0, 0}, {10, 0}}, {{20, 0}, {10, 0}, {0, 0}, {0, 10}}},
       BorderSquare::show,
       {{{0, 100}, {10, 100}}, {{20, 100}, {10, 100}}, {{0, 100}, {0, 90}}}},
      {"a polyline whose every segment is drawn already is left out",
       {{{0, 0}, {10, 0}, {10, 10}}, {{10, 10}, {10, 0}}},
       BorderSquare::show,
       {{{0, 100}, {10, 100}, {10, 90}}}},
      {"a polyline running back over itself strokes the segment once",
       {{{0, 0}, {10, 0}, {0, 0}, {0, 10}}},
       BorderSquare::show,
       {{{0, 100}, {10, 100}}, {{0, 100}, {0, 90}}}},
      {"ends a thousandth of a pixel apart round to the same hundredth: one segment",
       {{{0, 0}, {10, 0}}, {{0.001, 0}, {10, 0.001}}},
       BorderSquare::show,
       {{{0, 100}, {10, 100}}}},
      {"ends a tenth of a pixel apart are another segment",
       {{{0, 0}, {10, 0}}, {{0.1, 0}, {10, 0}}},
       BorderSquare::show,
       {{{0, 100}, {10, 100}}, {{0.1, 100}, {10, 100}}}},
      {"a point that cannot be drawn breaks the polyline; a lone point is no stroke",
       {{{0, 0}, {10, 0}, {kNan, 0}, {20, 0}, {kNan, 5}, {30, 0}, {40, 0}}},
       BorderSquare::show,
       {{{0, 100}, {10, 100}}, {{30, 100}, {40, 100}}}},
      {"with no border square the last polyline is left out",
       {{{5, 5}, {6, 6}}, {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}},
       BorderSquare::none,
       {{{5, 95}, {6, 94}}}},
      {"the border square's segments shared with the chip go with the chip's",
       {{{0, 0}, {100, 0}}, {{0, 0}, {100, 0}, {100, 100}}},
       BorderSquare::show,
       {{{0, 100}, {100, 100}}, {{100, 100}, {100, 0}}}},
  };
  // Shared by the cases on purpose: many begin with the segment (0, 0) to (10, 0), which would go
  // missing if an earlier plan were remembered.
  SingleStrokes strokes;
  for (const Case& c : kCases) {
    const auto d = drawingOf(c.polylines);
    strokes.plan(*d, unitMapping(), kPictureSize, c.border);
    EXPECT_EQ(text(strokesOf(strokes)), text(c.strokes)) << c.what;
  }
}

// The segments of one frame are forgotten before the next.
TEST(SingleStrokesTest, EachFrameStartsWithNoSegmentSeen) {
  SingleStrokes strokes;
  const auto d = drawingOf({{{0, 0}, {10, 0}}});
  for (int frame = 1; frame <= 3; ++frame) {
    // The border argument is left to its default, which must keep the last polyline, here the only
    // one.
    strokes.plan(*d, unitMapping(), kPictureSize);
    EXPECT_EQ(text(strokesOf(strokes)), text({{{0, 100}, {10, 100}}})) << "frame " << frame;
  }
}

}  // namespace
}  // namespace tarvolk
