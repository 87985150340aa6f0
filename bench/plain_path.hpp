// The straightforward way to one frame's text, kept to measure the library's frame path
// against: both middle-pair points come from their own middle search, and every number is
// formatted by snprintf's "%f". Everything else is the library's own code.
#pragma once

#include "bench_models.hpp"
#include "core/model.hpp"
#include "output/plot_writer.hpp"
#include "picture/view.hpp"

namespace tarvolk::bench {

// buildSpine with solveMiddleChord called once for the left and once for the right point.
void plainBuildSpine(BenchModel& m);

// The body and pin polylines of the built geometry, each point through projectPoint and
// snprintf, then the frame square.
void plainDrawPicture(const BenchModel& m, const ViewTransform& view, PlotText& text);

// One whole frame: the geometry in drawFrame's order (with plainBuildSpine), then
// plainDrawPicture. Appends to text.
void plainFrame(BenchModel& m, PlotText& text);

}  // namespace tarvolk::bench
