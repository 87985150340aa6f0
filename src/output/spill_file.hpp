// A temporary file no name leads to, for bytes that a stream cannot take yet (a format whose
// head, written first, depends on everything after it): made in TMPDIR (/tmp when TMPDIR is
// unset or empty) with O_TMPFILE, or, on a file system that does not know O_TMPFILE, as a
// new file there whose name is removed at once. Nothing is left behind when it closes, nor
// after a crash.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "output/atomic_file.hpp"
#include "output/byte_output.hpp"

namespace tarvolk {

// The folder a SpillFile is made in: TMPDIR, or /tmp when it is unset or empty.
std::string spillFolder();

class SpillFile {
 public:
  explicit SpillFile(FileCalls calls = posixFileCalls());
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Makes the file in folder. Returns the system's error number on failure, 0 on success.
  int open(const std::string& folder);
  // Where the bytes go, in order. Precondition: open succeeded.
  ByteOutput& output() { return *output_; }
  // Appends everything written to the file to out, through buffer (whose size is the piece
  // read at a time; at least one byte). Returns false when a read of the file failed
  // (readError() says why) or a write to out did (out.failure() says why).
  bool copyTo(ByteOutput& out, std::string& buffer);
  int readError() const { return readError_; }
  // The first failure of a write to the file, if any.
  std::optional<StoreFailure> failure() const {
    return output_ ? output_->failure() : std::nullopt;
  }
  // The folder given to open.
  const std::string& folder() const { return folder_; }

 private:
  FileCalls calls_;
  std::string folder_;
  int fd_ = -1;
  std::unique_ptr<DescriptorOutput> output_;
  int readError_ = 0;
};

}  // namespace tarvolk
