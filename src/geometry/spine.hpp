// The spine: the centre line of the body's side profile, spinePointCount points on the wave
// with every two neighbours one chord (spineStep) apart. It is built outwards from the
// middle of the body so that both halves mirror each other on a flat wave.
#pragma once

#include "core/model.hpp"

namespace tarvolk {

// Sets spineStep and spineX[1..spinePointCount] for the frame's phase. An odd point count
// has no middle pair: only spineStep is set and the points stay as they were.
// Reads spineX[0], the middle of the body, which startFrame sets.
void buildSpine(const ModelParameters& p, FrameScratch& frame);

// The left point a of the pair (a, b) that sits symmetrically about the middle
// m = spineX[0], with b one chord to the right of a on the wave.
//
// Two nested marches with fixed steps: the outer one moves a, the inner one finds b for
// that a. A march that passes its target backs off by two steps and goes on with a step
// ten times smaller; it ends when its step is no longer above 1e-8. The inner march
// notices the chord through a sign change of the residual between two samples, or a
// sample exactly on it, so it always ends on a wave that crosses the chord distance.
double solveMiddleLeft(const ModelParameters& p, const FrameScratch& frame, double chord);

// The last step of the marches of solveMiddleLeft, 1e-8: a chord (spineStep) no longer than
// it cannot be found, and the search then ends far from the middle pair.
double spineMarchResolution();

// The longest body whose middle pair the marches can find: a step of
// spineMarchResolution() must still move every x of the body, so bodyLength times the
// double's epsilon must stay below it. On a longer body a march can stand still and never
// end.
double longestSpineBodyLength();

// The x of one point of the middle pair: side 1 gives the right point (the mirror image of
// the left one about the middle), any other side the left point.
double solveMiddleChord(const ModelParameters& p, const FrameScratch& frame, int side,
                        double chord);

// Sets spineH[1..spinePointCount] to the wave's height at each spine point.
void computeSpineHeights(const ModelParameters& p, FrameScratch& frame);

}  // namespace tarvolk
