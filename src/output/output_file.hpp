// The one file of an animation, wherever its name leads (see resolveOutputTarget): a file
// replaced whole through a BufferedFile (a temporary file renamed over the name at commit),
// or a device, FIFO, socket or standard output written in place through a StreamFile. The
// same shape as both: create, append with the first failure kept, commit, discard.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "output/buffered_file.hpp"
#include "output/output_target.hpp"
#include "output/stream_file.hpp"

namespace tarvolk {

class OutputFile {
 public:
  explicit OutputFile(FileCalls calls = posixFileCalls(), std::size_t capacity = 1 << 16)
      : file_(calls, capacity), stream_(calls, capacity) {}

  // Starts writing to the target: a new temporary file beside the file to replace (see
  // BufferedFile::create), or the stream opened in place (see StreamFile::create). Failures
  // as theirs. Precondition: no file is open.
  std::optional<StoreFailure> create(const OutputTarget& target);

  // Appends bytes; after a failure nothing more. Precondition: create succeeded.
  void append(std::string_view bytes);

  // The first failure since create, if any.
  const std::optional<StoreFailure>& failure() const;

  // Completes the file: the rename over the name, or the last writes of the stream. Returns
  // the first failure of the whole file.
  std::optional<StoreFailure> commit();

  // Drops the file: the temporary file is removed; a stream keeps what it was given so far.
  // Does nothing when none is open.
  void discard();

  bool isOpen() const { return streaming_ ? stream_.isOpen() : file_.isOpen(); }
  // True while the open file is written in place rather than replaced.
  bool isStream() const { return streaming_; }

 private:
  BufferedFile file_;
  StreamFile stream_;
  bool streaming_ = false;
};

}  // namespace tarvolk
