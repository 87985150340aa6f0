#include "output/stream_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tarvolk {

namespace {

constexpr int kDeviceFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;

sigset_t pipeSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool isPipeSignalPending() {
  sigset_t pending;
  sigemptyset(&pending);
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

// One write with SIGPIPE blocked on this thread, and SIGINT, SIGTERM and SIGHUP not, so
// that a write a stalled reader keeps waiting still ends with the run. A write into a
// closed pipe raises SIGPIPE for the writing thread, also one that the reader's going away
// cuts short and that returns the bytes it took; when it was not pending before, it is
// taken back here, so the failure is the EPIPE of this write or the next one alone.
ssize_t writeWithoutPipeSignal(const FileCalls& calls, int fd, const char* data, std::size_t size) {
  const sigset_t pipeSet = pipeSignalSet();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
  sigset_t writing;
  pthread_sigmask(SIG_SETMASK, nullptr, &writing);
  writing = withInterruptSignalsAllowed(writing);
  pthread_sigmask(SIG_SETMASK, &writing, nullptr);
  const bool wasPending = isPipeSignalPending();
  const ssize_t n = calls.write(fd, data, size);
  const int error = errno;
  if (!wasPending && isPipeSignalPending()) {
    const timespec noWait{0, 0};
    sigtimedwait(&pipeSet, nullptr, &noWait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return n;
}

ssize_t pipeSafeWrite(int fd, const void* data, std::size_t size) {
  return writeWithoutPipeSignal(posixFileCalls(), fd, static_cast<const char*>(data), size);
}

// Writes all of bytes, going on after short writes and interruptions.
std::optional<StoreFailure> writeAll(const FileCalls& calls, int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = writeWithoutPipeSignal(calls, fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return StoreFailure{"write", n < 0 ? errno : EIO};
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

// A descriptor of a device or FIFO, or -1 with errno. A FIFO's open waits for a reader,
// which a signal that ends the run ends too.
int openDevice(const FileCalls& calls, const char* path) {
  const InterruptSignalsAllowed waiting;
  int fd;
  do {
    fd = calls.open(path, kDeviceFlags, 0);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A stream socket connected to the Unix-domain socket at path, or -1 with errno.
int connectSocket(const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::strcpy(address.sun_path, path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int result;
  const InterruptSignalsAllowed waiting;  // a listener with a full backlog keeps connect waiting
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return fd;
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

// Whether fd is a file that must not be written in place: a regular file or a directory
// now stands where the name led to something else.
bool isPlainFile(const FileCalls& calls, int fd) {
  struct stat info {};
  return calls.fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
}

}  // namespace

const FileCalls& pipeSafeFileCalls() {
  static const FileCalls calls = [] {
    FileCalls c = posixFileCalls();
    c.write = pipeSafeWrite;
    return c;
  }();
  return calls;
}

StreamFile::StreamFile(FileCalls calls, std::size_t capacity) : calls_(calls), capacity_(capacity) {
  assert(capacity > 0 && "a buffer needs room");
}

std::optional<StoreFailure> StreamFile::create(const OutputTarget& target) {
  assert(!isOpen() && "a stream file is already open");
  assert(target.kind != TargetKind::replaceFile && "a file to replace is no stream");
  failure_.reset();
  if (target.kind == TargetKind::standardOutput) {
    std::fflush(stdout);
    attach(STDOUT_FILENO);
    return std::nullopt;
  }
  const int fd = target.kind == TargetKind::socket ? connectSocket(target.path.c_str())
                                                   : openDevice(calls_, target.path.c_str());
  if (fd < 0) {
    failure_ = StoreFailure{"create", errno};
    return failure_;
  }
  if (target.kind == TargetKind::device && isPlainFile(calls_, fd)) {
    calls_.close(fd);
    failure_ = StoreFailure{"create", EEXIST};
    return failure_;
  }
  attach(fd);
  ownsFd_ = true;
  return std::nullopt;
}

void StreamFile::attach(int fd) {
  assert(!isOpen() && "a stream file is already open");
  assert(fd >= 0 && "no descriptor to write to");
  failure_.reset();
  fd_ = fd;
  ownsFd_ = false;
  buffer_.clear();
  buffer_.reserve(capacity_);
}

void StreamFile::append(std::string_view bytes) {
  if (failure_) return;
  assert(isOpen() && "append to a stream file that is not open");
  while (!bytes.empty() && !failure_) {
    const std::size_t n = std::min(bytes.size(), capacity_ - buffer_.size());
    buffer_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (buffer_.size() == capacity_) flush();
  }
}

void StreamFile::flush() {
  if (failure_ || buffer_.empty()) return;
  failure_ = writeAll(calls_, fd_, buffer_);
  buffer_.clear();
}

std::optional<StoreFailure> StreamFile::commit() {
  assert((isOpen() || failure_) && "commit of a stream file that was never opened");
  flush();
  if (ownsFd_ && calls_.close(fd_) != 0 && !failure_) failure_ = StoreFailure{"write", errno};
  reset();
  return failure_;
}

void StreamFile::discard() {
  if (!isOpen()) return;
  if (ownsFd_) calls_.close(fd_);
  reset();
}

void StreamFile::reset() {
  fd_ = -1;
  ownsFd_ = false;
  buffer_.clear();
}

}  // namespace tarvolk
