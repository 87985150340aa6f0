#include "serve/serve_limits.hpp"

#include <algorithm>

#include "run/frame_pipeline.hpp"

namespace tarvolk {

namespace {

// Enough waiting places for the clients of one busy page and a few more, on any machine.
constexpr int kLeastWaitingRenders = 64;
// Connections for the page, the descriptions and the checks, which take no render slot.
constexpr int kThreadsBesideRenders = 32;

}  // namespace

int rendersAtOnce(const ServeLimits& limits) {
  if (limits.maxRendersAtOnce > 0) return limits.maxRendersAtOnce;
  return hardwareThreads();
}

int waitingRenders(const ServeLimits& limits) {
  if (limits.maxWaitingRenders >= 0) return limits.maxWaitingRenders;
  return std::max(4 * rendersAtOnce(limits), kLeastWaitingRenders);
}

int encodedRendersAtOnce(const ServeLimits& limits) {
  return std::clamp(limits.maxEncodedRendersAtOnce, 1, rendersAtOnce(limits));
}

int connectionThreads(const ServeLimits& limits) {
  if (limits.connectionThreads > 0) return limits.connectionThreads;
  return rendersAtOnce(limits) + waitingRenders(limits) + kThreadsBesideRenders;
}

}  // namespace tarvolk
