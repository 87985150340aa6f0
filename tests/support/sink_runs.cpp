/*
 * Prepares model parameters and takes them either through a single frame into a drawing or through
 * a whole run into a sink. Both model builders share the library's initial values, so they differ
 * only in wave and view angles.
 */
#include "support/sink_runs.hpp"

#include "frame/frame.hpp"
#include "run/driver.hpp"
#include "support/run_program.hpp"

namespace tarvolk::test_support {

std::unique_ptr<ModelParameters> walkingModel(int frameCount, int pinCount) {
  auto m = flatModel(frameCount, pinCount);
  m->waveAmplitude = 1.0;
  m->viewYawDeg = 30.0;
  m->viewPitchDeg = 25.0;
  return m;
}

std::unique_ptr<ModelParameters> flatModel(int frameCount, int pinCount) {
  auto m = std::make_unique<ModelParameters>();
  initParameters(*m);
  m->frameCount = frameCount;
  m->pinCount = pinCount;
  return m;
}

void drawModelFrame(const ModelParameters& p, std::int64_t k, Drawing& d) {
  const auto frame = std::make_unique<FrameScratch>();
  // The frame number reaches drawFrame only through the scratch, so startFrame has to come first.
  startFrame(p, *frame, k);
  drawFrame(p, *frame, d);
}

std::unique_ptr<Drawing> newDrawing() {
  auto d = std::make_unique<Drawing>();
  clearDrawing(*d);
  return d;
}

SinkRun runSink(const ModelParameters& p, FrameSink& sink, int jobs) {
  TempConsole console("");
  SinkRun run;
  run.ok = runFrames(p, console.console, sink, jobs);
  // Read after runFrames has returned, since out() holds just what was written so far.
  run.out = console.out();
  run.err = console.err();
  return run;
}

}  // namespace tarvolk::test_support
