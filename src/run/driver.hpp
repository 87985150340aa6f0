// The program's run: the console dialogue, then one plot-data file per frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/animation.hpp"
#include "core/model.hpp"
#include "output/frame_names.hpp"
#include "output/frame_sink.hpp"
#include "run/console.hpp"
#include "run/frame_pipeline.hpp"
#include "run/progress.hpp"

namespace tarvolk {

// The outcome of reading one answer with "%d" rules: white space skipped, an optional sign,
// decimal digits. Text that is not part of the number stays unread.
enum class Answer { number, unreadable, outOfRange, readError };
Answer readCount(std::FILE* in, int& value);

enum class FrameReuse { whenUnchanged, never };

// Why --no-clobber refuses a name that a file stands at: "cannot create NAME: " and this.
inline constexpr const char* kKeptByNoClobber = "it exists, and --no-clobber keeps it";

// The number of a run's first frame, the least --frame takes.
inline constexpr int kFirstFrame = 1;

// How a run goes, beyond the model's parameters.
struct RunSettings {
  bool askPictures = true;  // false when frameCount is given and its question not asked
  bool askPins = true;      // false when pinCount is given and its question not asked
  int jobs = 1;             // threads that make frames (see runFramePipeline); 1: this thread alone
  FrameReuse reuse = FrameReuse::whenUnchanged;
  HiddenLines hiddenLines = HiddenLines::show;  // --hidden-lines
  // No banner and no "file:" lines; a question still open is asked on err when in is a
  // terminal, and read without a prompt otherwise.
  bool quiet = false;
  // The progress line on err (see ProgressMeter), fed by each committed frame.
  ProgressMode progress = ProgressMode::automatic;
  // The one file of an animation, when the run writes one: a run of no frame is refused
  // naming it, before anything is written.
  std::string animationName;
  // The names of the files of a run of a file per frame (plot data, pictures), checked once
  // the number of frames is known (findFrameNameProblem); none for an animation.
  std::optional<FrameNamePattern> frameNames;
  // --no-clobber: no file is replaced. A run of a file per frame whose files (those it
  // writes) exist already is refused after the dialogue, before any is written, and every
  // file is renamed into place only where no file stands (renameWithoutReplacing).
  bool noClobber = false;
  // --frame K: only frame K (1 to the frame count) is drawn and written, its file named
  // and its bytes as in the run of every frame; none: every frame.
  std::optional<int> onlyFrame;
  // Ends the run early once true (PipelineSettings::stop): runFrames returns false with no
  // error line and the sink is not finished. The command line passes none.
  const std::atomic<bool>* stop = nullptr;
  // The settings that change from frame to frame (--animate): each frame is drawn from the
  // run's parameters with these at their values for the frame (frameParameters), and no
  // drawing is reused for another frame.
  Animation animation{};
};

// Why the files of a run of frameCount frames in the names cannot be made: the last
// frame's name, the longest, is too long for a file name or a path (frameNameLengthProblem).
// Nothing when they can, or when frameCount is below 1.
std::optional<std::string> findFrameNameProblem(const FrameNamePattern& names,
                                                std::int64_t frameCount);

// Why a run of frameCount frames cannot write frame onlyFrame alone: "--frame 11: the run
// has frames 1 to 10", or that it has none. Nothing without onlyFrame, or when it is one of
// the run's frames.
std::optional<std::string> findOnlyFrameProblem(const std::optional<int>& onlyFrame,
                                                std::int64_t frameCount);

// Prints the banner.
void printBanner(Console& console);

// Asks for the number of pictures and the number of pins; an unreadable answer keeps the
// count's default. Refuses (with one line on err) an answer that does not fit an int, a read
// error, and a pin count the model cannot draw. Returns false when refused.
// Only the questions the settings ask are asked.
bool promptInputs(ModelParameters& p, Console& console, const RunSettings& settings);

// Hands frames 1..frameCount to the sink through the frame pipeline (runFramePipeline:
// drawn and rendered by up to `jobs` threads, committed in order on this thread) and
// finishes it, announcing each file the sink stores on out. Stops at the first frame, in
// frame order, whose file cannot be stored, with one line on err; returns false then, and
// no later frame leaves a file. A flat wave draws the first frame only and renders it for
// every frame, unless reuse is never. A run of jobs 1 or of a single frame starts no thread.
// p is read only: every frame is drawn from it. Precondition: p passed the model checks.
bool runFrames(const ModelParameters& p, Console& console, FrameSink& sink, int jobs = 1,
               FrameReuse reuse = FrameReuse::whenUnchanged, PipelineCounts* counts = nullptr);

// The same run as the settings say: their jobs, reuse and hidden lines (with remove every
// frame shows only its visible pieces), the "file:" lines left out when
// quiet, and the progress line of their mode on err, cleared before an error line and at
// the end. The sink is told the frame count first (FrameSink::beginRun).
bool runFrames(const ModelParameters& p, Console& console, FrameSink& sink,
               const RunSettings& settings, PipelineCounts* counts = nullptr);

// The whole run over parameters that are set (initParameters, perhaps adjusted): the
// parameters checked, banner, dialogue (which sets p's frameCount and pinCount), frames, and
// a last check that out took every byte. An animation (settings.animationName) of fewer than one
// frame is refused after the dialogue. With settings.animation, the first frame's parameters
// are checked before the banner and every frame's after the dialogue, before any frame is
// drawn (findAnimationProblem), the refusal naming the animated setting, the frame and the
// value. Returns true when everything was written.
bool runProgram(ModelParameters& p, Console& console, FrameSink& sink,
                const RunSettings& settings = {});

// The same run into plot-data files through store.
bool runProgram(ModelParameters& p, Console& console, FrameStore& store,
                const RunSettings& settings = {});

}  // namespace tarvolk
