/*
 * Runs the executable as a server in the background, with its output on pipes, and exchanges raw
 * HTTP bytes with it over loopback. The constructor waits for the first printed line and takes the
 * port from it. Callers then use rawExchange or dripExchange and end the server with stop, which
 * signals it and lets waitForEnd reap it and collect the rest of its output.
 */
#include "support/serve_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

namespace tarvolk::test_support {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Reads what fd holds into text, waiting up to `wait`; false at the end of the stream.
bool readSome(int fd, std::string& text, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  // No data in time counts as a stream still open, so callers can try again.
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  text.append(buffer, static_cast<std::size_t>(n));
  return true;
}

int connectLoopback(int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(sock);
    return -1;
  }
  return sock;
}

void readUntilClosed(int sock, RawAnswer& answer, Clock::time_point start,
                     std::chrono::milliseconds wait) {
  char buffer[65536];
  for (;;) {
    // The time allowed runs from start, which the callers take before connecting, so slow sending
    // shortens the time left for reading.
    const auto left = wait - since(start);
    if (left.count() <= 0) return;
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
    const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
    // A connection reset makes recv fail and counts as closed too; running out of time leaves
    // closedByPeer unset.
    if (n <= 0) {
      answer.closedByPeer = true;
      return;
    }
    answer.bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

ServeProcess::ServeProcess(const std::vector<std::string>& args, const std::string& workDir) {
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    ::close(out[0]);
    ::close(err[0]);
    if (::chdir(workDir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(TARVOLK_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(TARVOLK_EXE, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent has closed its write ends, without which reading would not come to an end after the
  // child is gone.
  outFd_ = out[0];
  errFd_ = err[0];
  const auto start = Clock::now();
  std::string text;
  // The wait lasts about 10 seconds at most; a child that ends early closes the pipe and breaks
  // the loop sooner.
  while (text.find('\n') == std::string::npos && since(start).count() < 10000) {
    if (!readSome(outFd_, text, std::chrono::milliseconds(100))) break;
  }
  const std::size_t end = text.find('\n');
  firstLine_ = text.substr(0, end);
  // One read can bring more than the first line; the surplus is kept ahead of what collect
  // appends.
  if (end != std::string::npos) out_ = text.substr(end + 1);
  std::smatch match;
  // An address ending in ":8080/" gives port 8080.
  static const std::regex kAddress(R"(http://[^ ]*:([0-9]+)/)");
  if (std::regex_search(firstLine_, match, kAddress)) port_ = std::atoi(match[1].str().c_str());
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) ::close(outFd_);
  if (errFd_ >= 0) ::close(errFd_);
}

void ServeProcess::collect() {
  bool outOpen = outFd_ >= 0;
  bool errOpen = errFd_ >= 0;
  // The streams take turns with short waits, so a silent one does not hold up the other for long.
  while (outOpen || errOpen) {
    if (outOpen) outOpen = readSome(outFd_, out_, std::chrono::milliseconds(20));
    if (errOpen) errOpen = readSome(errFd_, err_, std::chrono::milliseconds(20));
  }
}

bool ServeProcess::waitForEnd() {
  if (pid_ <= 0) return false;
  const auto start = Clock::now();
  int status = 0;
  // WNOHANG keeps a hanging server from hanging the test: after 20 seconds the answer is false and
  // pid_ stays set for the destructor to kill.
  while (since(start).count() < 20000) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      collect();
      // An end by a signal gives false, although the process is reaped and its output collected.
      if (!WIFEXITED(status)) return false;
      exitCode_ = WEXITSTATUS(status);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool ServeProcess::stop(int signal) {
  if (pid_ <= 0) return false;
  ::kill(pid_, signal);
  return waitForEnd();
}

long ServeProcess::peakResidentKiB() const {
  // The /proc entry is tied to a live child, so the peak has to be asked for before stop.
  if (pid_ <= 0) return -1;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The number starts after the six characters of "VmHWM:"; atol skips the blanks and stops at
    // the unit, so "VmHWM:  5120 kB" gives 5120.
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

int RawAnswer::status() const {
  if (bytes.rfind("HTTP/1.", 0) != 0 || bytes.size() < 12) return 0;
  // In "HTTP/1.1 404" the version takes eight characters and a blank follows, so the code starts
  // at index 9 and needs at least 12 bytes.
  return std::atoi(bytes.c_str() + 9);
}

std::string RawAnswer::body() const {
  const std::size_t end = bytes.find("\r\n\r\n");
  return end == std::string::npos ? "" : bytes.substr(end + 4);
}

RawAnswer rawExchange(int port, const std::string& request, std::chrono::milliseconds wait,
                      bool halfClose) {
  RawAnswer answer;
  const auto start = Clock::now();
  const int sock = connectLoopback(port);
  if (sock < 0) return answer;
  answer.connected = true;
  std::size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL makes sending to a closed connection an error instead of a SIGPIPE, which would
    // end the test runner.
    const ssize_t n = ::send(sock, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    // A failed send does not end the exchange, since the server may have answered before it
    // closed.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  // The server then sees the end of the request, while its answer can still come back.
  if (halfClose) ::shutdown(sock, SHUT_WR);
  readUntilClosed(sock, answer, start, wait);
  answer.elapsed = since(start);
  ::close(sock);
  return answer;
}

RawAnswer dripExchange(int port, const std::string& request, std::chrono::milliseconds gap,
                       std::chrono::milliseconds wait) {
  RawAnswer answer;
  const auto start = Clock::now();
  const int sock = connectLoopback(port);
  if (sock < 0) return answer;
  answer.connected = true;
  for (const char c : request) {
    if (::send(sock, &c, 1, MSG_NOSIGNAL) != 1) break;
    pollfd p{sock, POLLIN, 0};
    // The poll is also the pause between bytes: with a gap of 100 ms, 50 bytes take about 5
    // seconds.
    if (::poll(&p, 1, static_cast<int>(gap.count())) > 0) break;  // the server answered or closed
    if (since(start) > wait) break;
  }
  readUntilClosed(sock, answer, start, wait);
  answer.elapsed = since(start);
  ::close(sock);
  return answer;
}

}  // namespace tarvolk::test_support
