#include "serve/serve_limits.hpp"

#include <thread>

namespace tarvolk {

int rendersAtOnce(const ServeLimits& limits) {
  if (limits.maxRendersAtOnce > 0) return limits.maxRendersAtOnce;
  const unsigned threads = std::thread::hardware_concurrency();
  return threads > 0 ? static_cast<int>(threads) : 1;
}

int waitingRenders(const ServeLimits& limits) {
  if (limits.maxWaitingRenders >= 0) return limits.maxWaitingRenders;
  return 8 * rendersAtOnce(limits);
}

}  // namespace tarvolk
