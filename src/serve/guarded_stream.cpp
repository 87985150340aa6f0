/*
 * Moves a connection's bytes through a small read buffer and non-blocking socket calls, so that
 * waiting happens only in poll, with a timeout cut to a deadline. Reads draw on the buffer and
 * refill it once it is used up; writes go straight to the socket. awaitRequest renews the
 * request's byte count and deadline and clears the answering mark, so it has to run before each
 * request on a kept connection.
 */
#include "serve/guarded_stream.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarvolk {

namespace {

// An error or hang-up on the socket also counts as ready, because poll reports those unasked; the
// recv or send that follows then finds out which it was.
bool pollFor(int sock, short events, std::chrono::milliseconds wait) {
  pollfd p{sock, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
  }
}

void addressText(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    port = ntohs(a.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    port = ntohs(a.sin6_port);
  }
  // For any other address family the text is still all zeros, so ip becomes empty and port keeps
  // the caller's value.
  ip = text;
}

}  // namespace

GuardedStream::GuardedStream(int sock, const ServeLimits& limits) : sock_(sock), limits_(limits) {
  requestDeadline_ = Clock::now() + limits_.requestTimeout;
  answerDeadline_ = requestDeadline_;
}

std::chrono::milliseconds GuardedStream::timeLeft(Clock::time_point deadline,
                                                  std::chrono::milliseconds cap) {
  // The cast drops part milliseconds, so 0.6 ms left already counts as passed. The result is never
  // negative, which matters because poll takes a negative timeout as no limit.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return std::chrono::milliseconds{0};
  return std::min(left, cap);
}

void GuardedStream::startAnswer() {
  answering_ = true;
  answerDeadline_ = Clock::now() + limits_.answerTimeout;
}

bool GuardedStream::waitReadable(std::chrono::milliseconds wait) const {
  return pollFor(sock_, POLLIN, wait);
}

bool GuardedStream::fillBuffer() {
  bool closed = false;
  return tryFillBuffer(closed);
}

bool GuardedStream::tryFillBuffer(bool& closed) {
  closed = false;
  for (;;) {
    const ssize_t n = ::recv(sock_, buffer_, sizeof buffer_, MSG_DONTWAIT);
    if (n > 0) {
      // This overwrites the buffer from its start, so callers refill only when begin_ equals end_.
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    return false;
  }
}

bool GuardedStream::is_readable() const {
  if (begin_ < end_) return true;
  return waitReadable(timeLeft(requestDeadline_, limits_.readTimeout));
}

bool GuardedStream::is_writable() const {
  return pollFor(sock_, POLLOUT, timeLeft(answerDeadline_, limits_.writeTimeout));
}

ssize_t GuardedStream::read(char* ptr, size_t size) {
  if (begin_ == end_) {
    bool closed = false;
    if (!tryFillBuffer(closed)) {
      if (closed) return 0;
      const std::chrono::milliseconds wait = timeLeft(requestDeadline_, limits_.readTimeout);
      if (wait.count() == 0 || !waitReadable(wait)) return -1;
      if (!fillBuffer()) return 0;
    }
  }
  // The inner min keeps the unsigned subtraction from wrapping. With a limit of 10000 and 9000
  // bytes counted, room is 1000: a full buffer of 4096 yields 1000 bytes, and the next read fails.
  const std::size_t room =
      limits_.maxRequestBytes - std::min(requestBytes_, limits_.maxRequestBytes);
  if (room == 0) return -1;
  const std::size_t n = std::min({size, end_ - begin_, room});
  std::memcpy(ptr, buffer_ + begin_, n);
  begin_ += n;
  requestBytes_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t GuardedStream::write(const char* ptr, size_t size) {
  if (!answering_) startAnswer();
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE. A
    // partial send is returned as it is, leaving the rest to the caller.
    const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    const std::chrono::milliseconds wait = timeLeft(answerDeadline_, limits_.writeTimeout);
    if (wait.count() == 0 || !pollFor(sock_, POLLOUT, wait)) return -1;
  }
}

void GuardedStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    addressText(address, ip, port);
  }
}

void GuardedStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    addressText(address, ip, port);
  }
}

}  // namespace tarvolk
