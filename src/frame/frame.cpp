/*
 * Takes a frame from its number to a finished drawing; startFrame must run first, because the
 * other two functions set no phase themselves.
 */
#include "frame/frame.hpp"

#include <cassert>

#include "frame/model_check.hpp"
#include "geometry/edges.hpp"
#include "geometry/spine.hpp"
#include "picture/body_drawing.hpp"
#include "picture/pin_drawing.hpp"
#include "picture/view.hpp"
#include "pins/outline.hpp"

namespace tarvolk {

void startFrame(Model& m, std::int64_t k) {
  m.frameNumber = static_cast<int>(k);
  // With 10 frames and an offset of 80 degrees, frame 1 has phase 80 and frame 10 has 36 x 9 + 80
  // = 404. A frameCount of 0 would divide by zero.
  m.phaseDeg = (360.0 / m.frameCount) * static_cast<double>(k - 1) + m.phaseOffsetDeg;
  m.spineX[0] = 0.5 * m.bodyLength;
}

void buildFrameGeometry(Model& m) {
  assert(isDrawable(m) && "a frame of a model that failed the model checks");
  clearCurves(m);
  buildSpine(m);
  computeSpineHeights(m);
  buildOutline(m);
  buildEdges(m);
}

void drawFrame(Model& m, Drawing& d) {
  buildFrameGeometry(m);
  const ViewTransform view = makeViewTransform(m);
  clearDrawing(d);
  drawBody(m, view, d);
  drawPins(m, view, d);
  writeFrameSquare(d, m);
  assert(!d.overflowed && "a drawable model overflowed the drawing");
}

}  // namespace tarvolk
