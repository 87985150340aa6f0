// Every frame of four bent runs, byte for byte against the files of an independent
// implementation of the model (tests/data/reference). These pin each rounding step of a bent
// frame: the wave, the chord solvers, the foot search in floats, the edges, the view and the
// number format.
#include "frame/frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "core/model.hpp"
#include "core/parameters.hpp"
#include "frame/model_check.hpp"
#include "output/plot_file_sink.hpp"
#include "output/plot_writer.hpp"
#include "support/chip_model.hpp"
#include "support/reference_runs.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::readFile;
using test_support::referencePath;
using test_support::ReferenceRun;

// A frame reads its parameters and writes nothing but its scratch and its drawing, and the
// two records are apart: neither is a part of the other.
static_assert(std::is_same_v<decltype(&startFrame),
                             void (*)(const ModelParameters&, FrameScratch&, std::int64_t)>);
static_assert(
    std::is_same_v<decltype(&buildFrameGeometry), void (*)(const ModelParameters&, FrameScratch&)>);
static_assert(std::is_same_v<decltype(&drawFrame),
                             void (*)(const ModelParameters&, FrameScratch&, Drawing&)>);
static_assert(!std::is_base_of_v<ModelParameters, FrameScratch> &&
              !std::is_base_of_v<FrameScratch, ModelParameters>);

// The first line where two texts differ, for a readable failure.
std::string firstDifference(const std::string& expected, const std::string& actual) {
  std::size_t line = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
    if (expected[i] != actual[i]) {
      const std::size_t endE = expected.find('\n', i);
      const std::size_t endA = actual.find('\n', i);
      return "line " + std::to_string(line) + ": expected \"" +
             expected.substr(start, endE - start) + "\", got \"" +
             actual.substr(start, endA - start) + "\"";
    }
    if (expected[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  return "one text is a prefix of the other (" + std::to_string(expected.size()) + " and " +
         std::to_string(actual.size()) + " bytes)";
}

TEST(ReferenceFrames, EveryFrameOfEveryBentRunIsByteIdentical) {
  const auto m = std::make_unique<test_support::ChipModel>();
  const auto drawing = std::make_unique<Drawing>();
  const auto text = std::make_unique_for_overwrite<PlotText>();
  for (const test_support::ReferenceRun& run : test_support::referenceRuns()) {
    *m = test_support::ChipModel{};
    initParameters(m->params);
    run.adjust(m->params);
    m->params.frameCount = run.frames;
    m->params.pinCount = run.pins;
    ASSERT_TRUE(isDrawable(m->params)) << run.folder;
    for (int k = 1; k <= run.frames; ++k) {
      char name[kMaxFrameNameLength];
      plotFrameName(k, name);
      const std::optional<std::string> expected = readFile(referencePath(run, name));
      ASSERT_TRUE(expected.has_value()) << run.folder << "/" << name << " is missing";
      startFrame(m->params, m->frame, k);
      drawFrame(m->params, m->frame, *drawing);
      writePlotText(*drawing, *text);
      const std::string actual(text->view());
      EXPECT_TRUE(actual == *expected)
          << run.folder << "/" << name << ": " << firstDifference(*expected, actual);
    }
    // The run has no frame beyond its last.
    char next[kMaxFrameNameLength];
    plotFrameName(run.frames + 1, next);
    EXPECT_FALSE(readFile(referencePath(run, next)).has_value()) << run.folder;
  }
}

// The built-in parameters with the run's own, its frame and pin counts included.
ModelParameters referenceParameters(const ReferenceRun& run) {
  ModelParameters p{};
  initParameters(p);
  run.adjust(p);
  p.frameCount = run.frames;
  p.pinCount = run.pins;
  return p;
}

// The fields, each read through its row, whose value differs between before and after;
// empty when none does.
std::string parameterChanges(const ModelParameters& before, const ModelParameters& after) {
  std::string changes;
  for (const ParameterRow& row : parameterRows()) {
    const double a = parameterValue(before, row);
    const double b = parameterValue(after, row);
    if (!(a == b)) changes += std::string(" ") + row.field;
  }
  return changes;
}

// One scratch serves frames of any parameters: the four runs drawn in turn through the same
// FrameScratch, frame k of each run right after frame k of another one (a spine of 36
// points, then 72 or the other way round; 8 to 32 pins; bodies of 10 and 14), give every
// run its own reference frames, as a scratch of its own gives them, and leave the parameters
// as they were. A value that a frame leaves behind and another frame reads (a table entry
// beyond the shorter spine or outline, a pin record, the body's middle, the step) shows here.
TEST(ReferenceFrames, RunsDrawnInTurnThroughOneScratchGiveEachItsOwnFrames) {
  const std::span<const ReferenceRun> runs = test_support::referenceRuns();
  std::vector<std::size_t> indices(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) indices[i] = i;
  const std::vector<std::size_t> forward = indices;
  const std::vector<std::size_t> backward(indices.rbegin(), indices.rend());
  int mostFrames = 0;
  for (const ReferenceRun& run : runs) mostFrames = std::max(mostFrames, run.frames);

  const auto scratch = std::make_unique<FrameScratch>();
  const auto drawing = std::make_unique<Drawing>();
  const auto text = std::make_unique_for_overwrite<PlotText>();
  for (const std::vector<std::size_t>* order : {&forward, &backward}) {
    const char* const turn = order == &forward ? "in turn" : "in turn backwards";
    for (int k = 1; k <= mostFrames; ++k) {
      for (const std::size_t i : *order) {
        const ReferenceRun& run = runs[i];
        if (k > run.frames) continue;
        const ModelParameters p = referenceParameters(run);
        ASSERT_TRUE(isDrawable(p)) << run.folder;
        char name[kMaxFrameNameLength];
        plotFrameName(k, name);
        const std::optional<std::string> expected = readFile(referencePath(run, name));
        ASSERT_TRUE(expected.has_value()) << run.folder << "/" << name << " is missing";
        const ModelParameters drawn = p;
        startFrame(drawn, *scratch, k);
        drawFrame(drawn, *scratch, *drawing);
        writePlotText(*drawing, *text);
        const std::string actual(text->view());
        EXPECT_TRUE(actual == *expected) << turn << ": " << run.folder << "/" << name << ": "
                                         << firstDifference(*expected, actual);
        EXPECT_EQ(parameterChanges(p, drawn), "") << turn << ": " << run.folder << "/" << name;
      }
    }
  }
}

}  // namespace
}  // namespace tarvolk
