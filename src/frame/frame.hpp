// One frame, from its phase to its polylines: the geometry of the side profile is rebuilt
// for the phase, then the chip is drawn into a Drawing with the border square last.
#pragma once

#include <cstdint>

#include "core/model.hpp"
#include "picture/drawing.hpp"

namespace tarvolk {

// Sets frameNumber, the phase of frame k (1 <= k <= frameCount) and the middle slot
// spineX[0]: phaseDeg = (360 / frameCount) * (k - 1) + phaseOffsetDeg, not reduced.
void startFrame(const ModelParameters& p, FrameScratch& frame, std::int64_t k);

// Rebuilds the frame's side profile in its fixed order: the curves cleared, the spine and
// its heights, the pin records with the outline, the edges.
// Precondition: the model passed the model checks and startFrame set the frame.
void buildFrameGeometry(const ModelParameters& p, FrameScratch& frame);

// The whole frame into d, replacing what it held: the geometry, then the nine body
// polylines, the four polylines of each pin position and the border square.
// Precondition: as for buildFrameGeometry.
void drawFrame(const ModelParameters& p, FrameScratch& frame, Drawing& d);

}  // namespace tarvolk
