/*
 * Looks answers up by key and has a missing one rendered on the asking thread. A request either
 * waits on the entry it finds or puts in an unready one of its own, renders without holding the
 * lock, then publishes the result and wakes the waiters. The map holds renders under way as well
 * as kept answers, while the recency list and the byte count cover only the kept ones; one mutex
 * guards all three.
 */
#include "serve/render_cache.hpp"

namespace tarvolk {

struct RenderCache::Entry {
  bool ready = false;
  std::shared_ptr<const std::string> bytes;
  std::optional<RequestProblem> problem;
  std::list<std::string>::iterator place;  // in recent_, once kept
  // Turns false again on eviction, when place no longer points into recent_.
  bool kept = false;
};

RenderCache::RenderCache(std::size_t maxBytes) : maxBytes_(maxBytes) {}

std::optional<RenderCache::Answer> RenderCache::awaitOther(const std::string& key,
                                                           std::shared_ptr<Entry>& entry,
                                                           const std::atomic<bool>* cancelled) {
  const auto isCancelled = [&] { return cancelled != nullptr && cancelled->load(); };
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) break;
    const std::shared_ptr<Entry> other = found->second;
    // other shares ownership of the entry, so it can still be read after the wait even when its
    // maker has erased it from the map meanwhile.
    while (!other->ready && !isCancelled()) {
      if (cancelled == nullptr) {
        done_.wait(lock);
      } else {
        done_.wait_for(lock, kCancelPoll);
      }
    }
    if (!other->ready) {
      const Rendered gone = cancelledRender();
      return Answer{nullptr, gone.problem, true};
    }
    // The render was given up by its own client: whoever comes first makes it again.
    if (other->problem && other->problem->status == kCancelledStatus) continue;
    if (other->kept) recent_.splice(recent_.begin(), recent_, other->place);
    return Answer{other->bytes, other->problem, true};
  }
  entry = std::make_shared<Entry>();
  // Entered before the lock is released, so the next request for this key waits instead of
  // rendering too.
  entries_.emplace(key, entry);
  return std::nullopt;
}

RenderCache::Answer RenderCache::get(const std::string& key, const std::function<Rendered()>& make,
                                     const std::atomic<bool>* cancelled) {
  std::shared_ptr<Entry> entry;
  if (auto answer = awaitOther(key, entry, cancelled)) return std::move(*answer);
  Rendered rendered;
  try {
    rendered = make();
  } catch (...) {
    std::lock_guard lock(mutex_);
    entry->ready = true;
    entry->problem = RequestProblem{500, "", "the drawing failed"};
    entries_.erase(key);
    done_.notify_all();
    throw;
  }
  std::lock_guard lock(mutex_);
  entry->ready = true;
  if (rendered.problem) {
    entry->problem = rendered.problem;
    // Requests already waiting hold the entry and get this problem; a later one finds no key and
    // renders anew.
    entries_.erase(key);
  } else {
    entry->bytes = std::make_shared<const std::string>(std::move(rendered.bytes));
    keep(key, entry);
  }
  done_.notify_all();
  return {entry->bytes, entry->problem, false};
}

void RenderCache::keep(const std::string& key, const std::shared_ptr<Entry>& entry) {
  const std::size_t size = entry->bytes->size();
  // With maxBytes_ 800, an answer of 100 bytes is kept and one of 101 is not.
  if (size > maxBytes_ / 8) {
    entries_.erase(key);
    return;
  }
  while (bytes_ + size > maxBytes_ && !recent_.empty()) {
    const auto oldest = entries_.find(recent_.back());
    bytes_ -= oldest->second->bytes->size();
    // A waiter may wake after this eviction still holding the entry; the flag stops it from
    // splicing with a dead iterator.
    oldest->second->kept = false;
    entries_.erase(oldest);
    recent_.pop_back();
  }
  recent_.push_front(key);
  entry->place = recent_.begin();
  entry->kept = true;
  bytes_ += size;
}

std::size_t RenderCache::bytesHeld() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t RenderCache::answersKept() const {
  std::lock_guard lock(mutex_);
  return recent_.size();
}

}  // namespace tarvolk
