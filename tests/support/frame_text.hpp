// A frame's text the way the program makes it, and the text of a partial drawing, for the
// tests that read drawings back as plot lines.
#pragma once

#include <string>

#include "core/model.hpp"
#include "picture/drawing.hpp"

namespace tarvolk::test_support {

// drawFrame of p through frame, whose phase and centre slot are already set, then the frame
// file's text.
std::string frameText(const ModelParameters& p, FrameScratch& frame);

// Every polyline of d as point lines, each followed by a break line: the text of a drawing
// that does not end in the border square.
std::string polylineText(const Drawing& d);

}  // namespace tarvolk::test_support
