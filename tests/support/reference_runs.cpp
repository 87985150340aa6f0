/*
 * Holds a fixed table of reference runs and finds their files and checksums on disk. Each table
 * entry pairs a folder with a function that changes only the parameters differing from the
 * built-in ones, so it must be applied to a model already initialised.
 */
#include "support/reference_runs.hpp"

#include <string_view>

#include "support/plot_lines.hpp"
#include "support/run_program.hpp"

namespace tarvolk::test_support {

namespace {

// The lambdas capture nothing, which lets them convert to the plain function pointer in
// ReferenceRun.
const ReferenceRun kReferenceRuns[] = {
    {"walking-24x16", 24, 16,
     [](ModelParameters& p) {
       p.waveAmplitude = 1.0;
       p.viewYawDeg = 30.0;
       p.viewPitchDeg = 25.0;
     }},
    {"steep-12x24", 12, 24,
     [](ModelParameters& p) {
       p.waveAmplitude = 2.5;
       p.waveLength = 9.0;
       p.viewYawDeg = 60.0;
       p.viewPitchDeg = 10.0;
     }},
    {"long-7x32", 7, 32,
     [](ModelParameters& p) {
       p.waveAmplitude = 0.5;
       p.bodyLength = 14.0;
       p.waveLength = 16.8;
       p.pictureSize = 17.5;
       p.viewOffsetX = p.viewOffsetY = p.viewOffsetZ = 8.75;
       p.viewYawDeg = 20.0;
       p.viewPitchDeg = 35.0;
     }},
    {"fine-5x8", 5, 8,
     [](ModelParameters& p) {
       p.waveAmplitude = 1.5;
       p.spineDensity = 6;
       p.spinePointCount = 72;
       p.bodyThickness = 0.7;
       p.pinWidth = 0.4;
       p.phaseOffsetDeg = 0.0;
       p.viewYawDeg = 45.0;
       p.viewPitchDeg = 15.0;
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
  // An unreadable list counts as empty text, so the caller gets an empty map and no exception.
  const std::string text = readFile(referencePath(run, "MD5SUMS")).value_or("");
  for (const std::string_view line : splitLines(text)) {
    // The first two blanks separate checksum and name: "ab12  TEST01.DAT" gives sums["TEST01.DAT"]
    // = "ab12". Lines without them are skipped.
    const std::size_t gap = line.find("  ");
    if (gap != std::string_view::npos) {
      sums[std::string(line.substr(gap + 2))] = std::string(line.substr(0, gap));
    }
  }
  return sums;
}

}  // namespace tarvolk::test_support
