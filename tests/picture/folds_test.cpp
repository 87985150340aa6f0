#include "picture/folds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "picture/drawing.hpp"
#include "picture/faces.hpp"

namespace tarvolk {
namespace {

// A strip face over part of a cylinder of radius 1 about the picture's z axis: run a at
// z = 0 and run b at z = 1, both over the angles theta from -spread to +spread at `stations`
// even steps, points (cos theta, sin theta, z). Its outward normal (cos theta, sin theta, 0)
// meets the line of sight (y) at cosine sin theta, so the fold is where theta = 0: the
// generator x = 1, y = 0, seen edge on as the cylinder's right outline.
struct CylinderStrip {
  std::unique_ptr<Drawing> d = std::make_unique<Drawing>();
  std::unique_ptr<FaceTriangles> faces = std::make_unique<FaceTriangles>();
  std::unique_ptr<FoldLines> folds = std::make_unique<FoldLines>();
};

CylinderStrip cylinderStrip(int stations, double spread, double shift) {
  CylinderStrip s;
  clearDrawing(*s.d);
  auto at = [&](int k, double z) {
    const double theta = -spread + 2 * spread * k / (stations - 1) + shift;
    return Point3{std::cos(theta), std::sin(theta), z};
  };
  for (int k = 0; k < stations; ++k) addPoint(*s.d, at(k, 0.0));
  for (int k = stations - 1; k >= 0; --k) addPoint(*s.d, at(k, 1.0));
  addPoint(*s.d, at(0, 0.0));
  endPolyline(*s.d);
  s.faces->count = 0;
  s.faces->overflowed = false;
  s.faces->stripCount = 1;
  s.faces->strips[0] = {0, 0, stations, stations, 0, 1};
  triangulateStrip(&s.d->points[0], stations, &s.d->points[stations], stations, 0, *s.faces);
  findFolds(*s.d, *s.faces, *s.folds);
  return s;
}

// The fold across a bent face is one straight line from run to run on the face's own
// triangles, where the cosine changes sign between neighbouring stations: at theta = 0
// interpolated on the chord between the two stations round it (at depth 0 and x =
// cos(step / 2) when they lie evenly round it; shifted by a quarter step, a quarter of the
// way along). It goes on along each run to the run's point
// on the side that faces the viewer (theta > 0).
TEST(FindFolds, FindsTheFoldAcrossABentFaceOnItsChordFromRunToRun) {
  constexpr int kStations = 10;
  constexpr double kSpread = 0.9;
  const double step = 2 * kSpread / (kStations - 1);
  for (const double shift : {0.0, 0.25 * step, -0.25 * step}) {
    const std::string context = "shift " + std::to_string(shift);
    const CylinderStrip s = cylinderStrip(kStations, kSpread, shift);
    ASSERT_FALSE(s.folds->overflowed) << context;
    ASSERT_EQ(s.folds->polylineCount, 1) << context;
    const int n = s.folds->ends[0];
    ASSERT_GE(n, 4) << context;
    // The stations round theta = 0, and the chord between them.
    const double below = -kSpread + shift + step * std::floor((kSpread - shift) / step);
    const Point3 p{std::cos(below), std::sin(below), 0};
    const Point3 q{std::cos(below + step), std::sin(below + step), 0};
    // The cosines at the two stations are sin(below) and sin(below + step) (a station's
    // tangent, its neighbours' difference, is at right angles to its radius); the fold is
    // where their linear blend is 0.
    const double t = std::sin(below) / (std::sin(below) - std::sin(below + step));
    const double foldX = p.x + t * (q.x - p.x);
    const double foldY = p.y + t * (q.y - p.y);
    // On the chord through the face's triangles, and where the blend puts it to within a
    // hundredth of the step: a rung that is not at right angles to the runs (the strip's
    // diagonals) gives a slightly smaller cosine at its ends.
    for (int k = 1; k + 1 < n; ++k) {
      const Point3 f = s.folds->points[k];
      const double across = (q.x - p.x) * (f.y - p.y) - (q.y - p.y) * (f.x - p.x);
      EXPECT_NEAR(across, 0.0, 1e-12) << context << ", point " << k;
      EXPECT_NEAR(f.x, foldX, 0.01 * step) << context << ", point " << k;
      EXPECT_NEAR(f.y, foldY, 0.01 * step) << context << ", point " << k;
    }
    EXPECT_EQ(s.folds->points[1].z, 0.0) << context << ": starts on run a";
    EXPECT_EQ(s.folds->points[n - 2].z, 1.0) << context << ": ends on run b";
    for (const int k : {0, n - 1}) {
      const Point3 f = s.folds->points[k];
      EXPECT_NEAR(f.x, q.x, 1e-15) << context << ", run point " << k;
      EXPECT_NEAR(f.y, q.y, 1e-15) << context << ", run point " << k;
    }
  }
}

// A face that faces the viewer all along, one that faces away all along, and one seen
// exactly edge on (a plane through the line of sight) have no fold.
TEST(FindFolds, AFaceThatDoesNotTurnHasNoFold) {
  const struct {
    const char* what;
    double shift;
    double spread;
  } cases[] = {
      {"facing the viewer", 1.2, 0.3},
      {"facing away", -1.2, 0.3},
  };
  for (const auto& c : cases) {
    const CylinderStrip s = cylinderStrip(12, c.spread, c.shift);
    EXPECT_EQ(s.folds->polylineCount, 0) << c.what;
  }
  // A flat face in the plane x = 1 (its normal along x), seen edge on: nothing.
  CylinderStrip flat;
  clearDrawing(*flat.d);
  for (int k = 0; k < 8; ++k) addPoint(*flat.d, {1.0, -0.5 + k / 7.0, 0.0});
  for (int k = 7; k >= 0; --k) addPoint(*flat.d, {1.0, -0.5 + k / 7.0, 1.0});
  addPoint(*flat.d, {1.0, -0.5, 0.0});
  endPolyline(*flat.d);
  flat.faces->count = 0;
  flat.faces->overflowed = false;
  flat.faces->stripCount = 1;
  flat.faces->strips[0] = {0, 0, 8, 8, 0, 1};
  triangulateStrip(&flat.d->points[0], 8, &flat.d->points[8], 8, 0, *flat.faces);
  findFolds(*flat.d, *flat.faces, *flat.folds);
  EXPECT_EQ(flat.folds->polylineCount, 0) << "edge on";
}

}  // namespace
}  // namespace tarvolk
