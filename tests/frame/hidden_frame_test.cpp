#include "frame/hidden_frame.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "core/model.hpp"
#include "frame/frame.hpp"
#include "picture/drawing.hpp"
#include "support/chip_model.hpp"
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
    const std::unique_ptr<test_support::ChipModel> m = test_support::viewModel(v);
    drawFrame(m->params, m->frame, *f.wire);
    *f.solid = *f.wire;
    ASSERT_TRUE(removeHiddenLinesOfFrame(m->params, m->frame, *f.solid, *f.tables)) << describe(v);
    EXPECT_LT(f.solid->pointCount, f.wire->pointCount) << describe(v);
    EXPECT_GE(f.solid->polylineCount, 2) << describe(v);
    const int last = f.solid->polylineCount - 1;
    const int start = polylineStart(*f.solid, last);
    ASSERT_EQ(f.solid->ends[last] - start, kSquarePoints) << describe(v);
    const double s = m->params.pictureSize;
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

// Pieces that are incomplete are refused and the drawing left as it was; complete ones
// always fit, up to the pieces' whole capacity.
TEST(ReplaceByVisible, RefusesIncompletePiecesAndTakesAFullTable) {
  const std::unique_ptr<test_support::ChipModel> m = test_support::viewModel(kChipViews[0]);
  Frames f;
  drawFrame(m->params, m->frame, *f.wire);
  const auto visible = std::make_unique<VisibleDrawing>();
  // Every piece two points, as many as the table holds.
  visible->pointCount = kMaxVisiblePoints;
  visible->polylineCount = kMaxVisiblePolylines;
  for (int k = 0; k < kMaxVisiblePoints; ++k) visible->points[k] = {1.0 * k, 0.0, -1.0 * k};
  for (int i = 0; i < kMaxVisiblePolylines; ++i) visible->ends[i] = 2 * (i + 1);
  ASSERT_EQ(visible->ends[kMaxVisiblePolylines - 1], kMaxVisiblePoints);

  visible->overflowed = true;
  *f.solid = *f.wire;
  EXPECT_FALSE(replaceByVisible(*visible, *f.solid));
  EXPECT_EQ(f.solid->pointCount, f.wire->pointCount);
  EXPECT_EQ(f.solid->polylineCount, f.wire->polylineCount);
  EXPECT_EQ(f.solid->points[0].x, f.wire->points[0].x);

  visible->overflowed = false;
  ASSERT_TRUE(replaceByVisible(*visible, *f.solid));
  EXPECT_FALSE(f.solid->overflowed);
  EXPECT_EQ(f.solid->pointCount, kMaxVisiblePoints);
  EXPECT_EQ(f.solid->polylineCount, kMaxVisiblePolylines);
  EXPECT_EQ(f.solid->points[kMaxVisiblePoints - 1].z, 1.0 - kMaxVisiblePoints);
  EXPECT_EQ(polylineStart(*f.solid, kMaxVisiblePolylines - 1), kMaxVisiblePoints - 2);
}

}  // namespace
}  // namespace tarvolk
