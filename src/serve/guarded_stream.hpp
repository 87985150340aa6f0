// One client connection as the HTTP library reads and writes it, with the server's bounds
// kept in the reads and writes themselves: a request may hold so many bytes and must arrive
// within its time, an answer must be taken within its time, and a silent peer is given up
// after the read or write timeout. A read or write past a bound fails, and the library
// then ends the connection, so no client can hold a thread or memory for long.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "serve/serve_limits.hpp"

namespace tarvolk {

// The HTTP library's server with its connections read and written through GuardedStream,
// so that the bounds on a request's bytes and time hold in every read, each connection
// serving at most limits.requestsPerConnection requests. The one place that reaches past
// the library's public interface: it takes over the library's handling of one connection
// (process_and_close_socket, process_request), which offers no public way to bound a whole
// request's time and bytes.
std::unique_ptr<httplib::Server> guardedServer(const ServeLimits& limits);

// Ends the connection of the request answered on this thread once its answer is sent: what
// the peer still sends of a refused request (its body, the headers after a malformed line)
// must not be read as the next one.
void closeConnectionAfterAnswer();

class GuardedStream final : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  // The stream over the connected socket sock, which stays open: the caller closes it.
  GuardedStream(int sock, const ServeLimits& limits);

  // Waits until the next request's first byte is there: true then, false when the peer
  // closed the connection, stayed idle for the idle timeout, or stillWanted() turned false
  // (checked every few tenths of a second, so that a stopping server ends idle
  // connections soon). Starts that request's byte count and its time.
  template <class StillWanted>
  bool awaitRequest(StillWanted stillWanted);

  // Marks the start of the answer: from here on the answer timeout runs.
  void startAnswer();

  bool is_readable() const override;
  bool is_writable() const override;
  // Reads what has arrived, at most size bytes, waiting for it up to the read timeout and
  // the request's time. -1 past a bound (the request too long or too slow), 0 when the
  // peer closed the connection.
  ssize_t read(char* ptr, size_t size) override;
  // Writes at most size bytes, waiting for room up to the write timeout and the answer's
  // time; -1 past a bound or when the peer is gone.
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  bool waitReadable(std::chrono::milliseconds wait) const;
  // Reads what the socket holds into the buffer, waiting for nothing: fillBuffer after a
  // wait (false: closed or failed), tryFillBuffer at once (false: nothing there, or closed
  // when `closed` says so).
  bool fillBuffer();
  bool tryFillBuffer(bool& closed);
  // The time left of the deadline, at most cap; zero when it has passed.
  static std::chrono::milliseconds timeLeft(Clock::time_point deadline,
                                            std::chrono::milliseconds cap);

  int sock_;
  ServeLimits limits_;
  char buffer_[4096];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t requestBytes_ = 0;
  Clock::time_point requestDeadline_;
  Clock::time_point answerDeadline_;
  bool answering_ = false;
};

template <class StillWanted>
bool GuardedStream::awaitRequest(StillWanted stillWanted) {
  constexpr std::chrono::milliseconds kSlice{200};
  answering_ = false;
  const Clock::time_point idleEnd = Clock::now() + limits_.idleTimeout;
  while (begin_ == end_) {
    if (!stillWanted()) return false;
    const std::chrono::milliseconds left = timeLeft(idleEnd, kSlice);
    if (left.count() == 0) return false;
    if (waitReadable(left) && !fillBuffer()) return false;
  }
  requestBytes_ = 0;
  requestDeadline_ = Clock::now() + limits_.requestTimeout;
  return true;
}

}  // namespace tarvolk
