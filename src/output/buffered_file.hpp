// An AtomicFile written through a buffer, for the files that are made piece by piece (the
// animations and libpng's output): many small appends become few large writes, and
// the first failure is kept, so that the encoders can go on calling append without checking
// each call and the failure is reported once, where the file ends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "output/atomic_file.hpp"
#include "output/frame_store.hpp"

namespace tarvolk {

class BufferedFile {
 public:
  explicit BufferedFile(FileCalls calls = posixFileCalls(), std::size_t capacity = 1 << 16);

  // Starts the file that will replace `name` (see AtomicFile::create). Precondition: no
  // file is open.
  std::optional<StoreFailure> create(const char* name);

  // Appends bytes; the buffer goes to the file whenever it is full. After a failure the
  // temporary file is gone and append does nothing more. Precondition: create succeeded.
  void append(std::string_view bytes);

  // The first failure since create, if any.
  const std::optional<StoreFailure>& failure() const { return failure_; }

  // Writes what is buffered and closes the temporary file, which commit then renames (see
  // AtomicFile::close); returns the first failure of the whole file (nothing is left under
  // any name then). Precondition: create succeeded and close was not called since.
  std::optional<StoreFailure> close();

  // Writes what is buffered and renames the file over its name; returns the first failure
  // of the whole file (nothing is left under any name then).
  std::optional<StoreFailure> commit();

  // Drops the file being written, leaving nothing behind; does nothing when none is open.
  void discard();

  bool isOpen() const { return file_.isOpen(); }

 private:
  void flush();

  AtomicFile file_;
  std::size_t capacity_;
  std::string buffer_;
  std::optional<StoreFailure> failure_;
};

}  // namespace tarvolk
