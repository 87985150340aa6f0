// The render limiter: slots first, then waiting places in the order of arrival, then an
// empty slot at once.
#include "serve/render_limiter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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

// Renders that wait, each on a thread of its own, holding the slot they get until the test
// lets them go; the order they got their slots in is recorded by the limiter's hand-over.
class Waiters {
 public:
  explicit Waiters(RenderLimiter& limiter) : limiter_(limiter) {}
  ~Waiters() {
    for (auto& leave : leave_) *leave = true;
    for (std::thread& t : threads_) t.join();
  }

  // Queues waiter `name` behind those before it: returns once it waits.
  void queue(int name) {
    const int before = limiter_.waiting();
    leave_.push_back(std::make_unique<std::atomic<bool>>(false));
    std::atomic<bool>& leave = *leave_.back();
    threads_.emplace_back([this, name, &leave] {
      const auto slot = limiter_.enter();
      EXPECT_TRUE(slot) << "waiter " << name;
      {
        std::lock_guard lock(mutex_);
        entered_.push_back(name);
      }
      while (!leave) std::this_thread::sleep_for(1ms);
    });
    EXPECT_TRUE(eventually([&] { return limiter_.waiting() == before + 1; })) << name;
  }
  // Lets the waiter that entered as the i-th go (its slot is given back).
  void letGo(std::size_t i) { *leave_[indexOf(i)] = true; }
  std::vector<int> entered() {
    std::lock_guard lock(mutex_);
    return entered_;
  }

 private:
  std::size_t indexOf(std::size_t i) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(entered_.at(i));
  }
  RenderLimiter& limiter_;
  std::mutex mutex_;
  std::vector<int> entered_;  // names in the order of entering; a name is its queue() index
  std::vector<std::unique_ptr<std::atomic<bool>>> leave_;
  std::vector<std::thread> threads_;
};

// Waiters are served in the order they came, one per slot given back, and a newcomer goes
// behind them even when it arrives just as a slot is given back: the slot is the first
// waiter's at once (running stays full, the queue shrinks by one), so a render that asks
// right then cannot have it. Asked right after each of three slots is given back, on the
// thread that gave it back, before the waiter it went to can have woken.
TEST(RenderLimiterTest, WaitersEnterInArrivalOrderAndANewcomerGoesBehindThem) {
  constexpr int kSlots = 3;
  RenderLimiter limiter(kSlots, 8);
  std::vector<RenderLimiter::Slot> held;
  for (int i = 0; i < kSlots; ++i) {
    held.push_back(limiter.enter());
    ASSERT_TRUE(held.back());
  }
  Waiters waiters(limiter);
  constexpr int kWaiters = 5;
  for (int name = 0; name < kWaiters; ++name) waiters.queue(name);
  // Enters only if a slot is free at once: a newcomer that finds no one waiting.
  const std::atomic<bool> askOnce{true};
  for (int i = 0; i < kSlots; ++i) {
    { const RenderLimiter::Slot release = std::move(held[static_cast<std::size_t>(i)]); }
    EXPECT_EQ(limiter.running(), kSlots) << "slot " << i << " went straight to a waiter";
    EXPECT_EQ(limiter.waiting(), kWaiters - 1 - i);
    EXPECT_FALSE(limiter.enter(&askOnce)) << "a newcomer took slot " << i << " from a waiter";
    // The waiter records its entry before the next slot goes, so the record's order is the
    // limiter's, not that of threads woken together.
    ASSERT_TRUE(eventually([&] { return waiters.entered().size() == std::size_t(i) + 1; }));
  }
  waiters.queue(kWaiters);  // a newcomer, behind the two still waiting
  const std::vector<int> expected = {0, 1, 2, 3, 4, 5};
  for (std::size_t n = kSlots; n <= expected.size(); ++n) {
    ASSERT_TRUE(eventually([&] { return waiters.entered().size() >= n; }))
        << "no waiter took slot " << n;
    EXPECT_EQ(waiters.entered(), std::vector<int>(expected.begin(), expected.begin() + n))
        << "after " << n << " slots given back";
    EXPECT_EQ(limiter.waiting(), static_cast<int>(expected.size() - n));
    if (n < expected.size()) waiters.letGo(n - kSlots);
  }
}

// A waiter whose client has gone gives its place up (within the poll) and takes no slot:
// the next slot goes to the one behind it, and its place is free for another.
TEST(RenderLimiterTest, ACancelledWaiterGivesUpItsPlace) {
  RenderLimiter limiter(1, 2);
  auto held = limiter.enter();
  ASSERT_TRUE(held);
  std::atomic<bool> gone{false};
  std::atomic<int> cancelledGotSlot{-1};
  std::thread cancelled([&] { cancelledGotSlot = limiter.enter(&gone) ? 1 : 0; });
  ASSERT_TRUE(eventually([&] { return limiter.waiting() == 1; }));
  std::atomic<bool> secondIn{false};
  std::atomic<bool> secondLeave{false};
  std::thread second([&] {
    const auto slot = limiter.enter();
    EXPECT_TRUE(slot);
    secondIn = true;
    while (!secondLeave) std::this_thread::sleep_for(1ms);
  });
  ASSERT_TRUE(eventually([&] { return limiter.waiting() == 2; }));
  EXPECT_FALSE(limiter.enter()) << "both waiting places are taken";
  gone = true;
  cancelled.join();
  EXPECT_EQ(cancelledGotSlot.load(), 0) << "a cancelled waiter took a slot";
  EXPECT_EQ(limiter.waiting(), 1) << "its place was not given up";
  { auto release = std::move(held); }
  EXPECT_TRUE(eventually([&] { return secondIn.load(); })) << "the slot was lost";
  EXPECT_EQ(limiter.running(), 1);
  secondLeave = true;
  second.join();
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
