// The bounds the server derives from the machine: waiting places for a crowd on any
// machine, and connection threads enough to reach every render place and the 503 beyond.
#include "serve/serve_limits.hpp"

#include <gtest/gtest.h>

namespace tarvolk {
namespace {

TEST(ServeLimitsTest, WaitingPlacesAndConnectionsFollowTheRenders) {
  struct Case {
    int renders;  // maxRendersAtOnce
    int waiting;  // the waiting places that follow
    int connections;
    int encoded;  // the renders of encoded formats at once, of the built-in 2
  };
  // Two threads (a small CI machine), fifteen (this one's), forty (the most).
  const Case kCases[] = {
      {1, 64, 97, 1}, {2, 64, 98, 2}, {15, 64, 111, 2}, {16, 64, 112, 2}, {40, 160, 232, 2}};
  for (const Case& c : kCases) {
    ServeLimits limits;
    limits.maxRendersAtOnce = c.renders;
    EXPECT_EQ(rendersAtOnce(limits), c.renders) << c.renders;
    EXPECT_EQ(waitingRenders(limits), c.waiting) << c.renders;
    EXPECT_EQ(connectionThreads(limits), c.connections) << c.renders;
    EXPECT_EQ(encodedRendersAtOnce(limits), c.encoded) << c.renders << ": never more than run";
    // A render beyond the places is answered, not queued in the kernel: a connection is free.
    EXPECT_GT(connectionThreads(limits), rendersAtOnce(limits) + waitingRenders(limits))
        << c.renders;
  }
  ServeLimits given;
  given.maxRendersAtOnce = 3;
  given.maxWaitingRenders = 0;
  given.connectionThreads = 5;
  EXPECT_EQ(waitingRenders(given), 0) << "no waiting place at all";
  EXPECT_EQ(connectionThreads(given), 5);
  EXPECT_GE(rendersAtOnce(ServeLimits{}), 1) << "the hardware threads, or 1";
  given.maxEncodedRendersAtOnce = 0;
  EXPECT_EQ(encodedRendersAtOnce(given), 1) << "an encoded render can always run";
  given.maxEncodedRendersAtOnce = 7;
  EXPECT_EQ(encodedRendersAtOnce(given), 3) << "no more than the renders at once";
}

}  // namespace
}  // namespace tarvolk
