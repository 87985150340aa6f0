// The one file of an animation, wherever its name leads (see resolveOutputTarget): a file
// replaced whole, written through a temporary file beside it (AtomicFile) that commit
// renames over the name, or a device, FIFO, socket or standard output written in place as
// a stream (StreamFile's descriptor). The encoders write it as a ByteOutput: the file is
// readable (OutputReach), a stream append-only unless its descriptor is a regular file
// (standard output sent to one), which then has the reach the descriptor's opening gives
// it (reachOfDescriptor: a shell's > makes it seekable, >> append-only). Writes to a stream
// are made as StreamFile's own (pipeSafeFileCalls), so a reader that went away fails the
// write with EPIPE and a signal that ends the run is not held back while a write waits.
#pragma once

#include <optional>

#include "output/atomic_file.hpp"
#include "output/byte_output.hpp"
#include "output/output_target.hpp"
#include "output/stream_file.hpp"

namespace tarvolk {

class TargetFile {
 public:
  explicit TargetFile(FileCalls calls = posixFileCalls())
      : calls_(calls), file_(calls), stream_(calls) {}
  // What is open is discarded.
  ~TargetFile() { discard(); }
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  // Starts the file that will replace the target's path (see AtomicFile::create), or opens
  // the stream (see StreamFile::create). Failures as theirs. Precondition: none is open.
  std::optional<StoreFailure> create(const OutputTarget& target);
  // The output of what create opened. Precondition: create succeeded, no commit or discard
  // since.
  ByteOutput& output();
  // The file: renamed over its name, unless the output failed: then it is removed and the
  // output's failure returned (otherwise as AtomicFile::commit). The stream: the output's
  // failure, or that of closing it (StreamFile::commit).
  std::optional<StoreFailure> commit();
  // Removes the file being written, or closes the stream (which keeps what it was given);
  // does nothing when none is open.
  void discard();

  bool isOpen() const { return out_.has_value(); }
  // True while the open file is written in place rather than replaced.
  bool isStream() const { return streaming_; }

 private:
  FileCalls calls_;
  AtomicFile file_;
  StreamFile stream_;
  std::optional<DescriptorOutput> out_;
  bool streaming_ = false;
};

}  // namespace tarvolk
