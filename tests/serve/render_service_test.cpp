// The render service: renders whose client has gone give up their waiting place or stop
// within about a frame, freeing their slot for the next.
#include "serve/render_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "serve/pipeline_renderer.hpp"

namespace tarvolk {
namespace {

using namespace std::chrono_literals;

// Polls condition for up to `within`; true as soon as it holds.
bool within(std::chrono::milliseconds bound, const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A long run of large pictures: tens of seconds when drawn to its end.
const QueryItems kLongRun = {
    {"preset", "walking"}, {"pictures", "1000"}, {"size", "1024"}, {"format", "png"}};

TEST(RenderServiceTest, ARunningRenderWhoseClientHasGoneFreesItsSlot) {
  PipelineRenderer renderer;
  ServeLimits limits;
  limits.maxRendersAtOnce = 1;
  RenderService service(limits, previewParameters(), renderer);
  std::atomic<bool> gone{false};
  RenderAnswer answer;
  std::thread client([&] { answer = service.render(kLongRun, gone); });
  ASSERT_TRUE(within(5s, [&] { return service.rendersRunning() == 1; }));
  std::this_thread::sleep_for(300ms);  // some frames drawn
  gone = true;
  EXPECT_TRUE(within(2s, [&] { return service.rendersRunning() == 0; }))
      << "the slot is still taken 2 s after the client went";
  client.join();
  ASSERT_TRUE(answer.problem);
  EXPECT_EQ(answer.problem->status, kCancelledStatus);
  EXPECT_FALSE(answer.bytes);
}

// Holds every render until released or its client goes.
class HoldingRenderer final : public Renderer {
 public:
  Rendered render(const CheckedPreview&, std::size_t, const std::atomic<bool>& cancelled) override {
    std::unique_lock lock(mutex_);
    ++inside_;
    while (holding_ && !cancelled) changed_.wait_for(lock, 1ms);
    --inside_;
    if (cancelled) return cancelledRender();
    return {"drawn", std::nullopt};
  }
  void release() {
    std::lock_guard lock(mutex_);
    holding_ = false;
  }
  int inside() {
    std::lock_guard lock(mutex_);
    return inside_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = true;
  int inside_ = 0;
};

// A render waiting for the one slot gives its place up when its client goes: the place is
// free for the next, who gets the slot after the first render, and the service answers the
// one who left with kCancelledStatus, not with a 503.
TEST(RenderServiceTest, AWaitingRenderWhoseClientHasGoneGivesUpItsPlace) {
  HoldingRenderer renderer;
  ServeLimits limits;
  limits.maxRendersAtOnce = 1;
  limits.maxWaitingRenders = 1;
  RenderService service(limits, previewParameters(), renderer);
  const std::atomic<bool> stays{false};
  std::atomic<bool> gone{false};
  RenderAnswer first;
  RenderAnswer leaving;
  RenderAnswer next;
  std::thread a([&] { first = service.render({{"format", "svg"}, {"yaw", "1"}}, stays); });
  ASSERT_TRUE(within(5s, [&] { return renderer.inside() == 1; }));
  std::thread b([&] { leaving = service.render({{"format", "svg"}, {"yaw", "2"}}, gone); });
  ASSERT_TRUE(within(5s, [&] { return service.rendersWaiting() == 1; }));
  const RenderAnswer turnedAway = service.render({{"format", "svg"}, {"yaw", "3"}}, stays);
  ASSERT_TRUE(turnedAway.problem);
  EXPECT_EQ(turnedAway.problem->status, 503) << "the one waiting place is taken";
  gone = true;
  EXPECT_TRUE(within(1s, [&] { return service.rendersWaiting() == 0; }))
      << "the place was not given up";
  b.join();
  ASSERT_TRUE(leaving.problem);
  EXPECT_EQ(leaving.problem->status, kCancelledStatus);
  std::thread c([&] { next = service.render({{"format", "svg"}, {"yaw", "4"}}, stays); });
  ASSERT_TRUE(within(5s, [&] { return service.rendersWaiting() == 1; }));
  renderer.release();
  a.join();
  c.join();
  EXPECT_FALSE(first.problem);
  ASSERT_FALSE(next.problem) << next.problem->message;
  EXPECT_EQ(*next.bytes, "drawn");
}

}  // namespace
}  // namespace tarvolk
