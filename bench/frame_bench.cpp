// One frame of the frame path, measured piece by piece: the geometry, the whole frame text,
// the spine with its edges, and the text alone; each on the flat built-in model and on a
// bent one. The plain path (plain_path.hpp) is measured next to the library's, and before
// anything is timed its bytes are checked against the library's: a difference aborts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench_models.hpp"
#include "core/model.hpp"
#include "frame/frame.hpp"
#include "geometry/edges.hpp"
#include "geometry/spine.hpp"
#include "output/plot_writer.hpp"
#include "picture/body_drawing.hpp"
#include "picture/faces.hpp"
#include "picture/folds.hpp"
#include "picture/hidden_lines.hpp"
#include "picture/pin_drawing.hpp"
#include "picture/view.hpp"
#include "pins/outline.hpp"
#include "plain_path.hpp"

namespace tarvolk::bench {
namespace {

// steep: the bent model with a wave of height 5 (wave length 12), whose faces fold.
enum class Wave { flat, bent, steep };

constexpr double kBenchPhaseDeg = 80.0;

std::unique_ptr<BenchModel> makeModel(Wave wave, double phaseDeg = kBenchPhaseDeg) {
  auto m = std::make_unique<BenchModel>();
  if (wave == Wave::flat) {
    setFlatModel(m->params);
  } else {
    setBentModel(m->params);
  }
  if (wave == Wave::steep) {
    m->params.waveAmplitude = 5.0;
    m->params.waveLength = 12.0;
  }
  startFrame(m->params, m->frame, phaseDeg);
  return m;
}

void buildGeometry(BenchModel& m) {
  clearCurves(m.params, m.frame);
  buildSpine(m.params, m.frame);
  computeSpineHeights(m.params, m.frame);
  buildOutline(m.params, m.frame);
  buildEdges(m.params, m.frame);
}

// The drawing every library frame goes through on its way to text.
Drawing& frameDrawing() {
  static const std::unique_ptr<Drawing> drawing(new Drawing);
  return *drawing;
}

void libraryFrame(BenchModel& m, PlotText& text) {
  drawFrame(m.params, m.frame, frameDrawing());
  writePlotText(frameDrawing(), text);
}

void BM_Geometry(benchmark::State& state, Wave wave) {
  const auto m = makeModel(wave);
  for (auto _ : state) {
    buildGeometry(*m);
    benchmark::DoNotOptimize(m->frame.outlineLast);
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(BM_Geometry, flat, Wave::flat);
BENCHMARK_CAPTURE(BM_Geometry, bent, Wave::bent);

void BM_SpineAndEdges(benchmark::State& state, Wave wave) {
  const auto m = makeModel(wave);
  buildGeometry(*m);
  for (auto _ : state) {
    buildSpine(m->params, m->frame);
    computeSpineHeights(m->params, m->frame);
    buildEdges(m->params, m->frame);
    benchmark::DoNotOptimize(m->frame.topEdgeX.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(BM_SpineAndEdges, flat, Wave::flat);
BENCHMARK_CAPTURE(BM_SpineAndEdges, bent, Wave::bent);

// The middle search alone: about 16,000 wave evaluations, most of a bent frame's time.
void BM_MiddleSearch(benchmark::State& state, Wave wave) {
  const auto m = makeModel(wave);
  buildGeometry(*m);
  for (auto _ : state)
    benchmark::DoNotOptimize(solveMiddleLeft(m->params, m->frame, m->frame.spineStep));
}
BENCHMARK_CAPTURE(BM_MiddleSearch, flat, Wave::flat);
BENCHMARK_CAPTURE(BM_MiddleSearch, bent, Wave::bent);

// One frame's text as the driver makes it: drawFrame (geometry included, the square last)
// into a Drawing, then its text.
void BM_FrameText(benchmark::State& state, Wave wave) {
  const auto m = makeModel(wave);
  const std::unique_ptr<PlotText> text(new PlotText);
  for (auto _ : state) {
    libraryFrame(*m, *text);
    benchmark::DoNotOptimize(text->bytes.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size));
}
BENCHMARK_CAPTURE(BM_FrameText, flat, Wave::flat);
BENCHMARK_CAPTURE(BM_FrameText, bent, Wave::bent);

void BM_PlainFrameText(benchmark::State& state, Wave wave) {
  const auto m = makeModel(wave);
  const std::unique_ptr<PlotText> text(new PlotText);
  for (auto _ : state) {
    text->clear();
    plainFrame(*m, *text);
    benchmark::DoNotOptimize(text->bytes.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size));
}
BENCHMARK_CAPTURE(BM_PlainFrameText, flat, Wave::flat);
BENCHMARK_CAPTURE(BM_PlainFrameText, bent, Wave::bent);

// The text of a built frame without its geometry: the formatting's share.
void BM_PictureText(benchmark::State& state, Wave wave) {
  const auto m = makeModel(wave);
  buildGeometry(*m);
  const ViewTransform view = makeViewTransform(m->params);
  const std::unique_ptr<PlotText> text(new PlotText);
  for (auto _ : state) {
    Drawing& d = frameDrawing();
    clearDrawing(d);
    drawBody(m->params, m->frame, view, d);
    drawPins(m->params, m->frame, view, d);
    writeFrameSquare(d, m->params);
    writePlotText(d, *text);
    benchmark::DoNotOptimize(text->bytes.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(BM_PictureText, flat, Wave::flat);
BENCHMARK_CAPTURE(BM_PictureText, bent, Wave::bent);

void BM_PlainPictureText(benchmark::State& state, Wave wave) {
  const auto m = makeModel(wave);
  buildGeometry(*m);
  const ViewTransform view = makeViewTransform(m->params);
  const std::unique_ptr<PlotText> text(new PlotText);
  for (auto _ : state) {
    text->clear();
    plainDrawPicture(*m, view, *text);
    benchmark::DoNotOptimize(text->bytes.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(BM_PlainPictureText, flat, Wave::flat);
BENCHMARK_CAPTURE(BM_PlainPictureText, bent, Wave::bent);

// One wire frame as a worker makes it, without its text: startFrame and drawFrame.
void BM_WireFrame(benchmark::State& state, Wave wave) {
  const auto m = makeModel(wave);
  for (auto _ : state) {
    startFrame(m->params, m->frame, kBenchPhaseDeg);
    drawFrame(m->params, m->frame, frameDrawing());
    benchmark::DoNotOptimize(frameDrawing().points.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(BM_WireFrame, flat, Wave::flat);
BENCHMARK_CAPTURE(BM_WireFrame, bent, Wave::bent);

// The same frame with its hidden lines removed: the wire frame, its faces, their folds and
// the visible pieces, in work space allocated once.
struct HiddenLineTables {
  FaceTriangles faces;
  FoldLines folds;
  HiddenLineWork work;
  VisibleDrawing visible;
};

void BM_HiddenLineFrame(benchmark::State& state, Wave wave) {
  const auto m = makeModel(wave);
  const std::unique_ptr<HiddenLineTables> t(new HiddenLineTables);
  for (auto _ : state) {
    startFrame(m->params, m->frame, kBenchPhaseDeg);
    drawFrame(m->params, m->frame, frameDrawing());
    buildFaces(m->params, m->frame, frameDrawing(), t->faces);
    findFolds(frameDrawing(), t->faces, t->folds);
    removeHiddenLines(frameDrawing(), t->faces, &t->folds, depthTolerance(m->params), t->work,
                      t->visible);
    benchmark::DoNotOptimize(t->visible.points.data());
    benchmark::ClobberMemory();
  }
  state.counters["pieces"] = t->visible.polylineCount;
  state.counters["folds"] = t->folds.polylineCount;
}
BENCHMARK_CAPTURE(BM_HiddenLineFrame, flat, Wave::flat);
BENCHMARK_CAPTURE(BM_HiddenLineFrame, bent, Wave::bent);
BENCHMARK_CAPTURE(BM_HiddenLineFrame, steep, Wave::steep);

// The hidden-line pass alone on a drawn frame: faces, folds and pieces.
void BM_HiddenLinesOnly(benchmark::State& state, Wave wave) {
  const auto m = makeModel(wave);
  drawFrame(m->params, m->frame, frameDrawing());
  const std::unique_ptr<HiddenLineTables> t(new HiddenLineTables);
  for (auto _ : state) {
    buildFaces(m->params, m->frame, frameDrawing(), t->faces);
    findFolds(frameDrawing(), t->faces, t->folds);
    removeHiddenLines(frameDrawing(), t->faces, &t->folds, depthTolerance(m->params), t->work,
                      t->visible);
    benchmark::DoNotOptimize(t->visible.points.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(BM_HiddenLinesOnly, flat, Wave::flat);
BENCHMARK_CAPTURE(BM_HiddenLinesOnly, bent, Wave::bent);
BENCHMARK_CAPTURE(BM_HiddenLinesOnly, steep, Wave::steep);

// The fold search alone on a frame's faces.
void BM_FoldSearch(benchmark::State& state, Wave wave) {
  const auto m = makeModel(wave);
  drawFrame(m->params, m->frame, frameDrawing());
  const std::unique_ptr<HiddenLineTables> t(new HiddenLineTables);
  buildFaces(m->params, m->frame, frameDrawing(), t->faces);
  for (auto _ : state) {
    findFolds(frameDrawing(), t->faces, t->folds);
    benchmark::DoNotOptimize(t->folds.points.data());
    benchmark::ClobberMemory();
  }
  state.counters["folds"] = t->folds.polylineCount;
}
BENCHMARK_CAPTURE(BM_FoldSearch, flat, Wave::flat);
BENCHMARK_CAPTURE(BM_FoldSearch, bent, Wave::bent);
BENCHMARK_CAPTURE(BM_FoldSearch, steep, Wave::steep);

// The plain path must make the library's bytes, or the comparison means nothing.
void checkPlainPathMatches() {
  struct Case {
    Wave wave;
    double phaseDeg;
  };
  // The benchmarked phase, the phases of a default ten-frame run, and a few beyond.
  const Case cases[] = {
      {Wave::flat, 80},  {Wave::bent, 80},  {Wave::bent, 116}, {Wave::bent, 152}, {Wave::bent, 188},
      {Wave::bent, 224}, {Wave::bent, 260}, {Wave::bent, 296}, {Wave::bent, 332}, {Wave::bent, 368},
      {Wave::bent, 404}, {Wave::bent, 0},   {Wave::bent, 45},  {Wave::bent, 170}, {Wave::bent, 270},
  };
  const std::unique_ptr<PlotText> library(new PlotText);
  const std::unique_ptr<PlotText> plain(new PlotText);
  for (const Case& c : cases) {
    const auto a = makeModel(c.wave, c.phaseDeg);
    const auto b = makeModel(c.wave, c.phaseDeg);
    libraryFrame(*a, *library);
    plain->clear();
    plainFrame(*b, *plain);
    if (library->view() != plain->view()) {
      std::fprintf(stderr,
                   "tarvolk_bench: the plain path's frame differs from the library's "
                   "(%s wave, phase %g: %zu and %zu bytes)\n",
                   c.wave == Wave::flat ? "flat" : "bent", c.phaseDeg, plain->size, library->size);
      std::abort();
    }
  }
}

}  // namespace
}  // namespace tarvolk::bench

int main(int argc, char** argv) {
  tarvolk::bench::checkPlainPathMatches();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
