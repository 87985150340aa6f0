/*
 * Turns one frame's phase into finished polylines, each step reading what the one before it left
 * in the scratch.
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

void startFrame(const ModelParameters& p, FrameScratch& frame, std::int64_t k) {
  frame.frameNumber = static_cast<int>(k);
  // With 12 frames and no offset, frame 1 is at 0 degrees and frame 12 at 330, so the cycle closes
  // without a repeated picture.
  frame.phaseDeg = (360.0 / p.frameCount) * static_cast<double>(k - 1) + p.phaseOffsetDeg;
  frame.spineX[0] = 0.5 * p.bodyLength;
}

void buildFrameGeometry(const ModelParameters& p, FrameScratch& frame) {
  assert(isDrawable(p) && "a frame of a model that failed the model checks");
  clearCurves(p, frame);
  // The heights are sampled at spineX and the edges read both, so this order must hold.
  buildSpine(p, frame);
  computeSpineHeights(p, frame);
  buildOutline(p, frame);
  buildEdges(p, frame);
}

void drawFrame(const ModelParameters& p, FrameScratch& frame, Drawing& d) {
  buildFrameGeometry(p, frame);
  const ViewTransform view = makeViewTransform(p);
  clearDrawing(d);
  d.pictureSize = p.pictureSize;
  drawBody(p, frame, view, d);
  drawPins(p, frame, view, d);
  writeFrameSquare(d, p);
  assert(!d.overflowed && "a drawable model overflowed the drawing");
}

}  // namespace tarvolk
