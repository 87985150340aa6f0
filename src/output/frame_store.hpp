// Where frame files go. The driver hands over each frame's complete text; a store either
// keeps all of it under the frame's name or keeps nothing under that name.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace tarvolk {

// What went wrong with one frame file: the action that failed ("create" or "write") and
// the system's error number.
struct StoreFailure {
  const char* action;
  int error;
};

class FrameStore {
 public:
  virtual ~FrameStore() = default;
  // Stores text as the complete file `name`. On failure no file is left under that name.
  virtual std::optional<StoreFailure> store(const char* name, std::string_view text) = 0;
};

// The system calls a directory store makes; tests replace them to inject faults.
struct FileCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*close)(int fd);
  int (*unlink)(const char* path);
  int (*rename)(const char* from, const char* to);
};

// The plain POSIX calls.
const FileCalls& posixFileCalls();

// Frame files in the current directory, created (or replaced) as fopen's "w" does: with
// the permissions the umask leaves, through a symbolic link to its target. A file whose
// write or close fails is removed again, and so is the file being written when the run is
// interrupted (see installInterruptCleanup).
class DirectoryStore final : public FrameStore {
 public:
  explicit DirectoryStore(FileCalls calls = posixFileCalls()) : calls_(calls) {}
  std::optional<StoreFailure> store(const char* name, std::string_view text) override;

 private:
  FileCalls calls_;
};

// Makes SIGINT, SIGTERM and SIGHUP remove the frame file a DirectoryStore is writing
// before the signal ends the process as it otherwise would, so an interrupted run leaves
// only complete frames. A signal the process was started with ignored stays ignored.
// SIGXFSZ is ignored, so that a file-size limit fails the write (and is reported) instead
// of killing the process in the middle of a file.
void installInterruptCleanup();

}  // namespace tarvolk
