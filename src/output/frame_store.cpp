#include "output/frame_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>

namespace tarvolk {

namespace {

int openFile(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
ssize_t writeFile(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}
int closeFile(int fd) {
  return ::close(fd);
}
int unlinkFile(const char* path) {
  return ::unlink(path);
}
int renameFile(const char* from, const char* to) {
  return std::rename(from, to);
}

constexpr FileCalls kPosixFileCalls = {openFile, writeFile, closeFile, unlinkFile, renameFile};

// The file a store is writing, for the signal handler. The name is copied in before the
// flag is raised and the flag is lowered before the name changes again, so the handler
// never sees a name being copied.
constexpr std::size_t kMaxPendingName = 256;
char gPendingName[kMaxPendingName];
volatile std::sig_atomic_t gHasPending = 0;

void markPending(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length >= kMaxPendingName) return;  // only frame names are written; they are short
  std::memcpy(gPendingName, name, length + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the name is complete before the flag
  gHasPending = 1;
}

void clearPending() {
  gHasPending = 0;
}

// Only async-signal-safe calls: unlink, sigaction and raise.
extern "C" void removePendingAndRaise(int signal) {
  if (gHasPending) ::unlink(gPendingName);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void catchUnlessIgnored(int signal) {
  struct sigaction previous {};
  if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = removePendingAndRaise;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  sigaction(signal, &action, nullptr);
}

// Writes all of text, going on after short writes and interruptions. Returns 0 or the
// error number of the write that failed.
int writeAll(const FileCalls& calls, int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = calls.write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

const FileCalls& posixFileCalls() {
  return kPosixFileCalls;
}

void installInterruptCleanup() {
  catchUnlessIgnored(SIGINT);
  catchUnlessIgnored(SIGTERM);
  catchUnlessIgnored(SIGHUP);
  std::signal(SIGXFSZ, SIG_IGN);
}

std::optional<StoreFailure> DirectoryStore::store(const char* name, std::string_view text) {
  markPending(name);
  const int fd = calls_.open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    clearPending();
    return StoreFailure{"create", error};
  }
  int error = writeAll(calls_, fd, text);
  if (calls_.close(fd) != 0 && error == 0) error = errno;
  if (error != 0) calls_.unlink(name);  // leave no partial frame under the frame's name
  clearPending();
  if (error == 0) return std::nullopt;
  return StoreFailure{"write", error};
}

}  // namespace tarvolk
