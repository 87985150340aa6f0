/*
 * Forwards open, write, close and rename to the system but makes one chosen call fail. The fault
 * and the counters sit in one global record, which the plain function pointers share. A test calls
 * resetFileFaults(), hands faultyFileCalls() to a writer, then reads the outcome through
 * fileFaults().
 */
#include "support/faulty_file_calls.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tarvolk::test_support {

namespace {

FileFaults gFaults;

// Counts the call even when no fault is set. The counter passes failAt once, so a single call is
// hit: with failing write and failAt 3, writes 1, 2 and 4 go through.
bool failsNow(FileCall call, std::atomic<int>& counter) {
  const int n = ++counter;
  if (gFaults.failAt == 0 || gFaults.failing != call || n != gFaults.failAt) return false;
  gFaults.faulted = true;
  return true;
}

int faultyOpen(const char* path, int flags, mode_t mode) {
  if (failsNow(FileCall::open, gFaults.opens)) {
    errno = gFaults.error;
    return -1;
  }
  return ::open(path, flags, mode);
}

ssize_t faultyWrite(int fd, const void* data, std::size_t size) {
  if (failsNow(FileCall::write, gFaults.writes)) {
    // 101 bytes become 50; half of a single byte would be 0, so that write fails with the error
    // instead.
    if (gFaults.shortWrite && size > 1) return ::write(fd, data, size / 2);
    errno = gFaults.error;
    return -1;
  }
  return ::write(fd, data, size);
}

int faultyClose(int fd) {
  const int result = ::close(fd);  // the descriptor is gone even when close reports failure
  if (failsNow(FileCall::close, gFaults.closes)) {
    errno = gFaults.error;
    return -1;
  }
  return result;
}

int faultyRename(const char* from, const char* to) {
  if (failsNow(FileCall::rename, gFaults.renames)) {
    errno = gFaults.error;
    return -1;
  }
  return ::rename(from, to);
}

}  // namespace

const char* nameOf(FileCall call) {
  switch (call) {
    case FileCall::open:
      return "open";
    case FileCall::write:
      return "write";
    case FileCall::close:
      return "close";
    case FileCall::rename:
      return "rename";
  }
  return "?";
}

FileFaults& fileFaults() {
  return gFaults;
}

// Clears shortWrite too, so a test sets it after this call. The first four fields are not atomic:
// no faulty call may be running meanwhile.
void resetFileFaults(FileCall failing, int failAt, int error) {
  gFaults.failing = failing;
  gFaults.failAt = failAt;
  gFaults.error = error;
  gFaults.shortWrite = false;
  gFaults.opens = 0;
  gFaults.writes = 0;
  gFaults.closes = 0;
  gFaults.renames = 0;
  gFaults.faulted = false;
}

FileCalls faultyFileCalls() {
  return FileCalls{faultyOpen, faultyWrite, faultyClose, ::unlink, faultyRename};
}

}  // namespace tarvolk::test_support
