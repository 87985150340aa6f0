#include "support/sink_runs.hpp"

#include "run/driver.hpp"
#include "frame/frame.hpp"
#include "support/run_program.hpp"

namespace tarvolk::test_support {

std::unique_ptr<Model> walkingModel(int frameCount, int pinCount) {
  auto m = flatModel(frameCount, pinCount);
  m->waveAmplitude = 1.0;
  m->viewYawDeg = 30.0;
  m->viewPitchDeg = 25.0;
  return m;
}

std::unique_ptr<Model> flatModel(int frameCount, int pinCount) {
  auto m = std::make_unique<Model>();
  initParameters(*m);
  m->frameCount = frameCount;
  m->pinCount = pinCount;
  return m;
}

void drawModelFrame(Model& m, std::int64_t k, Drawing& d) {
  startFrame(m, k);
  drawFrame(m, d);
}

std::unique_ptr<Drawing> newDrawing() {
  auto d = std::make_unique<Drawing>();
  clearDrawing(*d);
  return d;
}

SinkRun runSink(Model& m, FrameSink& sink, int jobs) {
  TempConsole console("");
  SinkRun run;
  run.ok = runFrames(m, console.console, sink, jobs);
  run.out = console.out();
  run.err = console.err();
  return run;
}

}  // namespace tarvolk::test_support
