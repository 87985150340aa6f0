/*
 * Evaluates the sines and cosines of the view angles once, then takes model points through
 * centring, yaw, pitch and shift in that order; the tilt is a separate turn that uses no view
 * state.
 */
#include "picture/view.hpp"

#include <cmath>

#include "core/angles.hpp"

namespace tarvolk {

ViewTransform makeViewTransform(const ModelParameters& p) {
  const double a = radiansByProduct(p.viewYawDeg);
  const double b = radiansByProduct(p.viewPitchDeg);
  ViewTransform view;
  view.halfLength = p.bodyLength / 2;
  view.halfSpacing = p.rowSpacing / 2;
  view.cosYaw = std::cos(a);
  view.sinYaw = std::sin(a);
  view.cosPitch = std::cos(b);
  view.sinPitch = std::sin(b);
  view.offsetX = p.viewOffsetX;
  view.offsetY = p.viewOffsetY;
  view.offsetZ = p.viewOffsetZ;
  return view;
}

Point3 projectPoint(const ViewTransform& view, Point3 p) {
  // Centre on the footprint.
  const double x1 = p.x - view.halfLength;
  const double y1 = p.y - view.halfSpacing;
  const double z1 = p.z;
  // Yaw about the vertical axis.
  const double x2 = view.cosYaw * x1 + view.sinYaw * y1;
  // A positive yaw carries +x toward -y: at 90 degrees (x1, y1) = (1, 0) becomes (0, -1).
  const double y2 = -view.sinYaw * x1 + view.cosYaw * y1;
  const double z2 = z1;
  // Pitch about the x axis.
  const double x3 = x2;
  // A positive pitch turns height into depth: at 90 degrees (y2, z2) = (0, 1) gives y3 = 1, z3 =
  // 0.
  const double y3 = view.cosPitch * y2 + view.sinPitch * z2;
  const double z3 = -view.sinPitch * y2 + view.cosPitch * z2;
  // Shift into the picture; the depth gets its half spacing back, the length does not.
  return {x3 + view.offsetX, y3 + view.halfSpacing + view.offsetY, z3 + view.offsetZ};
}

// Rebuilds the whole transform on each call, so loops over many points should make one and pass
// it.
Point3 projectPoint(const ModelParameters& params, Point3 p) {
  return projectPoint(makeViewTransform(params), p);
}

Point3 tiltAboutPivot(Point3 p, double angleDeg, double pivotX, double pivotH) {
  const double t = radiansByProduct(angleDeg);
  const double dx = p.x - pivotX;
  const double dz = p.z - pivotH;
  const double s = std::sin(t);
  const double c = std::cos(t);
  // At 90 degrees a point 1 right of the pivot lands 1 above it.
  return {dx * c - dz * s + pivotX, p.y, dx * s + dz * c + pivotH};
}

}  // namespace tarvolk
