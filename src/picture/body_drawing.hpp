// One frame's line drawing: the geometry rebuilt for the frame's phase, then the body as a
// wire-frame prism with a six-cornered cross-section, then the pins.
#pragma once

#include "app/model.hpp"
#include "app/plot_writer.hpp"

namespace tarvolk {

// Rebuilds the frame's geometry (spine, heights, pin outline, edges) and appends the body
// and pin polylines to text, each followed by a break line. The driver sets phaseDeg and
// spineX[0] first. A model whose spine does not fit the curve tables draws nothing.
void drawFrame(Model& m, PlotText& text);

// The nine closed body polylines: the two end faces, the bottom and top faces and the four
// sloping side faces (the near upper one twice), from the edge curves and the outline.
void drawBody(const Model& m, PlotText& text);

// How far the body's side faces are set in from the pin rows.
double bodyInset(const Model& m);

}  // namespace tarvolk
