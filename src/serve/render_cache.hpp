// The renders answered lately, kept for the next request of the same settings: moving a
// slider back and forth, several people looking at one look, a download of what was just
// previewed. A render that is under way is not started twice: a second request for it
// waits for the first one's answer. Bounded by the bytes it holds; the least recently used
// answers go first.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "serve/renderer.hpp"

namespace tarvolk {

class RenderCache {
 public:
  // Answers larger than maxBytes / 8 are made but not kept, so one of them cannot push out
  // everything else. maxBytes 0 keeps nothing.
  explicit RenderCache(std::size_t maxBytes);

  struct Answer {
    std::shared_ptr<const std::string> bytes;  // set when the render succeeded
    std::optional<RequestProblem> problem;     // set when it did not
    bool fromCache = false;                    // made by an earlier request (or one under way)
  };

  // The answer for key: the kept one, the one of a render of the same key under way, or
  // the one `make` renders now on this thread. A failed render is not kept. make may
  // throw; the requests waiting for it then get a 500 problem, and the exception goes on.
  // A render given up (kCancelledStatus) is not an answer for the others waiting for it:
  // the first of them renders it again. Once *cancelled turns true, a request waiting for
  // another's render stops waiting (within kCancelPoll) and gets kCancelledStatus.
  static constexpr std::chrono::milliseconds kCancelPoll{10};
  Answer get(const std::string& key, const std::function<Rendered()>& make,
             const std::atomic<bool>* cancelled = nullptr);

  // For checks: the bytes held and the answers kept.
  std::size_t bytesHeld() const;
  std::size_t answersKept() const;

 private:
  struct Entry;
  // The kept or coming answer for key, waited for; nullopt when there is none (entry is
  // then this request's own, to make).
  std::optional<Answer> awaitOther(const std::string& key, std::shared_ptr<Entry>& entry,
                                   const std::atomic<bool>* cancelled);
  void keep(const std::string& key, const std::shared_ptr<Entry>& entry);

  const std::size_t maxBytes_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::unordered_map<std::string, std::shared_ptr<Entry>> entries_;
  std::list<std::string> recent_;  // kept keys, the most recently used first
  std::size_t bytes_ = 0;
};

}  // namespace tarvolk
