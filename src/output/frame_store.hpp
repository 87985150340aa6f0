// Where frame files go. The driver hands over each frame's complete text; a store either
// keeps all of it under the frame's name or leaves the name as it was.
#pragma once

#include <optional>
#include <string_view>

#include "output/atomic_file.hpp"

namespace tarvolk {

class FrameStore {
 public:
  virtual ~FrameStore() = default;
  // Stores text as the complete file `name`. On failure the name keeps what it held before
  // (or stays absent) and no other file is left.
  virtual std::optional<StoreFailure> store(const char* name, std::string_view text) = 0;
};

// Frame files in the current directory, each written through an AtomicFile: a new file
// with the permissions the umask leaves, renamed over the name when complete, so that a
// file, symbolic link, hard link or FIFO standing at the name is replaced, never written
// through or opened. A failed store removes only its temporary file; so does a signal
// during the store (see installInterruptCleanup).
class DirectoryStore final : public FrameStore {
 public:
  explicit DirectoryStore(FileCalls calls = posixFileCalls()) : file_(calls) {}
  std::optional<StoreFailure> store(const char* name, std::string_view text) override;

 private:
  AtomicFile file_;  // one for every frame, so that its names' storage is reused
};

}  // namespace tarvolk
