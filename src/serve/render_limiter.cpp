/*
 * Bounds how many callers run at once and how many more wait; beyond that, enter() returns an
 * empty slot without blocking. Waiters draw tickets and are admitted in that order, and a slot's
 * destructor gives it back.
 */
#include "serve/render_limiter.hpp"

#include <cassert>

namespace tarvolk {

RenderLimiter::RenderLimiter(int slots, int waitingPlaces)
    : slots_(slots), waitingPlaces_(waitingPlaces) {
  assert(slots >= 1 && "a limiter needs a slot");
  assert(waitingPlaces >= 0 && "a negative number of waiting places");
}

RenderLimiter::Slot::~Slot() {
  if (limiter_ != nullptr) limiter_->leave();
}

RenderLimiter::Slot RenderLimiter::enter() {
  std::unique_lock lock(mutex_);
  // A newcomer may not pass those already waiting.
  if (running_ < slots_ && waiting_ == 0) {
    ++running_;
    return Slot(this);
  }
  if (waiting_ >= waitingPlaces_) return Slot();
  ++waiting_;
  const unsigned long ticket = nextTicket_++;
  // With tickets 4 and 5 waiting and servedTicket_ at 4, ticket 5 sleeps on even if a slot is
  // free.
  freed_.wait(lock, [&] { return running_ < slots_ && servedTicket_ == ticket; });
  ++servedTicket_;
  --waiting_;
  ++running_;
  // The next in line may find a slot free as well.
  freed_.notify_all();
  return Slot(this);
}

void RenderLimiter::leave() {
  {
    std::lock_guard lock(mutex_);
    assert(running_ > 0 && "a slot given back twice");
    --running_;
  }
  // Waking only one could reach a waiter whose turn it is not, leaving the slot idle.
  freed_.notify_all();
}

int RenderLimiter::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

int RenderLimiter::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace tarvolk
