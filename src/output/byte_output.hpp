// Where an encoder's bytes go. Most formats only append; the MP4 and WebM muxers also go
// back to fill in sizes, and moving the MP4's index (moov) to the front of the file reads
// back what was written. Those need a regular file: a stream (a FIFO, a pipe, a terminal)
// can only be appended to, and the encoders then write a form of the file made for streams
// (see VideoEncoder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "output/atomic_file.hpp"
#include "output/output_target.hpp"
#include "output/stream_file.hpp"

namespace tarvolk {

class ByteOutput {
 public:
  virtual ~ByteOutput() = default;

  // Writes bytes at the write position (the end, unless seek moved it back), going on after
  // short writes and interruptions. Returns false on failure; failure() then says why and
  // every later write, seek and read fails too.
  virtual bool write(std::string_view bytes) = 0;

  // True when seek and readAt work: the output is a regular file.
  virtual bool isSeekable() const = 0;

  // Moves the write position to offset >= 0, which may lie past the end: a write there
  // leaves zero bytes between the end and the offset (the MP4 muxer moves its frames by
  // more than their length when its index is the longer). Returns false, and leaves the
  // position, when the output is not seekable, the offset is negative, or the system
  // refused.
  virtual bool seek(std::int64_t offset) = 0;

  // The number of bytes written so far up to the farthest position reached.
  virtual std::int64_t size() const = 0;

  // Reads up to out.size() bytes at offset into out without moving the write position.
  // Returns how many were read (0 at or past the end), or -1 on failure or when the output
  // is not seekable.
  virtual std::int64_t readAt(std::int64_t offset, std::span<char> out) = 0;

  // The first failure, if any: "write" with the system's error number.
  virtual std::optional<StoreFailure> failure() const = 0;
};

// The most bytes one write call of a DescriptorOutput hands to the system, as the buffered
// files' writes: a whole animation given at once goes out in pieces.
inline constexpr std::size_t kMaxWritePiece = std::size_t{1} << 16;

// Output to an open file descriptor the caller owns (an AtomicFile's temporary file, a FIFO,
// standard output): writes through calls.write at the descriptor's own position, which
// starts where the descriptor stands, in pieces of at most kMaxWritePiece; seeks with
// calls.lseek and reads with calls.pread. The descriptor is seekable when calls.fstat says
// it names a regular file.
class DescriptorOutput final : public ByteOutput {
 public:
  explicit DescriptorOutput(int fd, FileCalls calls = posixFileCalls());

  bool write(std::string_view bytes) override;
  bool isSeekable() const override { return seekable_; }
  bool seek(std::int64_t offset) override;
  std::int64_t size() const override { return end_ - start_; }
  std::int64_t readAt(std::int64_t offset, std::span<char> out) override;
  std::optional<StoreFailure> failure() const override { return failure_; }

 private:
  bool fail(int error);

  int fd_;
  FileCalls calls_;
  bool seekable_ = false;
  std::int64_t start_ = 0;     // the descriptor's position when the output began
  std::int64_t position_ = 0;  // the write position, as a file offset
  std::int64_t end_ = 0;       // the farthest file offset written
  std::optional<StoreFailure> failure_;
};

// An AtomicFile written as a ByteOutput: the encoders write, seek and read back through
// its temporary file's descriptor, and commit renames it over the name.
class AtomicOutput {
 public:
  explicit AtomicOutput(FileCalls calls = posixFileCalls()) : calls_(calls), file_(calls) {}

  // Starts the file that will replace name (see AtomicFile::create). Precondition: none is
  // open.
  std::optional<StoreFailure> create(const char* name);
  // The output of the file created. Precondition: create succeeded, no commit or discard
  // since.
  ByteOutput& output();
  // Renames the file over its name, unless the output failed: then the file is removed and
  // the output's failure returned. Otherwise as AtomicFile::commit.
  std::optional<StoreFailure> commit();
  // Removes the file being written; does nothing when none is open.
  void discard();

 private:
  FileCalls calls_;
  AtomicFile file_;
  std::optional<DescriptorOutput> out_;
};

// An encoder's output wherever an animation's name leads (see resolveOutputTarget): a file
// replaced whole (AtomicOutput, seekable), or a device, FIFO, socket or standard output
// written in place through a StreamFile's descriptor, seekable only when that descriptor is
// a regular file (standard output sent to one). Writes to a stream hold SIGPIPE back as a
// StreamFile's own do, so a reader that went away fails the write with EPIPE.
class TargetOutput {
 public:
  explicit TargetOutput(FileCalls calls = posixFileCalls())
      : calls_(calls), file_(calls), stream_(calls) {}

  // Starts the file that will replace the target's path (AtomicOutput::create), or opens
  // the stream (StreamFile::create). Precondition: none is open.
  std::optional<StoreFailure> create(const OutputTarget& target);
  // The output of what create opened. Precondition: create succeeded, no commit or discard
  // since.
  ByteOutput& output();
  // The file: as AtomicOutput::commit. The stream: the output's failure, or that of
  // closing it (StreamFile::commit).
  std::optional<StoreFailure> commit();
  // Removes the file being written, or closes the stream (which keeps what it was given);
  // does nothing when none is open.
  void discard();

 private:
  FileCalls calls_;
  AtomicOutput file_;
  StreamFile stream_;
  std::optional<DescriptorOutput> streamOut_;
  bool streaming_ = false;
};

}  // namespace tarvolk
