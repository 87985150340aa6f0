// The search for a pin's foot: the root edge where the pin meets the spine, half a pin width
// ahead of its station on a straight spine. A probe slides along the spine from the station;
// for every probe position a chord of length pinWidth is laid from the probe through a knee
// point on the pin's axis, and the search drives the far end of that chord onto the spine.
#pragma once

#include "core/model.hpp"
#include "pins/pin_station.hpp"

namespace tarvolk {

// The point at distance sqrt(pinWidth^2/4 - |q - p|^2) from p on the line through p square
// to the tilt, on the side of decreasing height: p + R (sin e, -cos e). Not-a-number when q
// lies farther than half a pin width from p.
Point2 kneePoint(const ModelParameters& params, Point2 p, Point2 q, double tiltDeg);

// Distance of the mirror point of q through k from the spine line near segment `index`,
// computed in 32-bit floats. The line is found by walking back from spine point index+1 to
// the nearest point N (a tie keeps walking, the walk never goes below point 1) and runs
// through spine points N-1 and N; a walk that reaches point 1 uses points 1 and 2.
float distanceToSpine(const ModelParameters& p, const FrameScratch& frame, Point2 k, Point2 q,
                      int index);

// The foot (rootB) of the pin at the given station, after exactly 100 iterations of the
// probe search and one last step back. The probe never ends an iteration farther than half
// a pin width from the station; it advances to the next spine segment when it passes the
// end of the working one, as long as the spine has a next point.
Point2 findFoot(const ModelParameters& p, const FrameScratch& frame, PinStation station);

}  // namespace tarvolk
