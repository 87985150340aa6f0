#include "app/frame_pipeline.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "frame/frame.hpp"
#include "output/atomic_file.hpp"

namespace tarvolk {

namespace {

// The frames in flight: a ring of slots, frame k in slot (k - 1) % slots. Frame k may be
// computed once frame k - slots has been taken, so the ring bounds the frames held.
class Pipeline {
 public:
  Pipeline(const Model& m, int workers, bool withText)
      : frameCount_(m.frameCount), withText_(withText) {
    const std::int64_t slotCount =
        std::min<std::int64_t>(std::int64_t{kFramesPerWorker} * workers, frameCount_);
    for (std::int64_t i = 0; i < slotCount; ++i) slots_.push_back({makeFrameBuffers(), 0});
    for (int i = 0; i < workers; ++i) models_.push_back(std::make_unique<Model>(m));
  }

  ~Pipeline() {
    stop();
    for (std::thread& thread : threads_) thread.join();
  }

  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Starts a thread per model, as many as the system lets start; returns how many did.
  int start() {
    const CleanupSignalsBlocked blocked;  // inherited by every worker
    for (const std::unique_ptr<Model>& model : models_) {
      try {
        threads_.emplace_back([this, &model] { work(*model); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return static_cast<int>(threads_.size());
  }

  bool run(const FrameTaker& take) {
    for (std::int64_t k = 1; k <= frameCount_; ++k) {
      const FrameBuffers& frame = awaitFrame(k);
      if (!take(k, frame)) {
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
    counts.mostFramesHeld = mostFramesHeld_;
  }

 private:
  struct Slot {
    std::unique_ptr<FrameBuffers> buffers;
    std::int64_t readyFrame;  // the frame the buffers hold complete; 0 before the first
  };

  Slot& slotFor(std::int64_t k) {
    return slots_[static_cast<std::size_t>((k - 1) % static_cast<std::int64_t>(slots_.size()))];
  }

  bool slotIsFree(std::int64_t k) const {
    return k < nextToTake_ + static_cast<std::int64_t>(slots_.size());
  }

  void work(Model& model) {
    for (std::int64_t k = claim(); k != 0; k = claim()) {
      buildFrame(model, k, *slotFor(k).buffers, withText_);
      publish(k);
    }
  }

  // The next frame to compute, once its slot is free; 0 when there is none or the run stops.
  std::int64_t claim() {
    std::unique_lock lock(mutex_);
    slotFree_.wait(lock, [this] {
      return stopped_ || nextToClaim_ > frameCount_ || slotIsFree(nextToClaim_);
    });
    if (stopped_ || nextToClaim_ > frameCount_) return 0;
    const std::int64_t k = nextToClaim_++;
    ++framesBuilt_;
    mostFramesHeld_ = std::max(mostFramesHeld_, k - nextToTake_ + 1);
    return k;
  }

  void publish(std::int64_t k) {
    const std::lock_guard lock(mutex_);
    slotFor(k).readyFrame = k;
    if (k == nextToTake_) frameReady_.notify_one();
  }

  const FrameBuffers& awaitFrame(std::int64_t k) {
    std::unique_lock lock(mutex_);
    Slot& slot = slotFor(k);
    frameReady_.wait(lock, [&] { return slot.readyFrame == k; });
    return *slot.buffers;
  }

  // Frame k is taken: its slot may hold frame k + slots.
  void release(std::int64_t k) {
    const std::lock_guard lock(mutex_);
    nextToTake_ = k + 1;
    slotFree_.notify_one();
  }

  void stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    slotFree_.notify_all();
  }

  const std::int64_t frameCount_;
  const bool withText_;
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<Model>> models_;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable slotFree_;    // a frame may be claimed, or the run stops
  std::condition_variable frameReady_;  // the frame to take next is complete
  std::int64_t nextToClaim_ = 1;
  std::int64_t nextToTake_ = 1;
  bool stopped_ = false;
  std::int64_t framesBuilt_ = 0;
  std::int64_t mostFramesHeld_ = 0;
};

bool makeFramesOnThisThread(const Model& m, bool withText, const FrameTaker& take,
                            PipelineCounts* counts) {
  const auto model = std::make_unique<Model>(m);
  const auto buffers = makeFrameBuffers();
  if (counts != nullptr) *counts = PipelineCounts{0, 0, m.frameCount >= 1 ? 1 : 0};
  for (std::int64_t k = 1; k <= m.frameCount; ++k) {
    buildFrame(*model, k, *buffers, withText);
    if (counts != nullptr) ++counts->framesBuilt;
    if (!take(k, *buffers)) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<FrameBuffers> makeFrameBuffers() {
  auto buffers = std::make_unique_for_overwrite<FrameBuffers>();
  buffers->text.clear();
  return buffers;
}

void buildFrame(Model& m, std::int64_t k, FrameBuffers& buffers, bool withText) {
  startFrame(m, k);
  drawFrame(m, buffers.drawing);
  if (withText) writePlotText(buffers.drawing, buffers.text);
}

bool makeFramesInOrder(const Model& m, int jobs, bool withText, const FrameTaker& take,
                       PipelineCounts* counts) {
  const int workers = static_cast<int>(
      std::min<std::int64_t>({jobs, m.frameCount, std::int64_t{kMaxFrameWorkers}}));
  if (workers <= 1) return makeFramesOnThisThread(m, withText, take, counts);
  Pipeline pipeline(m, workers, withText);
  if (pipeline.start() == 0) return makeFramesOnThisThread(m, withText, take, counts);
  const bool ok = pipeline.run(take);
  if (counts != nullptr) pipeline.addCounts(*counts);
  return ok;
}

}  // namespace tarvolk
