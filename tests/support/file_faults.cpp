/*
 * Stands in for the file writers' system calls: each function records its call in gFileFaults,
 * checks it against what a test has set there, and then returns the chosen failure or goes on to
 * the real call. Writes and closes receive only a descriptor, so the open keeps its path in
 * openFiles for them to find the file's name. faultyFileCalls() puts the functions into a copy of
 * the POSIX table. Counters run on until the record is replaced, so a test sets a fresh one before
 * its run.
 */
#include "support/file_faults.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <thread>

namespace tarvolk::test_support {

FileFaults gFileFaults;

// Matches at position 0 only: for TEST05.DAT, .TEST05.DAT.tmp-7 matches and out/.TEST05.DAT.tmp-7
// does not.
bool isTemporaryFileOf(const std::string& path, const std::string& name) {
  const std::string start = "." + name + ".tmp-";
  return path.rfind(start, 0) == 0;
}

namespace {

std::mutex gRecordMutex;  // every call's update of gFileFaults

bool isListed(const std::vector<std::string>& names, const std::string& path) {
  for (const std::string& name : names) {
    if (isTemporaryFileOf(path, name)) return true;
  }
  return false;
}

int faultyOpen(const char* path, int flags, mode_t mode) {
  const std::lock_guard lock(gRecordMutex);
  FileFaults& f = gFileFaults;
  ++f.opens;
  f.tried.push_back(path);
  if (f.opens == f.raiseAtOpen) std::raise(f.raiseSignal);
  if (f.opens == f.failOpenAt) {
    f.fault(path);
    errno = f.openError;
    return -1;
  }
  // With existingOpens at 2, opens 1 and 2 find the name taken and open 3 reaches the real call;
  // faulted stays false, since a writer can go on with another name.
  if (f.opens <= f.existingOpens) {
    errno = EEXIST;
    return -1;
  }
  const int fd = ::open(path, flags, mode);
  if (fd >= 0) {
    f.openFiles[fd] = path;
    f.created.push_back(path);
  }
  return fd;
}

ssize_t faultyWrite(int fd, const void* data, std::size_t size) {
  int delay = 0;
  {
    const std::lock_guard lock(gRecordMutex);
    const FileFaults& f = gFileFaults;
    const auto file = f.openFiles.find(fd);
    if (!f.slowWritesOf.empty() && file != f.openFiles.end() &&
        isTemporaryFileOf(file->second, f.slowWritesOf)) {
      delay = f.slowWriteMilliseconds;
    }
  }
  // Waits between the two locked blocks, so other threads' calls go on meanwhile and this write
  // gets its number only after the wait.
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  const std::lock_guard lock(gRecordMutex);
  FileFaults& f = gFileFaults;
  ++f.writes;
  if (f.writes == f.failWriteAt || isListed(f.failWritesOf, f.openFiles[fd])) {
    f.fault(f.openFiles[fd]);
    if (f.failWriteWithNothing) return 0;
    errno = f.writeError;
    return -1;
  }
  // A repeated write is counted too: write 1 is interrupted and its repeat, as write 2, goes
  // through.
  if (f.interruptOddWrites && f.writes % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  const std::size_t n = f.maxChunk != 0 && size > f.maxChunk ? f.maxChunk : size;
  const ssize_t written = ::write(fd, data, n);
  if (f.writes == f.raiseAtWrite) std::raise(f.raiseSignal);
  return written;
}

int faultyClose(int fd) {
  const std::lock_guard lock(gRecordMutex);
  FileFaults& f = gFileFaults;
  const std::string name = f.openFiles[fd];
  f.openFiles.erase(fd);
  const int result = ::close(fd);  // the descriptor is gone even when close reports failure
  if (++f.closes == f.failCloseAt) {
    f.fault(name);
    errno = f.closeError;
    return -1;
  }
  return result;
}

int faultyUnlink(const char* path) {
  const std::lock_guard lock(gRecordMutex);
  FileFaults& f = gFileFaults;
  f.unlinked.push_back(path);
  if (std::ssize(f.unlinked) == f.signalProcessAtUnlink) {
    ::kill(::getpid(), f.raiseSignal);
    // A signal handled on this thread cuts a usleep short, so many short sleeps keep the wait near
    // a second.
    for (int i = 0; i < 1000; ++i) ::usleep(1000);
  }
  return ::unlink(path);
}

int faultyRename(const char* from, const char* to) {
  const std::lock_guard lock(gRecordMutex);
  FileFaults& f = gFileFaults;
  if (++f.renames == f.failRenameAt) {
    f.fault(to);
    errno = f.renameError;
    return -1;
  }
  if (!f.intruderAt.empty() && f.intruderAt == to) {
    // O_EXCL makes the file only where the name is free; a file already there keeps its content.
    const int fd = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      const ssize_t written = ::write(fd, f.intruderContent.data(), f.intruderContent.size());
      static_cast<void>(written);
      ::close(fd);
    }
  }
  const int result = f.renameCall(from, to);
  if (result == 0) f.renamed.emplace_back(from, to);
  return result;
}

// Where the record keeps the fault of each kind of call, in FileCall's order.
struct CallFault {
  FileCall call;
  const char* name;
  int FileFaults::*failAt;
  int FileFaults::*error;
};
constexpr CallFault kCallFaults[] = {
    {FileCall::open, "open", &FileFaults::failOpenAt, &FileFaults::openError},
    {FileCall::write, "write", &FileFaults::failWriteAt, &FileFaults::writeError},
    {FileCall::close, "close", &FileFaults::failCloseAt, &FileFaults::closeError},
    {FileCall::rename, "rename", &FileFaults::failRenameAt, &FileFaults::renameError},
};
// nameOf() and failAt() index the table by the enum's value, so an entry out of place would set
// another call's fields.
static_assert([] {
  for (int i = 0; i < static_cast<int>(std::size(kCallFaults)); ++i) {
    if (static_cast<int>(kCallFaults[i].call) != i) return false;
  }
  return true;
}());

}  // namespace

const char* nameOf(FileCall call) {
  return kCallFaults[static_cast<int>(call)].name;
}

// Leaves the other kinds' fields alone, so faults of several kinds can be set together:
// failAt(FileCall::write, 3, EIO) sets failWriteAt to 3 and writeError to EIO.
void FileFaults::failAt(FileCall call, int at, int error) {
  const CallFault& fields = kCallFaults[static_cast<int>(call)];
  this->*fields.failAt = at;
  this->*fields.error = error;
}

const FileCalls& faultyFileCalls() {
  // Going back into a file is never made to fail: those are the real calls.
  static const FileCalls kFaultyCalls = [] {
    FileCalls calls = posixFileCalls();
    calls.open = faultyOpen;
    calls.write = faultyWrite;
    calls.close = faultyClose;
    calls.unlink = faultyUnlink;
    calls.rename = faultyRename;
    // Files with a name only, so that every file passes through the calls above.
    calls.openUnnamed = nullptr;
    calls.linkUnnamed = nullptr;
    return calls;
  }();
  return kFaultyCalls;
}

}  // namespace tarvolk::test_support
