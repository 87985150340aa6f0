#include "run/frame_pipeline.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "frame/frame.hpp"
#include "frame/hidden_frame.hpp"
#include "output/atomic_file.hpp"

namespace tarvolk {

int hardwareThreads() {
  const unsigned threads = std::thread::hardware_concurrency();
  return threads == 0 ? 1 : static_cast<int>(std::min<unsigned>(threads, INT_MAX));
}

namespace {

// Every frame the pipeline holds may have a temporary file open, beside a few animation
// files: the signal clean-up must know them all.
static_assert(kMaxFrameWorkers * kFramesPerWorker + 8 <= kMaxOpenAtomicFiles,
              "the signal clean-up has room for every temporary file in flight");

// What one worker draws and renders with: the run's parameters, shared by every worker and
// read only, and a scratch, a drawing and a renderer of its own; with an animation also the
// parameters of the frame it draws, its own too.
struct Worker {
  const ModelParameters* parameters;  // the frame's: the run's, or &frameParameters
  const ModelParameters* runParameters;
  std::unique_ptr<ModelParameters> frameParameters;  // with an animation; nullptr otherwise
  std::unique_ptr<FrameScratch> scratch;
  std::unique_ptr<Drawing> drawing;
  int renderer;  // the sink's renderer of this worker
  // The faces and the hidden-line work space, when the run removes hidden lines or the sink
  // wants the faces; nullptr otherwise.
  std::unique_ptr<HiddenLineTables> tables;
  bool drawn = false;     // the drawing holds frame 1, for reuseFirstDrawing
  bool linesKept = true;  // the drawing holds all the visible pieces of its frame
};

// The faces of the drawn frame, and with remove its visible pieces in place of its lines.
// Returns false when the pieces do not fit the drawing.
bool prepareLines(Worker& worker, HiddenLines hiddenLines) {
  if (!worker.tables) return true;
  if (hiddenLines == HiddenLines::remove) {
    return removeHiddenLinesOfFrame(*worker.parameters, *worker.scratch, *worker.drawing,
                                    *worker.tables);
  }
  buildFaces(*worker.parameters, *worker.scratch, *worker.drawing, worker.tables->faces);
  return true;
}

bool animates(const PipelineSettings& settings) {
  return settings.animation != nullptr && isAnimated(*settings.animation);
}

// Every frame renders the drawing of frame 1: an animation's frames differ even where the
// wave is flat, so each of those is drawn.
bool reusesFirstDrawing(const PipelineSettings& settings) {
  return settings.reuseFirstDrawing && !animates(settings);
}

// The first stage of frame k: its drawing (unless reused) and its product. Returns false
// when the frame's visible lines could not be kept: the product is then not to be committed.
bool produce(Worker& worker, std::int64_t k, const PipelineSettings& settings, FrameSink& sink,
             int product, std::int64_t& framesDrawn) {
  const bool reuseFirst = reusesFirstDrawing(settings);
  const bool unchanged = reuseFirst && worker.drawn;
  if (!unchanged) {
    if (worker.frameParameters) {
      frameParameters(*worker.runParameters, *settings.animation, k, *worker.frameParameters);
    }
    startFrame(*worker.parameters, *worker.scratch, reuseFirst ? 1 : k);
    drawFrame(*worker.parameters, *worker.scratch, *worker.drawing);
    worker.linesKept = prepareLines(worker, settings.hiddenLines);
    worker.drawn = true;
    ++framesDrawn;
  }
  const FaceTriangles* faces = worker.tables ? &worker.tables->faces : nullptr;
  sink.render(worker.renderer, product, k, *worker.drawing, unchanged, faces);
  return worker.linesKept;
}

bool stopRequested(const PipelineSettings& settings) {
  return settings.stop != nullptr && settings.stop->load(std::memory_order_relaxed);
}

bool needsFaces(const FrameSink& sink, const PipelineSettings& settings) {
  return settings.hiddenLines == HiddenLines::remove || sink.wantsFaces();
}

Worker makeWorker(const ModelParameters& p, int renderer, const FrameSink& sink,
                  const PipelineSettings& settings) {
  Worker worker{&p,
                &p,
                animates(settings) ? std::make_unique<ModelParameters>(p) : nullptr,
                std::make_unique<FrameScratch>(),
                std::make_unique_for_overwrite<Drawing>(),
                renderer,
                needsFaces(sink, settings) ? makeHiddenLineTables() : nullptr};
  if (worker.frameParameters) worker.parameters = worker.frameParameters.get();
  return worker;
}

// Makes the sink's renderers and products, and releases them when it goes, also on an
// exception; the workers that use them have ended by then.
class PreparedSink {
 public:
  PreparedSink(FrameSink& sink, int renderers, int products) : sink_(sink) {
    sink_.prepare(renderers, products);
  }
  ~PreparedSink() { sink_.release(); }
  PreparedSink(const PreparedSink&) = delete;
  PreparedSink& operator=(const PreparedSink&) = delete;

 private:
  FrameSink& sink_;
};

// What observe gets for a frame whose visible lines could not be kept; label holds the
// frame's name for as long as the result is read.
struct FrameLabel {
  char text[32] = {};
};

SinkResult linesNotKept(std::int64_t k, FrameLabel& label) {
  const int length =
      std::snprintf(label.text, sizeof label.text, "frame %lld", static_cast<long long>(k));
  SinkResult result;
  result.failedAction = "keep the visible lines of";
  result.error = EOVERFLOW;
  result.failedName = std::string_view(label.text, static_cast<std::size_t>(std::max(length, 0)));
  return result;
}

bool runOnThisThread(const ModelParameters& p, FrameSink& sink, const PipelineSettings& settings,
                     const CommitObserver& observe, PipelineCounts* counts) {
  const PreparedSink prepared(sink, 1, 1);
  Worker worker = makeWorker(p, 0, sink, settings);
  const bool one = settings.onlyFrame != 0;
  const std::int64_t first = one ? settings.onlyFrame : 1;
  const std::int64_t last =
      one ? std::min<std::int64_t>(settings.onlyFrame, p.frameCount) : p.frameCount;
  PipelineCounts local;
  local.mostFramesHeld = last >= first ? 1 : 0;
  bool ok = true;
  FrameLabel label;
  for (std::int64_t k = first; k <= last && ok; ++k) {
    if (stopRequested(settings)) {
      ok = false;
      break;
    }
    const bool linesKept = produce(worker, k, settings, sink, 0, local.framesDrawn);
    ++local.framesBuilt;
    ok = observe(k, linesKept ? sink.commit(k, 0) : linesNotKept(k, label));
  }
  if (counts != nullptr) *counts = local;
  return ok;
}

// The frames in flight: a ring of products, frame k in slot (k - 1) % slots. Frame k may be
// rendered once frame k - slots has been committed, so the ring bounds the frames held.
//
// The committing thread takes the lock only to wake a waiting thread. A frame is published
// in its slot (readyFrame, an atomic), so the committing thread finds it complete without
// the lock and is woken only when it waits for it. A worker that finds the ring full waits
// until half of it is free again (wakeAt_), so that the committing thread wakes the waiting
// workers once for every half ring it commits instead of once a frame. Each hand-shake is a
// store of one side followed by a load of the other side's variable, all sequentially
// consistent: either the committing thread sees that someone waits and wakes them under the
// lock (which the waiter holds until it waits), or the waiter sees the new state and does
// not wait.
class Pipeline {
 public:
  Pipeline(const ModelParameters& p, FrameSink& sink, int workers, std::int64_t slotCount,
           const PipelineSettings& settings)
      : sink_(sink),
        frameCount_(p.frameCount),
        settings_(settings),
        slotCount_(slotCount),
        resumeRoom_(std::max<std::int64_t>(1, slotCount / 2)),
        slots_(std::make_unique<Slot[]>(static_cast<std::size_t>(slotCount))),
        prepared_(sink, workers, static_cast<int>(slotCount)) {
    for (int i = 0; i < workers; ++i) workers_.push_back(makeWorker(p, i, sink, settings));
  }

  // Workers end before the products go (prepared_), so no product is released while
  // rendered.
  ~Pipeline() {
    stop();
    for (std::thread& thread : threads_) thread.join();
  }

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Starts a thread per worker, as many as the system lets start; returns how many did.
  int start() {
    const CleanupSignalsBlocked blocked;  // inherited by every worker
    for (Worker& worker : workers_) {
      try {
        threads_.emplace_back([this, &worker] { work(worker); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return static_cast<int>(threads_.size());
  }

  bool run(const CommitObserver& observe) {
    for (std::int64_t k = 1; k <= frameCount_; ++k) {
      const Slot* ready = stopRequested(settings_) ? nullptr : awaitFrame(k);
      if (ready == nullptr) {
        stop();
        return false;
      }
      const Slot& slot = *ready;
      const SinkResult result =
          slot.linesKept ? sink_.commit(k, productOf(k)) : linesNotKept(k, label_);
      if (!observe(k, result)) {
        stop();
        return false;
      }
      release(k);
    }
    return true;
  }

  void addCounts(PipelineCounts& counts) {
    const std::lock_guard lock(mutex_);
    counts.workers = static_cast<int>(threads_.size());
    counts.framesBuilt = framesBuilt_;
    counts.framesDrawn = framesDrawn_.load();
    counts.mostFramesHeld = mostFramesHeld_;
  }

 private:
  // Frame k's slot holds it in the sink's product of the same number.
  struct Slot {
    std::atomic<std::int64_t> readyFrame{0};  // the frame the product holds complete; 0 before
    // The frame's visible lines were all kept: it may be committed. Written before
    // readyFrame is published, read after it is seen.
    bool linesKept = true;
  };

  int productOf(std::int64_t k) const { return static_cast<int>((k - 1) % slotCount_); }
  Slot& slotFor(std::int64_t k) { return slots_[static_cast<std::size_t>(productOf(k))]; }

  bool slotIsFree(std::int64_t k) const { return k < nextToCommit_.load() + slotCount_; }

  void work(Worker& worker) {
    const FilesCommittedElsewhere committedByTheCallingThread;
    for (std::int64_t k = claim(); k != 0; k = claim()) {
      std::int64_t drawn = 0;
      const bool linesKept = produce(worker, k, settings_, sink_, productOf(k), drawn);
      publish(k, drawn, linesKept);
    }
  }

  // The next frame to render, once its slot is free; 0 when there is none or the run stops.
  std::int64_t claim() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!stopped_ && stopRequested(settings_)) {
        // The committing thread may wait for this frame, which no one will render now.
        stopped_ = true;
        slotFree_.notify_all();
        frameReady_.notify_one();
      }
      if (stopped_ || nextToClaim_ > frameCount_) return 0;
      if (slotIsFree(nextToClaim_)) break;
      // The ring is full: wait until half of it is free.
      const std::int64_t wakeAt = nextToClaim_ - slotCount_ + resumeRoom_;
      wakeAt_.store(std::max(wakeAt_.load(), wakeAt));
      if (nextToCommit_.load() >= wakeAt) continue;
      slotFree_.wait(lock);
    }
    const std::int64_t k = nextToClaim_++;
    ++framesBuilt_;
    mostFramesHeld_ = std::max(mostFramesHeld_, k - nextToCommit_.load() + 1);
    return k;
  }

  // Frame k's product is complete; drawn: whether the worker drew it (1) or reused (0).
  void publish(std::int64_t k, std::int64_t drawn, bool linesKept) {
    framesDrawn_.fetch_add(drawn);
    slotFor(k).linesKept = linesKept;
    slotFor(k).readyFrame.store(k);
    if (awaited_.load() == k) {
      const std::lock_guard lock(mutex_);
      frameReady_.notify_one();
    }
  }

  // The slot of frame k once complete; no worker touches it until k is released. nullptr
  // when the run was stopped before any worker claimed k.
  const Slot* awaitFrame(std::int64_t k) {
    Slot& slot = slotFor(k);
    if (slot.readyFrame.load() != k) {
      std::unique_lock lock(mutex_);
      awaited_.store(k);
      frameReady_.wait(
          lock, [&] { return slot.readyFrame.load() == k || (stopped_ && nextToClaim_ <= k); });
      awaited_.store(0);
      if (slot.readyFrame.load() != k) return nullptr;
    }
    return &slot;
  }

  // Frame k is committed: its slot may hold frame k + slots. Wakes the waiting workers once
  // the part of the ring they wait for is free.
  void release(std::int64_t k) {
    nextToCommit_.store(k + 1);
    const std::int64_t wakeAt = wakeAt_.load();
    if (wakeAt != 0 && k + 1 >= wakeAt) {
      const std::lock_guard lock(mutex_);
      wakeAt_.store(0);
      slotFree_.notify_all();
    }
  }

  void stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    slotFree_.notify_all();
  }

  FrameSink& sink_;
  const std::int64_t frameCount_;
  const PipelineSettings settings_;
  FrameLabel label_;  // the name in a failure handed to observe
  const std::int64_t slotCount_;
  const std::int64_t resumeRoom_;  // free slots a worker that found the ring full waits for
  std::unique_ptr<Slot[]> slots_;  // declared before the threads: destroyed after they end
  PreparedSink prepared_;          // likewise
  std::vector<Worker> workers_;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable slotFree_;           // a frame may be claimed, or the run stops
  std::condition_variable frameReady_;         // the frame to commit next is complete
  std::atomic<std::int64_t> nextToCommit_{1};  // written by the committing thread only
  std::atomic<std::int64_t> wakeAt_{0};        // nextToCommit_ that wakes the waiters; 0: none
  std::atomic<std::int64_t> awaited_{0};       // the frame the committing thread waits for; 0: none
  std::atomic<std::int64_t> framesDrawn_{0};
  // Under mutex_:
  std::int64_t nextToClaim_ = 1;
  bool stopped_ = false;
  std::int64_t framesBuilt_ = 0;
  std::int64_t mostFramesHeld_ = 0;
};

}  // namespace

bool runFramePipeline(const ModelParameters& p, FrameSink& sink, const PipelineSettings& settings,
                      const CommitObserver& observe, PipelineCounts* counts) {
  const int jobs = std::min({settings.jobs, kMaxFrameWorkers, std::max(sink.maxRenderers(), 1)});
  const std::int64_t held = std::min<std::int64_t>(
      {std::int64_t{kFramesPerWorker} * jobs, p.frameCount, std::max(sink.maxFramesHeld(), 1)});
  // Frames that are all unchanged may need fewer workers; they keep the ring of the jobs,
  // so that the committing thread finds frames ready when a worker is held up.
  const int unchangedBound =
      reusesFirstDrawing(settings) ? std::max(sink.maxRenderersOfUnchangedFrames(), 1) : jobs;
  const int workers =
      static_cast<int>(std::min<std::int64_t>({jobs, unchangedBound, p.frameCount, held}));
  if (workers <= 1 || settings.onlyFrame != 0)
    return runOnThisThread(p, sink, settings, observe, counts);
  Pipeline pipeline(p, sink, workers, held, settings);
  if (pipeline.start() == 0) return runOnThisThread(p, sink, settings, observe, counts);
  const bool ok = pipeline.run(observe);
  if (counts != nullptr) pipeline.addCounts(*counts);
  return ok;
}

}  // namespace tarvolk
