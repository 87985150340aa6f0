#include "app/frame_pipeline.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "frame/frame.hpp"
#include "output/atomic_file.hpp"

namespace tarvolk {

namespace {

// Every frame the pipeline holds may have a temporary file open, beside a few animation
// files: the signal clean-up must know them all.
static_assert(kMaxFrameWorkers * kFramesPerWorker + 8 <= kMaxOpenAtomicFiles,
              "the signal clean-up has room for every temporary file in flight");

// What one worker draws and renders with.
struct Worker {
  Model* model;  // its own copy, or the caller's model when the calling thread does the work
  std::unique_ptr<Drawing> drawing;
  std::unique_ptr<FrameRenderer> renderer;
  bool drawn = false;  // the drawing holds frame 1, for reuseFirstDrawing
};

// The first stage of frame k: its drawing (unless reused) and its product.
void produce(Worker& worker, std::int64_t k, bool reuseFirst, FrameProduct& product,
             std::int64_t& framesDrawn) {
  const bool unchanged = reuseFirst && worker.drawn;
  if (!unchanged) {
    startFrame(*worker.model, reuseFirst ? 1 : k);
    drawFrame(*worker.model, *worker.drawing);
    worker.drawn = true;
    ++framesDrawn;
  }
  worker.renderer->render(k, *worker.drawing, unchanged, product);
}

Worker makeWorker(Model* model, FrameSink& sink) {
  return Worker{model, std::make_unique_for_overwrite<Drawing>(), sink.makeRenderer()};
}

bool runOnThisThread(Model& m, FrameSink& sink, const PipelineSettings& settings,
                     const CommitObserver& observe, PipelineCounts* counts) {
  Worker worker = makeWorker(&m, sink);
  const std::unique_ptr<FrameProduct> product = sink.makeProduct();
  PipelineCounts local;
  local.mostFramesHeld = m.frameCount >= 1 ? 1 : 0;
  bool ok = true;
  for (std::int64_t k = 1; k <= m.frameCount && ok; ++k) {
    produce(worker, k, settings.reuseFirstDrawing, *product, local.framesDrawn);
    ++local.framesBuilt;
    ok = observe(k, sink.commit(k, *product));
  }
  if (counts != nullptr) *counts = local;
  return ok;
}

// The frames in flight: a ring of products, frame k in slot (k - 1) % slots. Frame k may be
// rendered once frame k - slots has been committed, so the ring bounds the frames held.
class Pipeline {
 public:
  Pipeline(const Model& m, FrameSink& sink, int workers, std::int64_t slotCount, bool reuseFirst)
      : sink_(sink), frameCount_(m.frameCount), reuseFirst_(reuseFirst) {
    for (std::int64_t i = 0; i < slotCount; ++i) slots_.push_back({sink.makeProduct(), 0});
    for (int i = 0; i < workers; ++i) {
      models_.push_back(std::make_unique<Model>(m));
      workers_.push_back(makeWorker(models_.back().get(), sink));
    }
  }

  // Workers end before the products go, so no product is destroyed while rendered.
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
      FrameProduct& product = awaitFrame(k);
      if (!observe(k, sink_.commit(k, product))) {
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
    counts.framesDrawn = framesDrawn_;
    counts.mostFramesHeld = mostFramesHeld_;
  }

 private:
  struct Slot {
    std::unique_ptr<FrameProduct> product;
    std::int64_t readyFrame;  // the frame the product holds complete; 0 before the first
  };

  Slot& slotFor(std::int64_t k) {
    return slots_[static_cast<std::size_t>((k - 1) % static_cast<std::int64_t>(slots_.size()))];
  }

  bool slotIsFree(std::int64_t k) const {
    return k < nextToCommit_ + static_cast<std::int64_t>(slots_.size());
  }

  void work(Worker& worker) {
    for (std::int64_t k = claim(); k != 0; k = claim()) {
      std::int64_t drawn = 0;
      produce(worker, k, reuseFirst_, *slotFor(k).product, drawn);
      publish(k, drawn);
    }
  }

  // The next frame to render, once its slot is free; 0 when there is none or the run stops.
  std::int64_t claim() {
    std::unique_lock lock(mutex_);
    slotFree_.wait(lock, [this] {
      return stopped_ || nextToClaim_ > frameCount_ || slotIsFree(nextToClaim_);
    });
    if (stopped_ || nextToClaim_ > frameCount_) return 0;
    const std::int64_t k = nextToClaim_++;
    ++framesBuilt_;
    mostFramesHeld_ = std::max(mostFramesHeld_, k - nextToCommit_ + 1);
    return k;
  }

  // Frame k's product is complete; drawn: whether the worker drew it (1) or reused (0).
  void publish(std::int64_t k, std::int64_t drawn) {
    const std::lock_guard lock(mutex_);
    framesDrawn_ += drawn;
    slotFor(k).readyFrame = k;
    if (k == nextToCommit_) frameReady_.notify_one();
  }

  FrameProduct& awaitFrame(std::int64_t k) {
    std::unique_lock lock(mutex_);
    Slot& slot = slotFor(k);
    frameReady_.wait(lock, [&] { return slot.readyFrame == k; });
    return *slot.product;
  }

  // Frame k is committed: its slot may hold frame k + slots.
  void release(std::int64_t k) {
    const std::lock_guard lock(mutex_);
    nextToCommit_ = k + 1;
    slotFree_.notify_one();
  }

  void stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    slotFree_.notify_all();
  }

  FrameSink& sink_;
  const std::int64_t frameCount_;
  const bool reuseFirst_;
  std::vector<Slot> slots_;  // declared before the threads: destroyed after they end
  std::vector<std::unique_ptr<Model>> models_;
  std::vector<Worker> workers_;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable slotFree_;    // a frame may be claimed, or the run stops
  std::condition_variable frameReady_;  // the frame to commit next is complete
  std::int64_t nextToClaim_ = 1;
  std::int64_t nextToCommit_ = 1;
  bool stopped_ = false;
  std::int64_t framesBuilt_ = 0;
  std::int64_t framesDrawn_ = 0;
  std::int64_t mostFramesHeld_ = 0;
};

}  // namespace

bool runFramePipeline(Model& m, FrameSink& sink, const PipelineSettings& settings,
                      const CommitObserver& observe, PipelineCounts* counts) {
  const std::int64_t held = std::min<std::int64_t>(
      {std::int64_t{kFramesPerWorker} * std::min(settings.jobs, kMaxFrameWorkers), m.frameCount,
       std::max(sink.maxFramesHeld(), 1)});
  const int workers = static_cast<int>(
      std::min<std::int64_t>({settings.jobs, m.frameCount, std::int64_t{kMaxFrameWorkers}, held}));
  if (workers <= 1) return runOnThisThread(m, sink, settings, observe, counts);
  Pipeline pipeline(m, sink, workers, held, settings.reuseFirstDrawing);
  if (pipeline.start() == 0) return runOnThisThread(m, sink, settings, observe, counts);
  const bool ok = pipeline.run(observe);
  if (counts != nullptr) pipeline.addCounts(*counts);
  return ok;
}

}  // namespace tarvolk
