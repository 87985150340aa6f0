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
#include "output/frame_sink.hpp"
#include "output/plot_writer.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::readFile;

// One reference run: its folder, its answers and the parameters it changes. The values
// are those of tests/data/reference/README.md, derived ones included (a body length of 14
// gives a wave length of 16.8, a picture size of 17.5 and view offsets of 8.75; a spine
// density of 6 gives (16 / 2 + 1) * (6 + 2) = 72 spine points).
struct ReferenceRun {
  const char* folder;
  int frames;
  int pins;
  void (*adjust)(Model& m);
};

const ReferenceRun kRuns[] = {
    {"walking-24x16", 24, 16,
     [](Model& m) {
       m.waveAmplitude = 1.0;
       m.viewYawDeg = 30.0;
       m.viewPitchDeg = 25.0;
     }},
    {"steep-12x24", 12, 24,
     [](Model& m) {
       m.waveAmplitude = 2.5;
       m.waveLength = 9.0;
       m.viewYawDeg = 60.0;
       m.viewPitchDeg = 10.0;
     }},
    {"long-7x32", 7, 32,
     [](Model& m) {
       m.waveAmplitude = 0.5;
       m.bodyLength = 14.0;
       m.waveLength = 16.8;
       m.pictureSize = 17.5;
       m.viewOffsetX = m.viewOffsetY = m.viewOffsetZ = 8.75;
       m.viewYawDeg = 20.0;
       m.viewPitchDeg = 35.0;
     }},
    {"fine-5x8", 5, 8,
     [](Model& m) {
       m.waveAmplitude = 1.5;
       m.spineDensity = 6;
       m.spinePointCount = 72;
       m.bodyThickness = 0.7;
       m.pinWidth = 0.4;
       m.phaseOffsetDeg = 0.0;
       m.viewYawDeg = 45.0;
       m.viewPitchDeg = 15.0;
     }},
};

std::string referencePath(const ReferenceRun& run, const char* name) {
  return std::string(TARVOLK_REFERENCE_DIR) + "/" + run.folder + "/" + name;
}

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
  for (const ReferenceRun& run : kRuns) {
    *m = Model{};
    initParameters(*m);
    run.adjust(*m);
    m->frameCount = run.frames;
    m->pinCount = run.pins;
    ASSERT_TRUE(isDrawable(*m)) << run.folder;
    for (int k = 1; k <= run.frames; ++k) {
      char name[kMaxFileNameLength];
      frameFileName(k, ".DAT", name);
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
    char next[kMaxFileNameLength];
    frameFileName(run.frames + 1, ".DAT", next);
    EXPECT_FALSE(readFile(referencePath(run, next)).has_value()) << run.folder;
  }
}

}  // namespace
}  // namespace tarvolk
