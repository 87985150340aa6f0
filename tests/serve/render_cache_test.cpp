// The render cache: an answer is made once per key, also when many ask for it at once;
// the least recently used answers go when the bytes are full; failures and very large
// answers are not kept.
#include "serve/render_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tarvolk {
namespace {

// Makes a successful answer, with its problem left empty. The size alone decides what the answer
// weighs against a cache's byte limit.
Rendered bytesOf(std::size_t size, char fill) {
  return {std::string(size, fill), std::nullopt};
}

TEST(RenderCacheTest, AnAnswerIsMadeOnceAndThenKept) {
  RenderCache cache(1000);
  int made = 0;
  const auto make = [&] {
    ++made;
    return bytesOf(10, 'a');
  };
  const auto first = cache.get("k", make);
  const auto second = cache.get("k", make);
  EXPECT_EQ(made, 1);
  EXPECT_FALSE(first.fromCache);
  EXPECT_TRUE(second.fromCache);
  ASSERT_TRUE(second.bytes);
  EXPECT_EQ(*second.bytes, std::string(10, 'a'));
  EXPECT_EQ(cache.bytesHeld(), 10u);
}

TEST(RenderCacheTest, ManyAskingAtOnceWaitForOneRender) {
  // An eighth of this limit is 131072 bytes, so the 100-byte answer is well within what is kept.
  RenderCache cache(1 << 20);
  std::atomic<int> made{0};
  std::vector<std::thread> askers;
  std::vector<std::string> answers(16);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    askers.emplace_back([&, i] {
      const auto answer = cache.get("same", [&] {
        ++made;
        // The sleep keeps the render running while the other askers arrive. Without it, late
        // threads would find a finished answer and the waiting would go untested.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return bytesOf(100, 'z');
      });
      // Each thread writes its own element, so no lock is needed. A missing answer becomes an
      // empty string and fails the comparison after the joins.
      answers[i] = answer.bytes ? *answer.bytes : "";
    });
  }
  for (std::thread& t : askers) t.join();
  EXPECT_EQ(made.load(), 1);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i], std::string(100, 'z')) << "asker " << i;
  }
}

// Two clients ask for one render; the one whose render it is leaves. The other does not take
// the render given up for an answer: it makes it itself. A waiting client that leaves stops
// waiting with kCancelledStatus while the render goes on for the others.
TEST(RenderCacheTest, ARenderGivenUpIsMadeAgainForTheOneStillWaiting) {
  using namespace std::chrono_literals;
  RenderCache cache(1 << 20);
  std::atomic<bool> makerGone{false};
  std::atomic<int> made{0};
  RenderCache::Answer left;
  std::thread maker([&] {
    left = cache.get(
        "k",
        [&] {
          ++made;
          while (!makerGone) std::this_thread::sleep_for(1ms);
          return cancelledRender();
        },
        &makerGone);
  });
  while (made == 0) std::this_thread::sleep_for(1ms);
  std::atomic<bool> waiterGone{false};
  RenderCache::Answer waiterLeft;
  std::thread leavingWaiter([&] {
    waiterLeft = cache.get(
        "k", [&] { return bytesOf(7, 'w'); }, &waiterGone);
  });
  const std::atomic<bool> stays{false};
  RenderCache::Answer stayed;
  std::thread waiter([&] {
    stayed = cache.get(
        "k",
        [&] {
          ++made;
          return bytesOf(5, 's');
        },
        &stays);
  });
  std::this_thread::sleep_for(50ms);  // both wait for the maker's render
  waiterGone = true;
  leavingWaiter.join();
  ASSERT_TRUE(waiterLeft.problem);
  EXPECT_EQ(waiterLeft.problem->status, kCancelledStatus) << "a waiter that left";
  EXPECT_EQ(made.load(), 1) << "the render goes on while one still waits";
  makerGone = true;
  maker.join();
  waiter.join();
  ASSERT_TRUE(left.problem);
  EXPECT_EQ(left.problem->status, kCancelledStatus);
  ASSERT_FALSE(stayed.problem) << stayed.problem->message;
  EXPECT_EQ(*stayed.bytes, std::string(5, 's'));
  EXPECT_FALSE(stayed.fromCache);
  EXPECT_EQ(made.load(), 2);
  EXPECT_EQ(cache.bytesHeld(), 5u) << "the render given up is not kept";
}

TEST(RenderCacheTest, TheLeastRecentlyUsedGoFirst) {
  RenderCache cache(800);  // answers of up to 100 bytes are kept
  int made = 0;
  const auto maker = [&](char fill) {
    // The fill is copied because this lambda outlives the call that made it; the counter is shared
    // by reference.
    return [&made, fill] {
      ++made;
      return bytesOf(100, fill);
    };
  };
  // Eight answers of 100 bytes fill the 800 exactly, with a the oldest and h the newest.
  for (const char key : std::string("abcdefgh")) cache.get(std::string(1, key), maker(key));
  EXPECT_EQ(cache.bytesHeld(), 800u);
  cache.get("a", maker('a'));  // a is now the most recently used
  cache.get("i", maker('i'));  // b goes
  EXPECT_EQ(cache.answersKept(), 8u);
  made = 0;
  cache.get("a", maker('a'));
  cache.get("c", maker('c'));
  EXPECT_EQ(made, 0) << "a and c are kept";
  // Asked for last: making b anew pushes out another answer, which could have been a or c.
  cache.get("b", maker('b'));
  EXPECT_EQ(made, 1) << "b was dropped";
  EXPECT_LE(cache.bytesHeld(), 800u);
}

TEST(RenderCacheTest, FailuresAndLargeAnswersAreNotKept) {
  RenderCache cache(800);
  int made = 0;
  const auto failing = [&] {
    ++made;
    return Rendered{"", RequestProblem{503, "", "busy"}};
  };
  EXPECT_EQ(cache.get("f", failing).problem->status, 503);
  EXPECT_EQ(cache.get("f", failing).problem->status, 503);
  EXPECT_EQ(made, 2) << "a failure is tried again";
  const auto large = [&] {
    ++made;
    // The limit of 800 keeps answers up to 800 / 8 = 100 bytes, so 101 is the smallest size that
    // is refused.
    return bytesOf(101, 'L');
  };
  EXPECT_EQ(cache.get("L", large).bytes->size(), 101u);
  EXPECT_EQ(cache.get("L", large).bytes->size(), 101u);
  EXPECT_EQ(made, 4) << "an answer above an eighth of the bytes is made each time";
  EXPECT_EQ(cache.bytesHeld(), 0u);
  RenderCache none(0);
  none.get("x", large);
  EXPECT_EQ(none.answersKept(), 0u);
}

TEST(RenderCacheTest, AThrowingRenderLeavesNothingBehind) {
  RenderCache cache(1000);
  // The return type is spelled out because a body that only throws would be deduced as void.
  EXPECT_THROW(cache.get("t", []() -> Rendered { throw std::runtime_error("no"); }),
               std::runtime_error);
  // The same key again: an unfinished entry left by the throw would show here as a wait or a
  // missing answer.
  const auto answer = cache.get("t", [] { return bytesOf(5, 'o'); });
  ASSERT_TRUE(answer.bytes);
  EXPECT_FALSE(answer.fromCache);
}

}  // namespace
}  // namespace tarvolk
