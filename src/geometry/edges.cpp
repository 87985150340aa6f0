/*
 * Turns the spine into two outlines: each point's direction comes from its neighbours' slopes, and
 * the edge points lie half a thickness to either side along the normal. It reads spineX and
 * spineH, so buildSpine and computeSpineHeights must have run for the current phase.
 */
#include "geometry/edges.hpp"

#include <cmath>

#include "core/angles.hpp"

namespace tarvolk {

namespace {

double slopeOf(Point3 p, Point3 q) {
  return (q.z - p.z) / (q.x - p.x);
}

Point3 spinePoint(const Model& m, int j) {
  return {m.spineX[j], 0.0, m.spineH[j]};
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
  // Slopes 0 and 1 average to 0.5, which gives about 26.6 degrees, not the 22.5 of averaged
  // angles.
  const double mean = (s1 + s2) * 0.5;
  return degreesFromRadians(std::atan(mean));
}

void buildEdges(Model& m) {
  const int n = m.spinePointCount;
  const double halfThickness = 0.5 * m.bodyThickness;
  for (int j = 1; j <= n; ++j) {
    const Point3 cur = spinePoint(m, j);
    double angle = 0.0;
    if (j != 1 && j != n) {
      angle = segmentAngle(spinePoint(m, j - 1), cur, spinePoint(m, j + 1), SpineEnd::inner);
    } else if (j == 1) {
      // Index 0 of spineX holds the body's middle, not a neighbour, so cur fills the unread prev
      // argument.
      angle = segmentAngle(cur, cur, spinePoint(m, 2), SpineEnd::first);
    } else {
      angle = segmentAngle(spinePoint(m, j - 1), cur, cur, SpineEnd::last);
    }
    const double r = radiansByFactor(angle);
    const double s = std::sin(r);
    const double c = std::cos(r);
    // On a 45 degree rise with thickness 2, the top point moves about 0.71 left and 0.71 up.
    m.topEdgeX[j] = m.spineX[j] - s * halfThickness;
    m.topEdgeH[j] = m.spineH[j] + c * halfThickness;
    m.bottomEdgeX[j] = m.spineX[j] + s * halfThickness;
    m.bottomEdgeH[j] = m.spineH[j] - c * halfThickness;
  }
}

}  // namespace tarvolk
