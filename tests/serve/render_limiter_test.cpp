// The render limiter: slots first, then waiting places in the order of arrival, then an
// empty slot at once.
#include "serve/render_limiter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvolk {
namespace {

using namespace std::chrono_literals;

// Polls up to 500 times with 2 ms between, so it gives up after about a second at the earliest and
// returns as soon as the condition holds.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

TEST(RenderLimiterTest, SlotsThenWaitingPlacesThenRefusal) {
  RenderLimiter limiter(2, 2);
  auto a = limiter.enter();
  auto b = limiter.enter();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(limiter.running(), 2);
  std::mutex order;
  std::vector<int> entered;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&, i] {
      const auto slot = limiter.enter();
      ASSERT_TRUE(slot) << "waiter " << i;
      std::lock_guard lock(order);
      entered.push_back(i);
    });
    // The next waiter starts once this one is counted as waiting, which fixes the order of arrival
    // as 0, 1.
    ASSERT_TRUE(eventually([&] { return limiter.waiting() == i + 1; })) << "waiter " << i;
  }
  const auto turnedAway = limiter.enter();
  EXPECT_FALSE(turnedAway) << "every slot and waiting place is taken";
  { auto release = std::move(a); }
  { auto release = std::move(b); }
  // The moves above end the life of both slots in their inner blocks. That lets the waiters in, so
  // the joins can finish.
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(entered, (std::vector<int>{0, 1})) << "waiters enter in their order";
  EXPECT_EQ(limiter.running(), 0);
  EXPECT_EQ(limiter.waiting(), 0);
}

TEST(RenderLimiterTest, NoMoreThanTheSlotsRunUnderContention) {
  RenderLimiter limiter(3, 100);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        const auto slot = limiter.enter();
        if (!slot) {
          ++refused;
          continue;
        }
        const int now = ++inside;
        int seen = most.load();
        // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
        // now is stored or another thread has stored at least as much.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        // Counted down before the slot is released at the end of the iteration, so inside does not
        // exceed the slots held.
        --inside;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_LE(most.load(), 3);
  EXPECT_EQ(refused.load(), 0) << "16 threads fit into 3 slots and 100 waiting places";
}

}  // namespace
}  // namespace tarvolk
