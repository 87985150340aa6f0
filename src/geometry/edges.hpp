// The body's top and bottom edges in the side profile: parallel to the spine, half the
// body's thickness away from it along the spine's normal.
#pragma once

#include "app/model.hpp"

namespace tarvolk {

// Direction of the spine at cur, in degrees between -90 and 90, from the slopes
// (z difference over x difference) of the neighbouring segments:
//   'M' (an inner point): the mean of the slopes prev->cur and cur->next;
//   'L' (the first point): the slope cur->next;
//   any other mode ('R', the last point): the slope prev->cur.
// The slopes are averaged, not the angles. The y of the points is not used.
double segmentAngle(Point3 prev, Point3 cur, Point3 next, char mode);

// Sets topEdgeX/H and bottomEdgeX/H at indices 1..spinePointCount from the built spine:
// the top edge along the spine's left-hand normal (-sin, cos), the bottom edge opposite.
void buildEdges(Model& m);

}  // namespace tarvolk
