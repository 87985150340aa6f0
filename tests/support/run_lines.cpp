/*
 * Spells out the expected console text and file names of a run, and computes single frames
 * directly through startFrame, without the frames before them.
 */
#include "support/run_lines.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "frame/frame.hpp"
#include "support/frame_text.hpp"
#include "support/sink_runs.hpp"

namespace tarvolk::test_support {

const std::string kDialogue =
    "  This is TARVOLK Version 1.0 by Emblor \n\n"
    "  number of pictures (for animated gifs)>"
    "  pinnumber    (must be a multiple of 4)>";

std::string frameName(int k) {
  char name[32];
  // The width 2 is a minimum: 7 gives TEST07.DAT, 100 gives TEST100.DAT.
  std::snprintf(name, sizeof name, "TEST%02d.DAT", k);
  return name;
}

std::vector<std::string> frameNames(int first, int last) {
  std::vector<std::string> names;
  for (int k = first; k <= last; ++k) names.push_back(frameName(k));
  // Text order differs from number order past 99: TEST100.DAT sorts between TEST10.DAT and
  // TEST11.DAT.
  std::sort(names.begin(), names.end());
  return names;
}

std::string fileLines(int last) {
  std::string lines;
  for (int k = 1; k <= last; ++k) lines += "  file:  " + frameName(k) + "\n";
  return lines;
}

std::string walkingFrame(int frames, int k) {
  const auto model = walkingModel(frames, 16);
  const auto frame = std::make_unique<FrameScratch>();
  startFrame(*model, *frame, k);
  return frameText(*model, *frame);
}

}  // namespace tarvolk::test_support
