#include "frame/hidden_frame.hpp"

namespace tarvolk {

std::unique_ptr<HiddenLineTables> makeHiddenLineTables() {
  // Default-initialised: the tables' entries are written before they are read.
  return std::unique_ptr<HiddenLineTables>(new HiddenLineTables);
}

static_assert(kMaxVisiblePoints <= kMaxDrawingPoints &&
                  kMaxVisiblePolylines <= kMaxDrawingPolylines,
              "a Drawing holds every set of visible pieces");

// Checked before d is touched: within the capacities, no point or polyline can be refused.
bool replaceByVisible(const VisibleDrawing& v, Drawing& d) {
  if (v.overflowed || v.pointCount > kMaxDrawingPoints || v.polylineCount > kMaxDrawingPolylines) {
    return false;
  }
  clearDrawing(d);
  for (int i = 0; i < v.polylineCount; ++i) {
    for (int k = visiblePolylineStart(v, i); k < v.ends[i]; ++k) addPoint(d, v.points[k]);
    endPolyline(d);
  }
  return true;
}

bool removeHiddenLinesOfFrame(const ModelParameters& p, const FrameScratch& frame, Drawing& d,
                              HiddenLineTables& t) {
  buildFaces(p, frame, d, t.faces);
  findFolds(d, t.faces, t.folds);
  removeHiddenLines(d, t.faces, &t.folds, depthTolerance(p), t.work, t.visible);
  return replaceByVisible(t.visible, d);
}

}  // namespace tarvolk
