// Every frame of four bent runs, byte for byte against the files of an independent
// implementation of the model (tests/data/reference). These pin each rounding step of a bent
// frame: the wave, the chord solvers, the foot search in floats, the edges, the view and the
// number format.
#include "frame/frame.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/model.hpp"
#include "frame/model_check.hpp"
#include "output/plot_file_sink.hpp"
#include "output/plot_writer.hpp"
#include "support/reference_runs.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::readFile;
using test_support::referencePath;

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
  const auto m = std::make_unique<Model>();
  const auto drawing = std::make_unique<Drawing>();
  const auto text = std::make_unique_for_overwrite<PlotText>();
  for (const test_support::ReferenceRun& run : test_support::referenceRuns()) {
    *m = Model{};
    initParameters(*m);
    run.adjust(*m);
    m->frameCount = run.frames;
    m->pinCount = run.pins;
    ASSERT_TRUE(isDrawable(*m)) << run.folder;
    for (int k = 1; k <= run.frames; ++k) {
      char name[kMaxFrameNameLength];
      plotFrameName(k, name);
      const std::optional<std::string> expected = readFile(referencePath(run, name));
      ASSERT_TRUE(expected.has_value()) << run.folder << "/" << name << " is missing";
      startFrame(*m, k);
      drawFrame(*m, *drawing);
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

}  // namespace
}  // namespace tarvolk
