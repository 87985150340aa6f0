/*
 * Draws into buffers on the heap, has the plot writer turn the drawing into text, and copies that
 * text out before the buffers go.
 */
#include "support/frame_text.hpp"

#include <memory>

#include "frame/frame.hpp"
#include "output/plot_writer.hpp"

namespace tarvolk::test_support {

std::string frameText(const ModelParameters& p, FrameScratch& frame) {
  const auto drawing = std::make_unique<Drawing>();
  const auto text = std::make_unique_for_overwrite<PlotText>();
  drawFrame(p, frame, *drawing);
  writePlotText(*drawing, *text);
  return std::string(text->view());
}

std::string polylineText(const Drawing& d) {
  const auto text = std::make_unique_for_overwrite<PlotText>();
  // make_unique_for_overwrite does not zero the buffer, so it is emptied before the first point is
  // appended.
  text->clear();
  for (int i = 0; i < d.polylineCount; ++i) {
    for (int k = polylineStart(d, i); k < d.ends[i]; ++k) writePlotPoint(*text, d.points[k]);
    writeBreak(*text);
  }
  return std::string(text->view());
}

}  // namespace tarvolk::test_support
