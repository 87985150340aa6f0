// What a whole run of plot-data files shows: its dialogue, its frame names and its "file:"
// lines, written out here as the program's console text reads, and a walking frame's text
// computed on its own, for the tests that run the pipeline or the executable.
#pragma once

#include <string>
#include <vector>

namespace tarvolk::test_support {

// The banner and both questions, as a run that asks them prints them.
extern const std::string kDialogue;

// TEST01.DAT ... TEST99.DAT, TEST100.DAT, ...
std::string frameName(int k);

// The names of frames first..last, sorted as a directory listing is.
std::vector<std::string> frameNames(int first, int last);

// "  file:  TEST01.DAT\n" for frames 1..last.
std::string fileLines(int last);

// Frame k of a walking run of `frames` frames and 16 pins, computed on its own.
std::string walkingFrame(int frames, int k);

}  // namespace tarvolk::test_support
