/*
 * Offsets each spine point by half the body's thickness to both sides of the local direction.
 * buildEdges gets that direction from segmentAngle, which works on slopes of neighbouring points.
 * The spine's x values and heights must already belong to the current phase.
 */
#include "geometry/edges.hpp"

#include <cmath>

#include "core/angles.hpp"

namespace tarvolk {

namespace {

double slopeOf(Point3 p, Point3 q) {
  return (q.z - p.z) / (q.x - p.x);
}

Point3 spinePoint(const FrameScratch& frame, int j) {
  return {frame.spineX[j], 0.0, frame.spineH[j]};
}

}  // namespace

double segmentAngle(Point3 prev, Point3 cur, Point3 next, SpineEnd where) {
  double s1 = 0.0;
  double s2 = 0.0;
  switch (where) {
    case SpineEnd::inner:
      s1 = slopeOf(prev, cur);
      s2 = slopeOf(cur, next);
      break;
    case SpineEnd::first:
      s1 = s2 = slopeOf(cur, next);
      break;
    case SpineEnd::last:
      s1 = s2 = slopeOf(prev, cur);
      break;
  }
  // Slopes 0 and 1 average to 0.5, about 26.6 degrees, where averaging the angles would give 22.5.
  const double mean = (s1 + s2) * 0.5;
  return degreesFromRadians(std::atan(mean));
}

void buildEdges(const ModelParameters& p, FrameScratch& frame) {
  const int n = p.spinePointCount;
  const double halfThickness = 0.5 * p.bodyThickness;
  for (int j = 1; j <= n; ++j) {
    const Point3 cur = spinePoint(frame, j);
    double angle = 0.0;
    if (j != 1 && j != n) {
      angle =
          segmentAngle(spinePoint(frame, j - 1), cur, spinePoint(frame, j + 1), SpineEnd::inner);
    } else if (j == 1) {
      // Slot 0 holds the body's middle, not a neighbour, so cur fills the argument that
      // SpineEnd::first ignores.
      angle = segmentAngle(cur, cur, spinePoint(frame, 2), SpineEnd::first);
    } else {
      angle = segmentAngle(spinePoint(frame, j - 1), cur, cur, SpineEnd::last);
    }
    const double r = radiansByFactor(angle);
    const double s = std::sin(r);
    const double c = std::cos(r);
    // At 45 degrees and thickness 2, the top point moves by about (-0.71, +0.71).
    frame.topEdgeX[j] = frame.spineX[j] - s * halfThickness;
    frame.topEdgeH[j] = frame.spineH[j] + c * halfThickness;
    frame.bottomEdgeX[j] = frame.spineX[j] + s * halfThickness;
    frame.bottomEdgeH[j] = frame.spineH[j] - c * halfThickness;
  }
}

}  // namespace tarvolk
