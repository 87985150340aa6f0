/*
 * Holds a fixed table of parameter sets and ties each to a folder of stored files and their
 * checksums. A caller takes a run from the table, applies its adjust function to a model that
 * already holds the built-in parameters, and looks up files by name.
 */
#include "support/reference_runs.hpp"

#include <string_view>

#include "support/plot_lines.hpp"
#include "support/run_program.hpp"

namespace tarvolk::test_support {

namespace {

// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// ReferenceRun.
const ReferenceRun kReferenceRuns[] = {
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

}  // namespace

std::span<const ReferenceRun> referenceRuns() {
  return kReferenceRuns;
}

std::string referencePath(const ReferenceRun& run, const std::string& name) {
  return std::string(TARVOLK_REFERENCE_DIR) + "/" + run.folder + "/" + name;
}

std::map<std::string, std::string> referenceChecksums(const ReferenceRun& run) {
  std::map<std::string, std::string> sums;
  // A list that cannot be read counts as empty and gives an empty map, so the caller must notice
  // the absent names.
  const std::string text = readFile(referencePath(run, "MD5SUMS")).value_or("");
  for (const std::string_view line : splitLines(text)) {
    const std::size_t gap = line.find("  ");
    if (gap != std::string_view::npos) {
      // The name is the key: "abc  TEST01.DAT" stores "abc" under "TEST01.DAT".
      sums[std::string(line.substr(gap + 2))] = std::string(line.substr(0, gap));
    }
  }
  return sums;
}

}  // namespace tarvolk::test_support
