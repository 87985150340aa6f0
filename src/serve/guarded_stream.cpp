/*
 * Runs a client connection as a loop: wait for a request's first byte, let the HTTP library read
 * and answer it through GuardedStream, then go on or close. A read or write first tries the socket
 * without blocking, and only when that has to wait does it poll, for the silence timeout or what
 * is left of the deadline, whichever is shorter. awaitRequest sets the request's deadline and the
 * first write the answer's. A thread-local flag lets code that runs within a request end the
 * connection after its answer.
 */
#include "serve/guarded_stream.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarvolk {

namespace {

// Only a signal (EINTR) restarts the poll; a timeout and a failure both give false. True can also
// mean a hang-up or an error, which poll reports unasked, so the caller learns the outcome from
// its next recv or send.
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
  ip = text;
}

// Closes a connection so that the peer still gets the answer: the kernel would reset a
// connection closed with unread bytes, and the peer could lose the answer's end. What the
// peer still sends is read and dropped, for a moment and up to a bound.
void closeGently(int sock) {
  constexpr int kDrainMilliseconds = 100;
  constexpr std::size_t kDrainBytes = 1 << 20;
  ::shutdown(sock, SHUT_WR);
  char scratch[4096];
  std::size_t drained = 0;
  pollfd p{sock, POLLIN, 0};
  while (drained < kDrainBytes) {
    if (::poll(&p, 1, kDrainMilliseconds) <= 0) break;
    const ssize_t n = ::recv(sock, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  ::close(sock);
}

// Set while a request is answered with a refusal: its connection ends after the answer.
thread_local bool tCloseAfterAnswer = false;

class GuardedServer final : public httplib::Server {
 public:
  explicit GuardedServer(const ServeLimits& limits) : limits_(limits) {}

 private:
  bool process_and_close_socket(socket_t sock) override {
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    GuardedStream stream(sock, limits_);
    bool ok = true;
    // With a limit of 3, left runs 3, 2, 1, and at 1 the library is told that this answer is the
    // connection's last.
    for (int left = limits_.requestsPerConnection; left > 0; --left) {
      if (!stream.awaitRequest([this] { return is_running(); })) break;
      bool closed = false;
      // Cleared for each request, as the flag belongs to the thread and would otherwise carry over
      // from an earlier request or connection.
      tCloseAfterAnswer = false;
      ok = process_request(stream, left == 1 || !is_running(), closed, [&](httplib::Request& req) {
        stream.get_remote_ip_and_port(req.remote_addr, req.remote_port);
        stream.get_local_ip_and_port(req.local_addr, req.local_port);
      });
      if (!ok || closed || tCloseAfterAnswer) break;
    }
    closeGently(sock);
    return ok;
  }

  ServeLimits limits_;
};

}  // namespace

std::unique_ptr<httplib::Server> guardedServer(const ServeLimits& limits) {
  return std::make_unique<GuardedServer>(limits);
}

void closeConnectionAfterAnswer() {
  tCloseAfterAnswer = true;
}

GuardedStream::GuardedStream(int sock, const ServeLimits& limits) : sock_(sock), limits_(limits) {
  requestDeadline_ = Clock::now() + limits_.requestTimeout;
  answerDeadline_ = requestDeadline_;
}

// With 300 ms left and a cap of 5000 the result is 300; with 8000 left it is 5000. Less than a
// whole millisecond left counts as passed.
std::chrono::milliseconds GuardedStream::timeLeft(Clock::time_point deadline,
                                                  std::chrono::milliseconds cap) {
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
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    // Nothing there yet (EAGAIN) is the one failure that leaves closed false, so that the caller
    // may wait and try again.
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
  // The socket is read only once the buffer is used up, so bytes of a following request that
  // arrived with this one stay for it.
  if (begin_ == end_) {
    bool closed = false;
    if (!tryFillBuffer(closed)) {
      if (closed) return 0;
      const std::chrono::milliseconds wait = timeLeft(requestDeadline_, limits_.readTimeout);
      if (wait.count() == 0 || !waitReadable(wait)) return -1;
      if (!fillBuffer()) return 0;
    }
  }
  // The inner min keeps the unsigned subtraction from wrapping. With a limit of 1000 and 990 bytes
  // read, room is 10: a read of 64 gets at most 10 bytes, and the one after it fails.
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
  // The answer's time starts with its first write; awaitRequest clears answering_, so the next
  // answer on the connection gets a time of its own.
  if (!answering_) startAnswer();
  for (;;) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE,
    // which by default ends the process.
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
