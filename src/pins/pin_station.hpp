// Where the pins sit along the body: even spacing, and for each pin the spine segment that
// holds the middle of its root.
#pragma once

#include "core/model.hpp"

namespace tarvolk {

// Where one pin's root middle sits on the spine.
struct PinStation {
  double tiltDeg = 0.0;      // slope angle of the station's segment, positive when rising
  double fractionPct = 0.0;  // place in the segment, percent of spineStep from its first point
  int segmentIndex = 0;      // the segment runs from spine point index+1 to index+2
};

// The free length between neighbouring pin roots and between the body ends and the outer
// roots, for pinCount pins in both rows together. An odd count gives a half-integer number
// of pins per row here. Not above 0 when the pins are wider together than the body.
double pinGap(const ModelParameters& p, int pinCount);

// The number of pin positions along the body: pinCount / 2 rounded down, none for counts
// below 2.
int pinPositionCount(const ModelParameters& p);

// True when pinCount pins can be drawn: not negative, even (both rows hold the same pins),
// fitting the pin table, and leaving a positive gap between the pins. (The outline needs no
// bound of its own here: it holds at most one point more than the spine; see buildOutline.)
bool arePinsDrawable(const ModelParameters& p, int pinCount);

// The largest drawable pin count for these parameters (32 with the built-in body), or -1
// when not even 0 pins are.
int largestDrawablePinCount(const ModelParameters& p);

// The station of pin position i (0-based), after the spine of the frame has been built and
// pinGap set. The segment index is kept on the spine's segments.
PinStation pinStation(const ModelParameters& p, const FrameScratch& frame, int i);

}  // namespace tarvolk
