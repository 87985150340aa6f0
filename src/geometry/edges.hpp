// The body's top and bottom edges in the side profile: parallel to the spine, half the
// body's thickness away from it along the spine's normal.
#pragma once

#include "core/model.hpp"

namespace tarvolk {

// Which neighbours of a spine point give its direction.
enum class SpineEnd {
  inner,  // both: the mean of the slopes prev->cur and cur->next
  first,  // the first point: the slope cur->next
  last,   // the last point: the slope prev->cur
};

// Direction of the spine at cur, in degrees between -90 and 90, from the slopes
// (z difference over x difference) of the neighbouring segments that `where` names.
// The slopes are averaged, not the angles. The y of the points is not used.
double segmentAngle(Point3 prev, Point3 cur, Point3 next, SpineEnd where);

// Sets topEdgeX/H and bottomEdgeX/H at indices 1..spinePointCount from the built spine:
// the top edge along the spine's left-hand normal (-sin, cos), the bottom edge opposite.
void buildEdges(const ModelParameters& p, FrameScratch& frame);

}  // namespace tarvolk
