#include "picture/drawing.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "core/model.hpp"
#include "support/chip_model.hpp"

namespace tarvolk {
namespace {

// Points and polylines beyond the capacity are refused and mark the drawing; what was
// stored stays, and nothing is written past the tables.
TEST(Drawing, RefusesPointsAndPolylinesBeyondItsCapacity) {
  const auto d = std::make_unique<Drawing>();
  for (int i = 0; i < kMaxDrawingPoints; ++i) addPoint(*d, {double(i), 0.0, 0.0});
  EXPECT_FALSE(d->overflowed);
  addPoint(*d, {-1.0, -1.0, -1.0});
  EXPECT_TRUE(d->overflowed);
  EXPECT_EQ(d->pointCount, kMaxDrawingPoints);
  EXPECT_EQ(d->points[kMaxDrawingPoints - 1].x, kMaxDrawingPoints - 1.0);

  clearDrawing(*d);
  EXPECT_FALSE(d->overflowed);
  for (int i = 0; i < kMaxDrawingPolylines; ++i) endPolyline(*d);
  EXPECT_FALSE(d->overflowed);
  endPolyline(*d);
  EXPECT_TRUE(d->overflowed);
  EXPECT_EQ(d->polylineCount, kMaxDrawingPolylines);
}

TEST(Drawing, PolylinesRunFromTheEndOfTheOneBefore) {
  const auto d = std::make_unique<Drawing>();
  addPoint(*d, {1.0, 0.0, 0.0});
  addPoint(*d, {2.0, 0.0, 0.0});
  endPolyline(*d);
  endPolyline(*d);  // an empty polyline
  addPoint(*d, {3.0, 0.0, 0.0});
  endPolyline(*d);
  ASSERT_EQ(d->polylineCount, 3);
  EXPECT_EQ(polylineStart(*d, 0), 0);
  EXPECT_EQ(d->ends[0], 2);
  EXPECT_EQ(polylineStart(*d, 1), 2);
  EXPECT_EQ(d->ends[1], 2);
  EXPECT_EQ(polylineStart(*d, 2), 2);
  EXPECT_EQ(d->ends[2], 3);
}

// The square closes every frame at depth 0, clockwise from the origin.
TEST(WriteFrameSquare, IsTheClosedBorderOfThePictureSquare) {
  test_support::ChipModel m{};
  initParameters(m.params);
  const auto d = std::make_unique<Drawing>();
  writeFrameSquare(*d, m.params);
  ASSERT_EQ(d->polylineCount, 1);
  ASSERT_EQ(d->pointCount, kSquarePoints);
  const Point3 expected[] = {{0, 0, 0}, {0, 0, 12.5}, {12.5, 0, 12.5}, {12.5, 0, 0}, {0, 0, 0}};
  for (int i = 0; i < kSquarePoints; ++i) {
    EXPECT_EQ(d->points[i].x, expected[i].x) << "corner " << i;
    EXPECT_EQ(d->points[i].y, 0.0) << "corner " << i;
    EXPECT_EQ(d->points[i].z, expected[i].z) << "corner " << i;
  }
}

}  // namespace
}  // namespace tarvolk
