// The pins of one frame: per pin position a root strip and a leg in the near row, then the
// same in the far row, all from the position's one pin record.
#pragma once

#include "core/model.hpp"
#include "picture/drawing.hpp"
#include "picture/view.hpp"

namespace tarvolk {

// Appends, for each pin position in order, the near root strip (5 points), the near leg
// (10 points), the far root strip and the far leg, each a polyline of its own. The legs
// are turned by the pin's tilt about the middle of its roots.
void drawPins(const ModelParameters& p, const FrameScratch& frame, const ViewTransform& view,
              Drawing& d);

}  // namespace tarvolk
