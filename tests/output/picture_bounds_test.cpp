#include "output/picture_bounds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "support/allocation_count.hpp"

namespace tarvolk {
namespace {

constexpr double kPixelTolerance = 1e-9;

std::string describe(const PictureWindow& w) {
  std::ostringstream text;
  text << "{" << w.left << ", " << w.top << ", " << w.width << ", " << w.height << "}";
  return text.str();
}

void expectWindow(const PictureWindow& got, const PictureWindow& want, const std::string& context) {
  EXPECT_EQ(describe(got), describe(want)) << context;
}

// Each window worked out by hand: the margin is 4% of the longer side of the bounds, the
// sides are rounded out (floor and ceiling), cut to the square, widened to 16 pixels about
// their middle, and with even sides an odd one grows by a pixel on the right or bottom, or on
// the left or top at the square's edge.
TEST(CropWindow, WidensByTheMarginRoundsOutAndCutsToTheSquare) {
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    DrawnBounds bounds;  // left, top, right, bottom
    int size;
    PictureWindow plain;  // evenSides false
    PictureWindow even;   // evenSides true
  };
  const Case kCases[] = {
      // 50 x 20, margin 2: columns 18 to 72, rows 28 to 52.
      {"inside, whole pixels", {20, 30, 70, 50}, 100, {18, 28, 54, 24}, {18, 28, 54, 24}},
      // 50 x 15, margin 2: columns floor(18.5) = 18 to ceil(72.5) = 73, rows 28 to 47.
      {"inside, odd sides", {20.5, 30, 70.5, 45}, 100, {18, 28, 55, 19}, {18, 28, 56, 20}},
      // 40.5 x 30, margin 1.62: columns floor(57.88) = 57 to 100 (cut), rows 68 to 100; the
      // odd width grows to the left at the square's edge.
      {"touching the right and bottom edges",
       {59.5, 70, 100, 100},
       100,
       {57, 68, 43, 32},
       {56, 68, 44, 32}},
      // 29.5 x 25 (the top beyond the square), margin 1.18: columns 0 (cut) to
      // ceil(30.68) = 31, rows 0 (cut) to ceil(21.18) = 22.
      {"touching the left edge, beyond the top",
       {0, -5, 29.5, 20},
       100,
       {0, 0, 31, 22},
       {0, 0, 32, 22}},
      // One pixel wide: 16 pixels about it.
      {"a point", {50, 50, 50, 50}, 100, {42, 42, 16, 16}, {42, 42, 16, 16}},
      {"a point in a corner", {2, 98, 2, 98}, 100, {0, 84, 16, 16}, {0, 84, 16, 16}},
      // Nothing to cut: the whole square, odd as it is.
      {"beyond the square", {-10, -10, 50, 50}, 33, {0, 0, 33, 33}, {0, 0, 33, 33}},
      {"nothing drawn", {kInf, kInf, -kInf, -kInf}, 100, {0, 0, 100, 100}, {0, 0, 100, 100}},
  };
  for (const Case& c : kCases) {
    expectWindow(cropWindow(c.bounds, c.size, false), c.plain, c.what);
    expectWindow(cropWindow(c.bounds, c.size, true), c.even, std::string(c.what) + ", even");
  }
}

// A drawing of two polylines and the border square, at --size 480 with lines of 4 pixels
// (lineWidthGiven, so 4 x 480 / 480) over a picture square of side 10: 47.6 pixels a unit,
// inset 2, so x maps to 2 + 47.6 x and z to 478 - 47.6 z.
struct BoundsFixture {
  std::unique_ptr<Drawing> d = std::make_unique<Drawing>();
  std::unique_ptr<FaceTriangles> faces = std::make_unique<FaceTriangles>();
  ImageSettings settings;
  static constexpr double kPictureSize = 10;

  BoundsFixture() {
    settings.size = 480;
    settings.lineWidth = 4;
    settings.lineWidthGiven = true;
    clearDrawing(*d);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Point3 p : {Point3{1, 0, 1}, Point3{3, 0, 2}}) addPoint(*d, p);
    endPolyline(*d);
    for (const Point3 p : {Point3{5, 0, 5}, Point3{nan, 0, 9}, Point3{4, 0, 4}}) addPoint(*d, p);
    endPolyline(*d);
    writeSquare(*d);
    // One triangle facing the viewer (clockwise in x, z: outward and turning negative) and
    // one facing away, which the raster leaves out.
    faces->count = 2;
    faces->triangles[0] = FaceTriangle{{0.5, 0, 0.5}, {0.5, 0, 8}, {8, 0, 0.5}, 0, true};
    faces->triangles[1] = FaceTriangle{{-3, 0, -3}, {9.5, 0, -3}, {-3, 0, 9.5}, 0, true};
  }

  static void writeSquare(Drawing& d) {
    for (const Point3 p : {Point3{0, 0, 0}, Point3{0, 0, 10}, Point3{10, 0, 10}, Point3{10, 0, 0},
                           Point3{0, 0, 0}}) {
      addPoint(d, p);
    }
    endPolyline(d);
  }

  DrawnBounds measure(const FaceTriangles* f) const {
    DrawnBounds b;
    addDrawingBounds(b, *d, f, settings, pixelMapping(settings, kPictureSize), kPictureSize);
    return b;
  }
};

void expectBounds(const DrawnBounds& got, double left, double top, double right, double bottom,
                  const std::string& context) {
  EXPECT_NEAR(got.left, left, kPixelTolerance) << context;
  EXPECT_NEAR(got.top, top, kPixelTolerance) << context;
  EXPECT_NEAR(got.right, right, kPixelTolerance) << context;
  EXPECT_NEAR(got.bottom, bottom, kPixelTolerance) << context;
}

// The lines' points (the undrawable one left out, the border square left out) widened by
// half the line width; the filled faces' corners with a fill colour only, the triangle
// facing away never.
TEST(DrawingBounds, HoldTheStrokesAndTheFilledFacesButNotTheBorderSquare) {
  BoundsFixture f;
  // Columns 2 + 47.6 x for x = 1, 3, 5, 4: 49.6 to 240; rows 478 - 47.6 z for z = 1, 2, 5,
  // 4: 430.4 to 240; widened by 2.
  expectBounds(f.measure(nullptr), 47.6, 238, 242, 432.4, "the lines");
  expectBounds(f.measure(f.faces.get()), 47.6, 238, 242, 432.4, "faces without a fill");
  f.settings.colours.fill = Colour{200, 200, 200};
  // The triangle's corners: columns 2 + 47.6 x 0.5 = 25.8 to 2 + 47.6 x 8 = 382.8, rows 478 -
  // 380.8 = 97.2 to 478 - 23.8 = 454.2.
  expectBounds(f.measure(f.faces.get()), 25.8, 97.2, 382.8, 454.2, "faces with a fill");
}

// Only the square: nothing is drawn but the border, so nothing is measured.
TEST(DrawingBounds, ADrawingOfTheBorderAloneIsEmpty) {
  BoundsFixture f;
  clearDrawing(*f.d);
  BoundsFixture::writeSquare(*f.d);
  EXPECT_TRUE(f.measure(nullptr).isEmpty());
}

// The sink's total is the union of its frames, a frame handed over as unchanged keeps its
// renderer's measure, and measuring allocates nothing once the sink is prepared.
TEST(BoundsSinkTest, TotalIsTheUnionOfTheFramesAndMeasuringAllocatesNothing) {
  BoundsFixture f;
  BoundsSink sink(CropOrder{f.settings, BoundsFixture::kPictureSize, false});
  sink.prepare(1, 1);
  auto moved = std::make_unique<Drawing>();
  clearDrawing(*moved);
  for (const Point3 p : {Point3{8, 0, 9}, Point3{9, 0, 9}}) addPoint(*moved, p);
  endPolyline(*moved);
  BoundsFixture::writeSquare(*moved);
  // A drawing reaching far to the left and down, handed over as unchanged: measured, it
  // would widen the total, kept, it does not.
  auto far = std::make_unique<Drawing>();
  clearDrawing(*far);
  for (const Point3 p : {Point3{-5, 0, -5}, Point3{-4, 0, -5}}) addPoint(*far, p);
  endPolyline(*far);
  BoundsFixture::writeSquare(*far);
  const long long before = test_support::allocationCount();
  sink.render(0, 0, 1, *f.d, false, nullptr);
  const SinkResult first = sink.commit(1, 0);
  sink.render(0, 0, 2, *moved, false, nullptr);
  const SinkResult second = sink.commit(2, 0);
  sink.render(0, 0, 3, *far, true, nullptr);
  const SinkResult third = sink.commit(3, 0);
  EXPECT_EQ(test_support::allocationCount(), before);
  EXPECT_FALSE(first.failed() || second.failed() || third.failed());
  // The moved drawing reaches column 2 + 47.6 x 9 = 430.4 and row 478 - 428.4 = 49.6.
  expectBounds(sink.total(), 47.6, 47.6, 432.4, 432.4, "two frames");
}

}  // namespace
}  // namespace tarvolk
