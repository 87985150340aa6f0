// The chip's body as a wire-frame prism with a six-cornered cross-section, drawn from the
// frame's edge curves and pin-line outline.
#pragma once

#include "core/model.hpp"
#include "picture/drawing.hpp"
#include "picture/view.hpp"

namespace tarvolk {

// Appends the nine closed body polylines: the two end faces, the bottom and top faces and
// the four sloping side faces (the near upper one twice), in their fixed order.
// Precondition: the frame's geometry is built for a model that passed the model checks.
void drawBody(const ModelParameters& p, const FrameScratch& frame, const ViewTransform& view,
              Drawing& d);

// How far the body's side faces are set in from the pin rows.
double bodyInset(const ModelParameters& p);

}  // namespace tarvolk
