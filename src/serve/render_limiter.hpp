// The number of renders that run at the same time. A render takes a slot for as long as it
// runs; when all slots are taken it waits in one of a bounded number of places, and when
// those are taken too it is turned away at once, so that a crowd of clients gets quick
// refusals instead of a queue that grows without end.
#pragma once

#include <condition_variable>
#include <mutex>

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

  // A slot at once when one is free; otherwise waits for one in a free waiting place, in
  // the order of arrival; an empty slot when every waiting place is taken.
  Slot enter();

  // For checks: the slots taken and the renders waiting now.
  int running() const;
  int waiting() const;

 private:
  void leave();

  const int slots_;
  const int waitingPlaces_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  int running_ = 0;
  int waiting_ = 0;
  // Tickets keep the waiting renders in the order they came.
  unsigned long nextTicket_ = 0;
  unsigned long servedTicket_ = 0;
};

}  // namespace tarvolk
