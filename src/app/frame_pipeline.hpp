// Frames computed on worker threads and handed over in frame order. Frames depend on
// nothing but their number, so each worker draws whole frames with a model of its own while
// the calling thread takes them one after the other, as a single thread would make them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/model.hpp"
#include "output/plot_writer.hpp"
#include "picture/drawing.hpp"

namespace tarvolk {

// The buffers of one frame: its drawing and its text.
struct FrameBuffers {
  Drawing drawing;
  PlotText text;
};

// An empty FrameBuffers on the heap. The text's pages are left unwritten, so only those a
// frame's text reaches become resident.
std::unique_ptr<FrameBuffers> makeFrameBuffers();

// Frame k into buffers: startFrame, drawFrame and, when withText, writePlotText.
// Precondition: the model passed the model checks; 1 <= k <= frameCount.
void buildFrame(Model& m, std::int64_t k, FrameBuffers& buffers, bool withText);

// Takes frame k; returns false to stop the run there.
using FrameTaker = std::function<bool(std::int64_t k, const FrameBuffers& frame)>;

// What one call of makeFramesInOrder did, for checks and measurements.
struct PipelineCounts {
  int workers = 0;                  // threads started
  std::int64_t framesBuilt = 0;     // frames computed, those never taken included
  std::int64_t mostFramesHeld = 0;  // the most frames computed or being computed, not yet taken
};

// The most worker threads one run starts.
inline constexpr int kMaxFrameWorkers = 64;
// Frames held per worker: one being computed and one waiting to be taken.
inline constexpr int kFramesPerWorker = 2;

// Hands frames 1..frameCount of m, each as buildFrame makes it, to take on the calling
// thread strictly in frame order. They are computed by min(jobs, frameCount,
// kMaxFrameWorkers) worker threads, each with its own copy of m, which start with the
// clean-up signals blocked (CleanupSignalsBlocked), so that those reach the calling thread.
// At most kFramesPerWorker frames per worker are held at any time, whatever the frame
// count. With one worker, or when no thread can be started, every frame is computed on the
// calling thread and no thread runs.
// Stops at the first frame that take refuses: no frame after it is taken, each worker
// stops after the frame it is computing, and every worker has ended when this returns
// (also when take throws). Returns false when take refused a frame.
// Precondition: the model passed the model checks.
bool makeFramesInOrder(const Model& m, int jobs, bool withText, const FrameTaker& take,
                       PipelineCounts* counts = nullptr);

}  // namespace tarvolk
