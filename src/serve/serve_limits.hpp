// The bounds the preview server keeps, whatever a client sends: how large one render may
// be, how many run at once, and how long a connection may take. One record, so that a test
// can start a server with small bounds and show each of them at work.
#pragma once

#include <chrono>
#include <cstddef>

namespace tarvolk {

struct ServeLimits {
  // One render: at most this many frames (--pictures) and pictures of at most this many
  // pixels a side (--size); more is refused with 422 before anything is drawn.
  int maxFrames = 1000;
  int maxImageSize = 2048;
  // The bytes one answer may hold; a render that would grow past it stops and is refused
  // with 413, so the memory of all renders together stays below
  // maxRendersAtOnce x maxAnswerBytes.
  std::size_t maxAnswerBytes = std::size_t{64} << 20;
  // The answers kept for the next request of the same settings, in bytes (RenderCache).
  std::size_t cacheBytes = std::size_t{64} << 20;
  // Renders computed at the same time (0: the hardware threads), and those that may wait
  // for one of them (-1: four times as many as run, and at least 64); a render beyond both
  // is answered at once with 503.
  int maxRendersAtOnce = 0;
  int maxWaitingRenders = -1;
  // Of the renders at once, those of the encoded formats (isEncoded): their encoders
  // hold far more memory than the drawing (libx264 about 900 MiB for pictures of 2,048
  // pixels, libvpx 590 MiB, libwebp 170 MiB; bench/README.md). An encoded render beyond
  // them waits for one of these slots in a waiting place of their own (as many as
  // waitingRenders), then for a render slot as any other render; beyond those places it
  // is answered with 503.
  int maxEncodedRendersAtOnce = 2;
  // Answers that take time (the renders) computed at the same time, each on a thread of
  // the server's own (0: the renders at once and waiting, and 32 more, so that a crowd of
  // renders meets the RenderService's 503 rather than this one); a render beyond them is
  // answered at once with 503. The page, the description and the checks are answered on
  // the server's polling thread and take none of them.
  int connectionThreads = 0;
  // Connections open at once, and of them from one address; a connection beyond either is
  // closed as it comes. On the loopback every client has the same address.
  int maxConnections = 1024;
  int maxConnectionsPerAddress = 512;
  // A connection is closed when it sends nothing and takes nothing for the longest of
  // readTimeout, writeTimeout and idleTimeout (the HTTP library has one bound for silence,
  // in whole seconds), has not sent its whole request within requestTimeout of its start
  // or of its previous answer (a client that sends a byte at a time), or has not taken its
  // whole answer within answerTimeout.
  std::chrono::milliseconds readTimeout{5000};
  std::chrono::milliseconds writeTimeout{5000};
  std::chrono::milliseconds requestTimeout{10000};
  std::chrono::milliseconds answerTimeout{60000};
  std::chrono::milliseconds idleTimeout{5000};
  // Requests one connection may send before it is closed.
  int requestsPerConnection = 1000;
  // One request's line and headers together may hold at most this many bytes (431; the
  // HTTP library's memory for a connection is this and room for the answer's headers, a
  // request beyond that it refuses itself). The request target is bounded to 8192 bytes
  // (414) and so is each header line (400): http_server.hpp. A GET carries no body.
  std::size_t maxRequestBytes = 32768;
};

// The renders computed at the same time when the limits leave it to the machine.
int rendersAtOnce(const ServeLimits& limits);
// The renders that may wait when the limits leave it to the machine.
int waitingRenders(const ServeLimits& limits);
// The renders of encoded formats at once: maxEncodedRendersAtOnce, at least 1 and at most
// the renders at once.
int encodedRendersAtOnce(const ServeLimits& limits);
// The threads for the answers that take time when the limits leave it to the machine.
int connectionThreads(const ServeLimits& limits);

}  // namespace tarvolk
