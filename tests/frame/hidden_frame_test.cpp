#include "frame/hidden_frame.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "core/model.hpp"
#include "frame/frame.hpp"
#include "picture/drawing.hpp"
#include "support/chip_views.hpp"

namespace tarvolk {
namespace {

using test_support::describe;
using test_support::kChipViews;

struct Frames {
  std::unique_ptr<Drawing> wire = std::make_unique<Drawing>();
  std::unique_ptr<Drawing> solid = std::make_unique<Drawing>();
  std::unique_ptr<HiddenLineTables> tables = makeHiddenLineTables();
};

// The frame becomes its visible pieces: fewer points than the wire frame (lines behind the
// body go), more polylines where lines are cut, the border square last as it was, and the
// faces left for fills, each tagged with a polyline of the wire frame that is not the square.
TEST(RemoveHiddenLinesOfFrame, ReplacesTheDrawingByItsPiecesAndKeepsTheFaces) {
  Frames f;
  for (const auto& v : {kChipViews[0], kChipViews[2], kChipViews[4]}) {
    const std::unique_ptr<Model> m = test_support::viewModel(v);
    drawFrame(*m, *f.wire);
    *f.solid = *f.wire;
    ASSERT_TRUE(removeHiddenLinesOfFrame(*m, *f.solid, *f.tables)) << describe(v);
    EXPECT_LT(f.solid->pointCount, f.wire->pointCount) << describe(v);
    EXPECT_GE(f.solid->polylineCount, 2) << describe(v);
    const int last = f.solid->polylineCount - 1;
    const int start = polylineStart(*f.solid, last);
    ASSERT_EQ(f.solid->ends[last] - start, kSquarePoints) << describe(v);
    const double s = m->pictureSize;
    const std::array<Point3, kSquarePoints> square = {
        {{0, 0, 0}, {0, 0, s}, {s, 0, s}, {s, 0, 0}, {0, 0, 0}}};
    for (int k = 0; k < kSquarePoints; ++k) {
      EXPECT_EQ(f.solid->points[start + k].x, square[k].x) << describe(v) << ", corner " << k;
      EXPECT_EQ(f.solid->points[start + k].z, square[k].z) << describe(v) << ", corner " << k;
    }
    ASSERT_GT(f.tables->faces.count, 0) << describe(v);
    for (int i = 0; i < f.tables->faces.count; ++i) {
      const int p = f.tables->faces.triangles[i].polyline;
      EXPECT_TRUE(p >= 0 && p < f.wire->polylineCount - 1) << describe(v) << ", triangle " << i;
    }
  }
}

// Pieces that are incomplete, or more than a Drawing holds, are refused and the drawing is
// left as it was.
TEST(ReplaceByVisible, RefusesPiecesThatAreIncompleteOrDoNotFitAndLeavesTheDrawing) {
  const std::unique_ptr<Model> m = test_support::viewModel(kChipViews[0]);
  Frames f;
  drawFrame(*m, *f.wire);
  const auto visible = std::make_unique<VisibleDrawing>();
  const struct {
    const char* what;
    int points;
    int polylines;
    bool overflowed;
  } cases[] = {
      {"flagged", 4, 2, true},
      {"one point too many", kMaxDrawingPoints + 1, 1, false},
      {"one polyline too many", kMaxDrawingPolylines + 1, kMaxDrawingPolylines + 1, false}};
  for (const auto& c : cases) {
    visible->pointCount = c.points;
    visible->polylineCount = c.polylines;
    visible->overflowed = c.overflowed;
    for (int k = 0; k < c.points; ++k) visible->points[k] = {1.0 * k, 0.0, 0.0};
    for (int i = 0; i < c.polylines; ++i) {
      visible->ends[i] = i + 1 == c.polylines ? c.points : (i + 1) * c.points / c.polylines;
    }
    *f.solid = *f.wire;
    EXPECT_FALSE(replaceByVisible(*visible, *f.solid)) << c.what;
    EXPECT_EQ(f.solid->pointCount, f.wire->pointCount) << c.what;
    EXPECT_EQ(f.solid->polylineCount, f.wire->polylineCount) << c.what;
  }
  visible->pointCount = 4;
  visible->polylineCount = 2;
  visible->overflowed = false;
  visible->ends[0] = 2;
  visible->ends[1] = 4;
  EXPECT_TRUE(replaceByVisible(*visible, *f.solid));
  EXPECT_EQ(f.solid->polylineCount, 2);
  EXPECT_EQ(f.solid->pointCount, 4);
  EXPECT_EQ(f.solid->points[3].x, 3.0);
}

}  // namespace
}  // namespace tarvolk
