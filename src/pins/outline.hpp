// The pin records and the pin-line outline: the spine polyline with every pin's two root
// points merged in, so that the line along which the legs leave the body runs straight
// across each root and drops the spine points inside or right next to one.
#pragma once

#include "core/model.hpp"

namespace tarvolk {

// True when p and q are at least spineStep / 2 apart (a distance that is not a number
// counts as apart).
bool isApart(const FrameScratch& frame, double px, double ph, double qx, double qh);

// Sets pinGap, the pin records 0..pinPositionCount-1 (roots and tilt) and the outline
// 1..outlineLast, with 0 after it up to spinePointCount. The merge walks the spine: a point
// that reaches the next pin's rootA places that pin's two roots, and the walk resumes at the
// first point from two further on that lies beyond rootB and apart from it; when there is
// none the outline ends with that rootB. Other points are copied unless they lie closer
// than spineStep / 2 before the next root.
//
// Length: a placed pin adds two points and moves the walk on by at least two spine points,
// every other step adds at most one point and moves on by one, so the outline holds at
// most spinePointCount + 1 points (one more when the last pin is placed at the last spine
// point). Precondition: spinePointCount is even and within the curve tables (so at most
// kMaxCurvePoints - 1), which leaves that point room.
void buildOutline(const ModelParameters& p, FrameScratch& frame);

}  // namespace tarvolk
