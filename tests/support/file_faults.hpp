// System calls for the file writers (AtomicFile, DirectoryStore, BufferedFile and the image
// sinks) that fail on request: the n-th call of a kind fails with a chosen error, writes can
// be cut short or interrupted, and a signal can be raised in the middle of a call. Every
// call is recorded; everything else goes to the real calls, so what a writer leaves in its
// directory is real. The calls are plain function pointers, so their state is one global
// record, reset by each test (gFileFaults = FileFaults{}).
//
// Threads: the calls may come from several threads at once (the frame pipeline's workers
// create and write the frame files); each call updates the record under one lock. The test
// reads the record only once the writers' threads have ended (after the run returns), so
// every call happens before the read.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "output/atomic_file.hpp"

namespace tarvolk::test_support {

// The calls that can be made to fail.
enum class FileCall { open, write, close, rename };

// "open", "write", "close" or "rename".
const char* nameOf(FileCall call);

struct FileFaults {
  // A call of a kind fails when its number (counted from 1) reaches the set one; 0: never.
  int failOpenAt = 0;
  int openError = EMFILE;
  int failWriteAt = 0;
  int writeError = ENOSPC;
  bool failWriteWithNothing = false;  // the failing write returns 0 instead of -1
  int failCloseAt = 0;
  int closeError = EIO;
  int failRenameAt = 0;
  int renameError = EXDEV;
  int existingOpens = 0;            // the first opens fail with EEXIST, as on a name taken
  std::size_t maxChunk = 0;         // a write takes at most this many bytes; 0: all it is given
  bool interruptOddWrites = false;  // odd-numbered writes return EINTR before writing
  int raiseAtWrite = 0;             // raise raiseSignal after this write took its bytes
  int raiseAtOpen = 0;              // raise raiseSignal in this open, before the file exists
  // Send raiseSignal to the whole process in this unlink, before the file goes, then wait
  // a second for it to end the process: with the signal blocked on the calling thread, the
  // handler runs on another one while this thread is in the middle of removing the file.
  int signalProcessAtUnlink = 0;
  int raiseSignal = 0;
  // Frame names (TEST05.DAT) whose temporary files' writes fail with writeError, whatever
  // their number.
  std::vector<std::string> failWritesOf;
  // A frame name whose temporary file's writes first wait this long, outside the lock.
  std::string slowWritesOf;
  int slowWriteMilliseconds = 0;
  // Another program's file: made at this name (with intruderContent) just before a rename
  // to it, as if it had appeared while the run wrote.
  std::string intruderAt;
  std::string intruderContent;
  // The rename that puts a file into place: the replacing one, or another
  // (renameWithoutReplacing).
  int (*renameCall)(const char* from, const char* to) = std::rename;

  int opens = 0;
  int writes = 0;
  int closes = 0;
  int renames = 0;
  std::map<int, std::string> openFiles;  // descriptor -> name
  std::vector<std::string> tried;        // every path open was called with
  std::vector<std::string> created;      // every path an open created
  std::vector<std::string> unlinked;
  std::vector<std::pair<std::string, std::string>> renamed;  // the renames that succeeded
  bool faulted = false;
  std::string faultedName;  // the file whose call was made to fail

  // Makes the at-th call of the kind fail with error.
  void failAt(FileCall call, int at, int error);

  void fault(const std::string& name) {
    faulted = true;
    faultedName = name;
  }
};

// True when path is a temporary file of `name`: .NAME.tmp- and its suffix, in the current
// directory.
bool isTemporaryFileOf(const std::string& path, const std::string& name);

// The record the faulty calls use.
extern FileFaults gFileFaults;

// open, write, close, unlink and rename over the real calls, as gFileFaults says.
const FileCalls& faultyFileCalls();

}  // namespace tarvolk::test_support
