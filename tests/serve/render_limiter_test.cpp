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

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

// The waiters' order is what the limiter decides: a slot given back while two wait goes to
// the first of them, and the second stays waiting until the next slot is free. (Recorded
// after both had entered, under a mutex of the test's own, their order would be the order
// in which their threads happened to reach that mutex.)
TEST(RenderLimiterTest, SlotsThenWaitingPlacesThenRefusal) {
  RenderLimiter limiter(2, 2);
  auto a = limiter.enter();
  auto b = limiter.enter();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(limiter.running(), 2);
  std::mutex order;
  std::vector<int> entered;
  std::atomic<bool> leave{false};
  std::vector<std::thread> waiters;
  const auto recorded = [&] {
    std::lock_guard lock(order);
    return entered;
  };
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&, i] {
      const auto slot = limiter.enter();
      EXPECT_TRUE(slot) << "waiter " << i;
      {
        std::lock_guard lock(order);
        entered.push_back(i);
      }
      // Holds the slot until the test has seen who got in.
      while (!leave) std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(eventually([&] { return limiter.waiting() == i + 1; })) << "waiter " << i;
  }
  const auto turnedAway = limiter.enter();
  EXPECT_FALSE(turnedAway) << "every slot and waiting place is taken";
  { auto release = std::move(a); }
  EXPECT_TRUE(eventually([&] { return recorded().size() == 1; })) << "no waiter took the slot";
  EXPECT_EQ(recorded(), std::vector<int>{0}) << "the first waiter enters first";
  EXPECT_EQ(limiter.waiting(), 1) << "the second waiter waits for the next slot";
  EXPECT_EQ(limiter.running(), 2);
  { auto release = std::move(b); }
  EXPECT_TRUE(eventually([&] { return recorded().size() == 2; })) << "the second waiter waits on";
  EXPECT_EQ(recorded(), (std::vector<int>{0, 1})) << "waiters enter in their order";
  leave = true;
  for (std::thread& t : waiters) t.join();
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
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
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
