/*
 * Hands out a fixed number of slots in order of arrival. A render that finds none free queues a
 * ticket and sleeps; a slot given back moves the front ticket to the granted list, where its owner
 * finds it on waking. The counts and both lists change only under the mutex.
 */
#include "serve/render_limiter.hpp"

#include <algorithm>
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

RenderLimiter::Slot RenderLimiter::enter(const std::atomic<bool>* cancelled) {
  std::unique_lock lock(mutex_);
  // A newcomer may not pass those already waiting.
  if (running_ < slots_ && queue_.empty()) {
    ++running_;
    return Slot(this);
  }
  if (queue_.size() >= static_cast<std::size_t>(waitingPlaces_)) return Slot();
  const unsigned long ticket = nextTicket_++;
  queue_.push_back(ticket);
  const auto isGranted = [&] {
    return std::find(granted_.begin(), granted_.end(), ticket) != granted_.end();
  };
  const auto isCancelled = [&] { return cancelled != nullptr && cancelled->load(); };
  while (!isGranted() && !isCancelled()) {
    if (cancelled == nullptr) {
      handedOver_.wait(lock);
    } else {
      handedOver_.wait_for(lock, kCancelPoll);
    }
  }
  // Checked before giving up: a granted ticket has already left queue_ and owns a slot, which
  // would be lost if cancellation won here.
  if (isGranted()) {
    granted_.erase(std::find(granted_.begin(), granted_.end(), ticket));
    return Slot(this);
  }
  queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
  return Slot();
}

void RenderLimiter::leave() {
  {
    std::lock_guard lock(mutex_);
    assert(running_ > 0 && "a slot given back twice");
    // With 2 slots taken and tickets 5 and 6 waiting, 5 is granted and running_ stays 2; it falls
    // only when no one waits.
    if (queue_.empty()) {
      --running_;
      return;
    }
    // The slot stays taken: it is the first waiter's now.
    granted_.push_back(queue_.front());
    queue_.pop_front();
  }
  // Wakes every waiter, since they share one condition and a single wake-up could reach a ticket
  // that was not granted.
  handedOver_.notify_all();
}

int RenderLimiter::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

int RenderLimiter::waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(queue_.size());
}

}  // namespace tarvolk
