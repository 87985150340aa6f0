// The fixed parallel view: two rotations about the centre of the chip's footprint, then
// fixed shifts into the picture square. The writer keeps x and z of the result.
#pragma once

#include "core/model.hpp"

namespace tarvolk {

// The view's rotations and shifts, evaluated once from the parameters.
struct ViewTransform {
  double halfLength = 0.0;   // bodyLength / 2
  double halfSpacing = 0.0;  // rowSpacing / 2
  double cosYaw = 1.0;
  double sinYaw = 0.0;
  double cosPitch = 1.0;
  double sinPitch = 0.0;
  double offsetX = 0.0;
  double offsetY = 0.0;
  double offsetZ = 0.0;
};

ViewTransform makeViewTransform(const ModelParameters& p);

// Picture coordinates of a model point: yaw about the vertical axis, then pitch about the
// x axis, both about the footprint's centre, then the view offsets. The centre of the
// footprint at height 0 lands on (viewOffsetX, viewOffsetZ).
Point3 projectPoint(const ViewTransform& view, Point3 p);
Point3 projectPoint(const ModelParameters& params, Point3 p);

// p's x and z turned by angleDeg about (pivotX, pivotH), counter-clockwise with x to the
// right and z upward; the y is kept.
Point3 tiltAboutPivot(Point3 p, double angleDeg, double pivotX, double pivotH);

}  // namespace tarvolk
