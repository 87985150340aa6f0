/*
 * Fills a Drawing's fixed arrays: points gather in one shared array, and ending a polyline records
 * the point count reached, so each polyline begins where the one before it stopped.
 */
#include "picture/drawing.hpp"

#include <cassert>

namespace tarvolk {

void clearDrawing(Drawing& d) {
  d.pointCount = 0;
  d.polylineCount = 0;
  d.overflowed = false;
}

void addPoint(Drawing& d, Point3 p) {
  if (d.pointCount >= kMaxDrawingPoints) {
    d.overflowed = true;
    return;
  }
  d.points[d.pointCount] = p;
  ++d.pointCount;
}

void endPolyline(Drawing& d) {
  if (d.polylineCount >= kMaxDrawingPolylines) {
    d.overflowed = true;
    return;
  }
  d.ends[d.polylineCount] = d.pointCount;
  ++d.polylineCount;
}

int polylineStart(const Drawing& d, int i) {
  assert(i >= 0 && i < d.polylineCount && "no such polyline");
  // With ends 5 and 12, polyline 0 starts at 0 and polyline 1 at 5.
  return i == 0 ? 0 : d.ends[i - 1];
}

void writeFrameSquare(Drawing& d, const ModelParameters& p) {
  const double s = p.pictureSize;
  addPoint(d, {0.0, 0.0, 0.0});
  addPoint(d, {0.0, 0.0, s});
  addPoint(d, {s, 0.0, s});
  addPoint(d, {s, 0.0, 0.0});
  addPoint(d, {0.0, 0.0, 0.0});
  endPolyline(d);
}

}  // namespace tarvolk
