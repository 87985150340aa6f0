// The number of renders that run at the same time. A render takes a slot for as long as it
// runs; when all slots are taken it waits in one of a bounded number of places, and when
// those are taken too it is turned away at once, so that a crowd of clients gets quick
// refusals instead of a queue that grows without end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace tarvolk {

class RenderLimiter {
 public:
  // Preconditions: slots >= 1, waitingPlaces >= 0.
  RenderLimiter(int slots, int waitingPlaces);

  // A taken slot, given back when the object goes; empty (false) when the render was
  // turned away.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept : limiter_(other.limiter_) { other.limiter_ = nullptr; }
    Slot& operator=(Slot&&) = delete;
    Slot(const Slot&) = delete;
    ~Slot();
    explicit operator bool() const { return limiter_ != nullptr; }

   private:
    friend class RenderLimiter;
    explicit Slot(RenderLimiter* limiter) : limiter_(limiter) {}
    RenderLimiter* limiter_ = nullptr;
  };

  // How soon a waiting render sees that its client has gone.
  static constexpr std::chrono::milliseconds kCancelPoll{10};

  // A slot at once when one is free and no one waits; otherwise waits for one in a free
  // waiting place, behind everyone who came before: a slot given back goes straight to the
  // first waiter, so a newcomer cannot take it. An empty slot when every waiting place is
  // taken, or when *cancelled turns true while waiting (the place is given up within
  // kCancelPoll). A slot that came with cancelled already true is still a slot: the caller
  // sees cancelled and gives it back.
  Slot enter(const std::atomic<bool>* cancelled = nullptr);

  // For checks: the slots taken (those handed to a waiter that has not woken yet included)
  // and the renders waiting now.
  int running() const;
  int waiting() const;

 private:
  void leave();

  const int slots_;
  const int waitingPlaces_;
  mutable std::mutex mutex_;
  std::condition_variable handedOver_;
  int running_ = 0;
  // The waiting renders' tickets, the first to come first; a slot given back moves the
  // first of them to granted_, where its render finds it.
  std::deque<unsigned long> queue_;
  std::vector<unsigned long> granted_;
  unsigned long nextTicket_ = 0;
};

}  // namespace tarvolk
