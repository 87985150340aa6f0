// Frames for the image writers' tests, modelled with the library directly, and a run of a
// model's frames through a sink as the program makes it, on a console of temporary files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/model.hpp"
#include "output/frame_sink.hpp"
#include "picture/drawing.hpp"

namespace tarvolk::test_support {

// The built-in parameters with the walking look (a wave of height 1, seen from 30 degrees
// aside and 25 degrees above), frameCount frames and pinCount pins.
std::unique_ptr<ModelParameters> walkingModel(int frameCount, int pinCount);

// The built-in parameters: a flat body, every frame the same.
std::unique_ptr<ModelParameters> flatModel(int frameCount, int pinCount);

// Frame k of the parameters, drawn into d as a run draws it (border square last), through a
// frame scratch of its own.
void drawModelFrame(const ModelParameters& p, std::int64_t k, Drawing& d);

// A drawing on the heap (it is too large for a test's stack).
std::unique_ptr<Drawing> newDrawing();

// What a run of frames through a sink did.
struct SinkRun {
  bool ok = false;  // runFrames' result
  std::string out;  // the "file:" lines
  std::string err;  // the error line, if any
};

// runFrames over the frames of the parameters into the sink, with the given job count.
SinkRun runSink(const ModelParameters& p, FrameSink& sink, int jobs = 1);

}  // namespace tarvolk::test_support
