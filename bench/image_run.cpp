// Makes the pictures of a walking run (the bent model: waveAmplitude 1, viewYawDeg 30,
// viewPitchDeg 25) through the library's image sinks, for timing them and measuring their
// memory before the program has options for them:
//
//   image-run [--one-thread] gif|png|svg FRAMES PINS [SIZE [LINE_WIDTH [DELAY]]]
//
// The GIF goes to tarvolk.gif, the SVG to tarvolk.svg, the PNGs to TEST01.PNG, ... in the
// current directory; one "file:" line per file on standard output, as a run prints them.
// The frames are drawn and rendered by the frame pipeline's workers, one per hardware
// thread, and committed on the main thread. --one-thread means what --jobs 1 means to the
// program: no worker is started and every frame is drawn, rendered and committed on the main
// thread.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "bench_models.hpp"
#include "frame/model_check.hpp"
#include "output/formats.hpp"
#include "output/gif_sink.hpp"
#include "output/image_settings.hpp"
#include "output/png_sink.hpp"
#include "output/svg_sink.hpp"
#include "run/driver.hpp"

namespace {

int usage() {
  std::fprintf(
      stderr,
      "usage: image-run [--one-thread] gif|png|svg FRAMES PINS [SIZE [LINE_WIDTH [DELAY]]]\n");
  return 2;
}

std::unique_ptr<tarvolk::FrameSink> makeSink(const char* format,
                                             const tarvolk::ImageSettings& settings,
                                             double pictureSize) {
  if (std::strcmp(format, "gif") == 0) {
    return std::make_unique<tarvolk::GifSink>(
        tarvolk::formatRow(tarvolk::OutputFormat::gif).defaultName, settings, pictureSize);
  }
  if (std::strcmp(format, "png") == 0) {
    return std::make_unique<tarvolk::PngSink>(settings, pictureSize);
  }
  if (std::strcmp(format, "svg") == 0) {
    return std::make_unique<tarvolk::SvgSink>(
        tarvolk::formatRow(tarvolk::OutputFormat::svg).defaultName, settings, pictureSize);
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (argc > 1 && std::strcmp(argv[1], "--one-thread") == 0) {
    jobs = 1;  // as --jobs 1: the pipeline runs on this thread alone
    --argc;
    ++argv;
  }
  if (argc < 4 || argc > 7) return usage();
  tarvolk::ModelParameters model{};
  tarvolk::bench::setBentModel(model);
  model.frameCount = std::atoi(argv[2]);
  model.pinCount = std::atoi(argv[3]);
  tarvolk::ImageSettings settings;
  if (argc > 4) settings.size = std::atoi(argv[4]);
  if (argc > 5) settings.lineWidth = std::atof(argv[5]);
  if (argc > 6) settings.delay = std::atoi(argv[6]);
  if (!tarvolk::areImageSettingsValid(settings) || !tarvolk::isDrawable(model)) return usage();
  const auto sink = makeSink(argv[1], settings, model.pictureSize);
  if (sink == nullptr) return usage();

  tarvolk::Console console{stdin, stdout, stderr};
  const bool ok = tarvolk::runFrames(model, console, *sink, jobs);
  return ok && std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
