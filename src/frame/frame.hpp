// One frame, from its phase to its polylines: the geometry of the side profile is rebuilt
// for the phase, then the chip is drawn into a Drawing with the border square last. Each
// function reads the run's parameters p, which it cannot change, and writes the frame's
// scratch; nothing a frame reads is left over from the frame drawn before through the same
// scratch, so one scratch serves frames of any parameters in any order.
#pragma once

#include <cstdint>

#include "core/model.hpp"
#include "picture/drawing.hpp"

namespace tarvolk {

// Sets frame's frameNumber, the phase of frame k (1 <= k <= p.frameCount) and the middle
// slot spineX[0]: phaseDeg = (360 / frameCount) * (k - 1) + phaseOffsetDeg, not reduced.
void startFrame(const ModelParameters& p, FrameScratch& frame, std::int64_t k);

// Rebuilds the side profile of frame from p in its fixed order: the curves cleared, the
// spine and its heights, the pin records with the outline, the edges.
// Precondition: p passed the model checks and startFrame(p, frame, k) set the frame.
void buildFrameGeometry(const ModelParameters& p, FrameScratch& frame);

// The whole frame into d, replacing what it held: the geometry, then the nine body
// polylines, the four polylines of each pin position and the border square.
// Precondition: as for buildFrameGeometry.
void drawFrame(const ModelParameters& p, FrameScratch& frame, Drawing& d);

}  // namespace tarvolk
