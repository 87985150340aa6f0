// The one frame loop of a run. Frames depend on nothing but their number, so workers draw
// whole frames from the run's parameters, which they share read only, each with a frame
// scratch and a Drawing of its own, and hand each drawing to their own renderer of the sink
// (FrameSink::render), which makes the frame's product: its file
// written, its pixels, its text. The calling thread commits the products strictly in frame
// order (FrameSink::commit), as a single thread would, and hands each commit's result to an
// observer (the "file:" lines, a progress meter). With one worker the same two stages run
// one after the other on the calling thread. See output/frame_sink.hpp for the contract.
// To draw the chip as a solid, each worker turns its drawing into the visible pieces of its
// lines before rendering it (frame/hidden_frame.hpp), so every format shows the same lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/animation.hpp"
#include "core/model.hpp"
#include "output/frame_sink.hpp"

namespace tarvolk {

// What one call of runFramePipeline did, for checks and measurements.
struct PipelineCounts {
  int workers = 0;                  // threads started
  std::int64_t framesBuilt = 0;     // frames rendered, those never committed included
  std::int64_t framesDrawn = 0;     // frames drawn (fewer when the first drawing is reused)
  std::int64_t mostFramesHeld = 0;  // the most frames rendered or being rendered, not committed
};

// The most worker threads one run starts.
inline constexpr int kMaxFrameWorkers = 64;

// The machine's hardware threads, 1 when the system does not say: what a run or a server
// uses by default.
int hardwareThreads();
// Frames held per worker: one being rendered and one waiting to be committed.
inline constexpr int kFramesPerWorker = 2;

// Gets the result of committing frame k, on the calling thread, in frame order; returns
// false to stop the run there.
using CommitObserver = std::function<bool(std::int64_t k, const SinkResult& result)>;

// How the lines of a frame are drawn.
enum class HiddenLines : std::uint8_t {
  show,    // every line: the chip seen through, as a wire frame
  remove,  // only the pieces of the lines that no face of the chip hides: a solid chip
};

// How the frames are made.
struct PipelineSettings {
  int jobs = 1;  // the most threads that draw and render frames; 1: the calling thread alone
  // Every frame has the drawing of frame 1 (a flat wave): each worker draws frame 1 once
  // and renders that drawing for each of its frames (telling its renderer it is unchanged).
  bool reuseFirstDrawing = false;
  // remove: each worker replaces its drawing by the visible pieces (removeHiddenLinesOfFrame)
  // before rendering it. With remove, or when the sink wantsFaces(), each worker also builds
  // the frame's faces and hands them to its renderer (the faces of FrameSink::render).
  HiddenLines hiddenLines = HiddenLines::show;
  // Turned true by someone else to end the run early (a preview whose client has gone): no
  // frame is claimed once it is seen, the frames being rendered are finished and the run
  // stops as a refusing observer stops it, within about a frame. nullptr: the run goes on.
  const std::atomic<bool>* stop = nullptr;
  // The settings that change over the run, or nullptr (or an empty animation): none. Each
  // worker computes frame k's parameters into a value of its own (frameParameters) and
  // draws the frame from them; reuseFirstDrawing is then ignored, as the frames differ.
  // The animation stays unchanged until the run returns.
  const Animation* animation = nullptr;
  // A frame from 1 to the frame count: only that frame is drawn, rendered and committed, on
  // the calling thread, as it is in the run of every frame; 0: every frame.
  std::int64_t onlyFrame = 0;
};

// Draws frames 1..frameCount of p (or settings.onlyFrame alone) (startFrame, drawFrame), renders
// each with the sink's renderers and commits them on the calling thread in frame order, handing
// every commit's result to observe. The work is done by min(jobs, frameCount, kMaxFrameWorkers,
// sink.maxRenderers(), sink.maxFramesHeld()) worker threads (and no more than
// sink.maxRenderersOfUnchangedFrames() when every frame reuses the first drawing: flat,
// with no animation), each with its own
// FrameScratch, renderer and Drawing (and, with an animation, its own frame parameters,
// computed from p for each frame), all reading p, which nothing changes; they start with the
// clean-up signals blocked (CleanupSignalsBlocked), so that those reach the calling thread, and
// marked FilesCommittedElsewhere. At most kFramesPerWorker frames per worker (and
// sink.maxFramesHeld()) are held at any time, whatever the frame count; the jobs counted
// there are those the sink allows (min(jobs, kMaxFrameWorkers, sink.maxRenderers())). With
// one worker, or when no thread can be started, every frame is drawn, rendered and
// committed on the calling thread, with one scratch, and no thread runs.
// A frame whose visible pieces do not all fit a Drawing (never seen for a model that passed
// the model checks) is not committed: observe gets the failure "keep the visible lines of"
// "frame K", EOVERFLOW, in its place, and the run stops there.
// Stops at the first frame whose commit fails or that observe refuses: no frame after it
// is committed, each worker stops after the frame it is rendering, and every worker has
// ended and the sink's products are released (leaving nothing uncommitted) when this returns,
// also when observe or commit throws. Does not call sink.finish(). Returns false when
// stopped, also by settings.stop (observe is then not called for the frames left).
// Precondition: p passed the model checks, and with an animation every frame's parameters
// did (findAnimationProblem); p stays unchanged until this returns; the sink is used by no
// one else.
bool runFramePipeline(const ModelParameters& p, FrameSink& sink, const PipelineSettings& settings,
                      const CommitObserver& observe, PipelineCounts* counts = nullptr);

}  // namespace tarvolk
