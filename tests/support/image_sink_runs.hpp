// The image sinks' tests in a folder of their own: the walking frames run through a sink made
// with injected file faults, and the table of faults that fail the run with their error line.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "output/frame_sink.hpp"
#include "output/frame_store.hpp"
#include "support/file_faults.hpp"
#include "support/run_program.hpp"
#include "support/sink_runs.hpp"

namespace tarvolk::test_support {

// A fresh folder as the working directory and a fault record reset, for a test fixture to
// derive from beside its GoogleTest base.
class SinkFolder {
 public:
  SinkFolder() { gFileFaults = FileFaults{}; }

  // The names in the folder, sorted.
  std::vector<std::string> files() const { return listDirectory(dir.path()); }

  TempDir dir;
  ScopedChdir inDir{dir.path()};
};

// Makes the sink under test for a model's picture size, writing through calls.
using SinkMaker =
    std::function<std::unique_ptr<FrameSink>(double pictureSize, const FileCalls& calls)>;

// A call that fails: the at-th call of its kind fails with error, and the run must report
// that it could not action ("create" or "write") the file, for the error.
struct SinkFault {
  FileCall call;
  int at;
  int error;
  const char* action;
  bool folder = false;  // the folder refused the temporary file: the line names the folder
};

// The one error line of a run that fault failed on fileName:
// "tarvolk: cannot <action> <fileName>: <the error's text>" and the line end; for a fault of
// the folder, "tarvolk: cannot create a file in <the folder of fileName>: <...>".
std::string faultLine(const SinkFault& fault, const std::string& fileName);

// "write 3": the call and its number, the context of a case's checks.
std::string describeFault(const SinkFault& fault);

// What a run through a sink on the faulty calls did, and the record of its calls, read once
// the sink was gone (its threads joined).
struct FaultyRun {
  SinkRun run;
  FileFaults faults;
};

// The walking model's frames (frameCount frames, pinCount pins) run through a sink made by
// make over faultyFileCalls(), with gFileFaults set to faults.
FaultyRun runWalkingFrames(int frameCount, int pinCount, const SinkMaker& make,
                           const FileFaults& faults = {});

// The same, with only the fault's call failing.
FaultyRun runWalkingFramesWithFault(int frameCount, int pinCount, const SinkMaker& make,
                                    const SinkFault& fault);

// In SinkFault::at: the last write of the whole file, counted on a run that does not fail.
inline constexpr int kLastWrite = -1;

// Every kind of call a sink makes for a file that can fail (a write both first and last),
// each with the errors whose reasons a user must be told apart.
std::span<const SinkFault> singleFileFaults();

// For a sink that writes one file, fileName in the working directory: each fault, with an
// earlier file of that name, fails the walking run with exactly its line and no "file:"
// line, and leaves the earlier file as it was and nothing beside it. The file must be
// written in more than one piece, so that a fault can come after the first. Each check
// names its fault.
void expectFaultsKeepTheEarlierFile(const std::string& fileName, int frameCount, int pinCount,
                                    const SinkMaker& make, std::span<const SinkFault> faults);

// For a sink that writes one file, fileName in the working directory: a folder of that name
// fails the walking run at the rename with exactly one line and no "file:" line, and stays
// there, empty, with nothing beside it.
void expectAFolderInTheWayStays(const std::string& fileName, int frameCount, int pinCount,
                                const SinkMaker& make);

// A run without frames through a sink: it succeeds with no "file:" line and leaves the
// working directory empty.
void expectNoFileWithoutFrames(int pinCount, const SinkMaker& make);

}  // namespace tarvolk::test_support
