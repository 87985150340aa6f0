#include "picture/view.hpp"
#include "support/chip_model.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvolk {
namespace {

// With the default view cos 90 degrees is about 1.6e-15, not 0, so the model x still
// leaks into the written x, by less than this over the body.
constexpr double kDefaultViewTolerance = 1e-14;
// Other views: a few ulps of sines and cosines of angles taken with PI_VALUE.
constexpr double kViewTolerance = 1e-13;
constexpr double kTiltTolerance = 1e-14;

const double kCos30 = std::sqrt(3.0) / 2;

test_support::ChipModel viewModel(double yawDeg, double pitchDeg) {
  test_support::ChipModel m{};
  initParameters(m.params);
  m.params.viewYawDeg = yawDeg;
  m.params.viewPitchDeg = pitchDeg;
  return m;
}

double distance(Point3 a, Point3 b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  const double dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

struct ProjectionCase {
  double yawDeg;
  double pitchDeg;
  Point3 model;
  Point3 picture;
  double tolerance;
};

::testing::Message describe(const ProjectionCase& c) {
  return ::testing::Message() << "yaw " << c.yawDeg << ", pitch " << c.pitchDeg << ", point ("
                              << c.model.x << ", " << c.model.y << ", " << c.model.z << ")";
}

void expectProjection(const ProjectionCase& c) {
  const test_support::ChipModel m = viewModel(c.yawDeg, c.pitchDeg);
  const Point3 p = projectPoint(m.params, c.model);
  EXPECT_NEAR(p.x, c.picture.x, c.tolerance) << describe(c);
  EXPECT_NEAR(p.y, c.picture.y, c.tolerance) << describe(c);
  EXPECT_NEAR(p.z, c.picture.z, c.tolerance) << describe(c);
}

TEST(ProjectPoint, DefaultViewLooksAlongTheBody) {
  // Yaw 90, pitch 0: written x = (y - 1.5) + 6.25, written z = z + 6.25, and the depth
  // runs against the model x: y = -(x - 5) + 1.5 + 6.25.
  const ProjectionCase cases[] = {
      {90, 0, {5, 1.5, 0}, {6.25, 7.75, 6.25}, kDefaultViewTolerance},
      {90, 0, {0, 0, 0}, {4.75, 12.75, 6.25}, kDefaultViewTolerance},
      {90, 0, {10, 3, 1}, {7.75, 2.75, 7.25}, kDefaultViewTolerance},
      {90, 0, {2, 0, -0.5}, {4.75, 10.75, 5.75}, kDefaultViewTolerance},
  };
  for (const ProjectionCase& c : cases) expectProjection(c);
}

TEST(ProjectPoint, SideViewShiftsByTheOffsetsAlone) {
  // Yaw 0, pitch 0: the body from x = 0 to 10 is drawn from 1.25 to 11.25.
  const ProjectionCase cases[] = {
      {0, 0, {0, 0, 0}, {1.25, 6.25, 6.25}, kDefaultViewTolerance},
      {0, 0, {10, 3, 1}, {11.25, 9.25, 7.25}, kDefaultViewTolerance},
      {0, 0, {3.5, -0.2, -0.75}, {4.75, 6.05, 5.5}, kDefaultViewTolerance},
  };
  for (const ProjectionCase& c : cases) expectProjection(c);
}

TEST(ProjectPoint, TurnsAboutTheFootprintCentre) {
  const ProjectionCase cases[] = {
      // Pitch 30 with yaw 90: y3 = 0.5 and z3 = cos 30 degrees.
      {90, 30, {5, 1.5, 1}, {6.25, 8.25, 6.25 + kCos30}, kViewTolerance},
      // Pitch alone, one unit deeper than the centre: the point sinks by sin 30.
      {0, 30, {5, 2.5, 0}, {6.25, 7.75 + kCos30, 5.75}, kViewTolerance},
      // Yaw alone, one unit along the body: turned 30 degrees towards the viewer.
      {30, 0, {6, 1.5, 0}, {6.25 + kCos30, 7.25, 6.25}, kViewTolerance},
      // Yaw 180 turns the body end for end.
      {180, 0, {10, 1.5, 0}, {1.25, 7.75, 6.25}, kViewTolerance},
  };
  for (const ProjectionCase& c : cases) expectProjection(c);
}

TEST(ProjectPoint, FootprintCentreLandsOnTheOffsetsInEveryView) {
  for (double yaw : {0.0, 30.0, 90.0, 135.0, -60.0}) {
    for (double pitch : {0.0, 20.0, -45.0, 90.0}) {
      const test_support::ChipModel m = viewModel(yaw, pitch);
      const Point3 p = projectPoint(m.params, {5, 1.5, 0});
      EXPECT_EQ(p.x, 6.25) << "yaw " << yaw << ", pitch " << pitch;
      EXPECT_EQ(p.y, 7.75) << "yaw " << yaw << ", pitch " << pitch;
      EXPECT_EQ(p.z, 6.25) << "yaw " << yaw << ", pitch " << pitch;
    }
  }
}

TEST(ProjectPoint, KeepsDistancesInEveryView) {
  // Two rotations and a shift: a rigid motion, whatever the angles.
  const Point3 points[] = {{0, 0, 0}, {10, 3, 1}, {2.5, -0.2, -1.2}, {7, 2.85, 0.5}};
  for (double yaw : {0.0, 30.0, 90.0, 200.0}) {
    for (double pitch : {0.0, 30.0, -70.0}) {
      const test_support::ChipModel m = viewModel(yaw, pitch);
      const ViewTransform view = makeViewTransform(m.params);
      for (const Point3& a : points) {
        for (const Point3& b : points) {
          const auto context = ::testing::Message()
                               << "yaw " << yaw << ", pitch " << pitch << ", from (" << a.x << ", "
                               << a.y << ", " << a.z << ") to (" << b.x << ", " << b.y << ", "
                               << b.z << ")";
          EXPECT_NEAR(distance(projectPoint(m.params, a), projectPoint(m.params, b)),
                      distance(a, b), kViewTolerance)
              << context;
          const Point3 once = projectPoint(view, a);
          const Point3 each = projectPoint(m.params, a);
          EXPECT_EQ(once.x, each.x) << context;
          EXPECT_EQ(once.y, each.y) << context;
          EXPECT_EQ(once.z, each.z) << context;
        }
      }
    }
  }
}

TEST(TiltAboutPivot, TurnsCounterClockwiseAboutThePivot) {
  struct Case {
    Point3 p;
    double angleDeg;
    double pivotX;
    double pivotH;
    double x;
    double z;
  };
  const Case cases[] = {
      {{1.3, 0, -0.4}, 0, 0.2, 0.7, 1.3, -0.4},  // no turn
      {{1, 0, 0}, 90, 0, 0, 0, 1},               // quarter turn about the origin
      {{2, 0, 1}, 30, 1, 1, 1 + kCos30, 1.5},    //
      {{2, 0, 1}, 90, 1, 1, 1, 2},               // right of the pivot turns to above it
      {{2, 0, 1}, -90, 1, 1, 1, 0},              // ... or below it for a negative angle
      {{2, 0, 1}, 180, 1, 1, 0, 1},              //
      {{1, 5, 1}, 37, 1, 1, 1, 1},               // the pivot itself stays
  };
  for (const Case& c : cases) {
    const Point3 t = tiltAboutPivot(c.p, c.angleDeg, c.pivotX, c.pivotH);
    const auto context = ::testing::Message()
                         << "(" << c.p.x << ", " << c.p.z << ") by " << c.angleDeg << " about ("
                         << c.pivotX << ", " << c.pivotH << ")";
    EXPECT_NEAR(t.x, c.x, kTiltTolerance) << context;
    EXPECT_NEAR(t.z, c.z, kTiltTolerance) << context;
  }
}

TEST(TiltAboutPivot, KeepsTheDistanceToThePivot) {
  const double pivotX = 3.2;
  const double pivotH = -0.6;
  const Point3 p{4.1, 0, 0.3};
  const double radius = std::hypot(p.x - pivotX, p.z - pivotH);
  for (double angle = -180.0; angle <= 180.0; angle += 22.5) {
    const Point3 t = tiltAboutPivot(p, angle, pivotX, pivotH);
    EXPECT_NEAR(std::hypot(t.x - pivotX, t.z - pivotH), radius, kTiltTolerance)
        << "angle " << angle;
  }
}

}  // namespace
}  // namespace tarvolk
