// What one request of the preview server costs without the network: its query checked into
// a command line (the program's own layering and model checks), and its render through the
// run into memory, for the 24-frame walking SVG and GIF, a PNG frame and the archive of
// every plot-data frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <variant>

#include "serve/parameter_description.hpp"
#include "serve/pipeline_renderer.hpp"
#include "serve/preview_request.hpp"

namespace {

using tarvolk::CheckedPreview;
using tarvolk::QueryItems;

// Base of every query here; withFormat copies it, so one benchmark's additions never reach
// another.
const QueryItems kWalking = {{"preset", "walking"}, {"pictures", "24"}, {"pins", "16"}};

QueryItems withFormat(const char* format, QueryItems extra = {}) {
  QueryItems q = kWalking;
  q.emplace_back("format", format);
  q.insert(q.end(), extra.begin(), extra.end());
  return q;
}

// Runs once, before the timing. A query that cannot be read throws from std::get, and one the
// checks refuse prints its message and aborts, so no render is timed on a refused request.
CheckedPreview checked(const QueryItems& query) {
  const auto request = tarvolk::readPreviewRequest(query, tarvolk::previewParameters());
  const auto result = tarvolk::checkPreview(std::get<tarvolk::PreviewRequest>(request),
                                            tarvolk::previewParameters(), tarvolk::ServeLimits{});
  if (!std::holds_alternative<CheckedPreview>(result)) {
    std::fprintf(stderr, "serve_bench: %s\n",
                 std::get<tarvolk::RequestProblem>(result).message.c_str());
    std::abort();
  }
  return std::get<CheckedPreview>(result);
}

void BM_CheckQuery(benchmark::State& state) {
  const QueryItems query = withFormat("svg", {{"yaw", "42"}, {"body-length", "12"}});
  for (auto _ : state) {
    // Reading and checking are both inside the loop; building the query is not, so its cost stays
    // out of the time.
    const auto request = tarvolk::readPreviewRequest(query, tarvolk::previewParameters());
    auto result = tarvolk::checkPreview(std::get<tarvolk::PreviewRequest>(request),
                                        tarvolk::previewParameters(), tarvolk::ServeLimits{});
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_CheckQuery);

void render(benchmark::State& state, const QueryItems& query) {
  const CheckedPreview preview = checked(query);
  tarvolk::PipelineRenderer renderer;
  std::size_t bytes = 0;
  // Const and false, so render sees the same value in every iteration.
  const std::atomic<bool> stays{false};
  for (auto _ : state) {
    // 64 shifted left by 20 is 67,108,864. The one renderer serves all iterations.
    const tarvolk::Rendered rendered = renderer.render(preview, std::size_t{64} << 20, stays);
    // A render problem marks the benchmark as failed, and its message is reported in place of a
    // time.
    if (rendered.problem) state.SkipWithError(rendered.problem->message.c_str());
    // Overwritten each time, so the counter shows the size of the last render and not a sum.
    bytes = rendered.bytes.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_RenderWalkingSvg24(benchmark::State& state) {
  render(state, withFormat("svg"));
}
void BM_RenderWalkingGif24(benchmark::State& state) {
  render(state, withFormat("gif"));
}
// The frame item asks for a single picture, number 5, out of the run's 24.
void BM_RenderWalkingPngFrame(benchmark::State& state) {
  render(state, withFormat("png", {{"frame", "5"}}));
}
void BM_RenderWalkingDatArchive(benchmark::State& state) {
  render(state, withFormat("dat"));
}
// The unit changes only how the times are shown.
BENCHMARK(BM_RenderWalkingSvg24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderWalkingGif24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderWalkingPngFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderWalkingDatArchive)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
