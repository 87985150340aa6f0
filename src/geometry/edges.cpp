#include "geometry/edges.hpp"

#include <cmath>

namespace tarvolk {

namespace {

// 1/180 as the double the frame files were computed with.
constexpr double kPerDegree = 0.005555555555555556;

double slopeOf(Point3 p, Point3 q) {
  return (q.z - p.z) / (q.x - p.x);
}

Point3 spinePoint(const Model& m, int j) {
  return {m.spineX[j], 0.0, m.spineH[j]};
}

}  // namespace

double segmentAngle(Point3 prev, Point3 cur, Point3 next, char mode) {
  double s1 = 0.0;
  double s2 = 0.0;
  if (mode == 'M') {
    s1 = slopeOf(prev, cur);
    s2 = slopeOf(cur, next);
  } else if (mode == 'L') {
    s1 = s2 = slopeOf(cur, next);
  } else {
    s1 = s2 = slopeOf(prev, cur);
  }
  const double mean = (s1 + s2) * 0.5;
  return std::atan(mean) * (180.0 / PI_VALUE);
}

void buildEdges(Model& m) {
  const int n = m.spinePointCount;
  const double halfThickness = 0.5 * m.bodyThickness;
  for (int j = 1; j <= n; ++j) {
    const Point3 cur = spinePoint(m, j);
    double angle = 0.0;
    if (j != 1 && j != n) {
      angle = segmentAngle(spinePoint(m, j - 1), cur, spinePoint(m, j + 1), 'M');
    } else if (j == 1) {
      angle = segmentAngle(cur, cur, spinePoint(m, 2), 'L');
    } else {
      angle = segmentAngle(spinePoint(m, j - 1), cur, cur, 'R');
    }
    const double r = (kPerDegree * PI_VALUE) * angle;
    const double s = std::sin(r);
    const double c = std::cos(r);
    m.topEdgeX[j] = m.spineX[j] - s * halfThickness;
    m.topEdgeH[j] = m.spineH[j] + c * halfThickness;
    m.bottomEdgeX[j] = m.spineX[j] + s * halfThickness;
    m.bottomEdgeH[j] = m.spineH[j] - c * halfThickness;
  }
}

}  // namespace tarvolk
