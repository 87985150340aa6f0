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
std::unique_ptr<Model> walkingModel(int frameCount, int pinCount);

// The built-in parameters: a flat body, every frame the same.
std::unique_ptr<Model> flatModel(int frameCount, int pinCount);

// Frame k of the model, drawn into d as a run draws it (border square last).
void drawModelFrame(Model& m, std::int64_t k, Drawing& d);

// A drawing on the heap (it is too large for a test's stack).
std::unique_ptr<Drawing> newDrawing();

// What a run of frames through a sink did.
struct SinkRun {
  bool ok = false;  // runFrames' result
  std::string out;  // the "file:" lines
  std::string err;  // the error line, if any
};

// runFrames over the model's frames into the sink, with the given job count.
SinkRun runSink(Model& m, FrameSink& sink, int jobs = 1);

}  // namespace tarvolk::test_support
