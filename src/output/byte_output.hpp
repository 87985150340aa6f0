// Where an encoder's bytes go. Most formats only append; the video muxers also go back to
// fill in sizes, and moving a video's index to the front of the file reads back what was
// written. Going back needs a regular file whose writes go where it was sought to, and
// reading back one open for reading too: a stream (a FIFO, a pipe, a terminal) and a file
// open to append (a shell's >>) can only be appended to, and the encoders then write a form
// of the file made for streams; a file open for writing only (a shell's >) takes seeks but
// no read-back (see VideoEncoder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "output/atomic_file.hpp"

namespace tarvolk {

// What an output takes besides appending.
enum class OutputReach {
  appendOnly,  // a stream, or a file open to append (O_APPEND): every write goes to the end
  seekable,    // a regular file open for writing only: seeks and writes, no read-back
  readable,    // a regular file open for reading and writing: seeks, writes and read-back
};

class ByteOutput {
 public:
  virtual ~ByteOutput() = default;

  // Writes bytes at the write position (the end, unless seek moved it back), going on after
  // short writes and interruptions. Returns false on failure; failure() then says why and
  // every later write, seek and read fails too.
  virtual bool write(std::string_view bytes) = 0;

  // What the output takes: seek works unless it is appendOnly, readAt only when readable.
  virtual OutputReach reach() const = 0;
  bool isSeekable() const { return reach() != OutputReach::appendOnly; }
  bool isReadable() const { return reach() == OutputReach::readable; }

  // Moves the write position to offset >= 0, which may lie past the end: a write there
  // leaves zero bytes between the end and the offset (a video muxer moves its frames by
  // more than their length when its index is the longer). Returns false, and leaves the
  // position, when the output is not seekable, the offset is negative, or the system
  // refused.
  virtual bool seek(std::int64_t offset) = 0;

  // The number of bytes written so far up to the farthest position reached.
  virtual std::int64_t size() const = 0;

  // Reads up to out.size() bytes at offset into out without moving the write position.
  // Returns how many were read (0 at or past the end), or -1 on failure or when the output
  // is not readable (which is no failure of the output).
  virtual std::int64_t readAt(std::int64_t offset, std::span<char> out) = 0;

  // The first failure, if any: "write" with the system's error number.
  virtual std::optional<StoreFailure> failure() const = 0;
};

// The most bytes one write call of a DescriptorOutput hands to the system, as the buffered
// files' writes: a whole animation given at once goes out in pieces.
inline constexpr std::size_t kMaxWritePiece = std::size_t{1} << 16;

// What an open descriptor takes, from what it names (calls.fstat: a regular file, or not)
// and how it was opened (fcntl F_GETFL: the access mode and O_APPEND): appendOnly for
// anything but a regular file, for one open with O_APPEND, and for one whose position
// cannot be told (calls.lseek); else seekable when it is open for writing only, readable
// when for reading and writing.
OutputReach reachOfDescriptor(int fd, const FileCalls& calls = posixFileCalls());

// Output to an open file descriptor the caller owns (an AtomicFile's temporary file, a FIFO,
// standard output; see TargetFile): writes through calls.write at the descriptor's own position,
// which starts where the descriptor stands, in pieces of at most kMaxWritePiece; seeks with
// calls.lseek and reads with calls.pread, as far as its reach allows.
class DescriptorOutput final : public ByteOutput {
 public:
  // The reach the descriptor has (reachOfDescriptor).
  explicit DescriptorOutput(int fd, FileCalls calls = posixFileCalls());
  // A reach the caller knows (an AtomicFile's file is open for reading and writing), or a
  // smaller one than the descriptor has. Precondition: the descriptor has at least that reach.
  DescriptorOutput(int fd, OutputReach reach, FileCalls calls = posixFileCalls());

  bool write(std::string_view bytes) override;
  OutputReach reach() const override { return reach_; }
  bool seek(std::int64_t offset) override;
  std::int64_t size() const override { return end_ - start_; }
  std::int64_t readAt(std::int64_t offset, std::span<char> out) override;
  std::optional<StoreFailure> failure() const override { return failure_; }

 private:
  bool fail(int error);

  int fd_;
  FileCalls calls_;
  OutputReach reach_ = OutputReach::appendOnly;
  std::int64_t start_ = 0;     // the descriptor's position when the output began
  std::int64_t position_ = 0;  // the write position, as a file offset
  std::int64_t end_ = 0;       // the farthest file offset written
  std::optional<StoreFailure> failure_;
};

// Appends to a ByteOutput through a buffer, so that the many small pieces of an encoder
// that writes as it goes (giflib's blocks, a text animation's groups) reach the output as few large
// writes.
class BufferedAppend {
 public:
  // Precondition: the output outlives the buffer.
  explicit BufferedAppend(ByteOutput& out, std::size_t capacity = kMaxWritePiece);

  // Appends bytes, writing the buffer out whenever they would not fit. Returns false when
  // a write failed (the output's failure() says why), now or before.
  bool append(std::string_view bytes);
  // Writes out what is buffered; false as for append.
  bool flush();

 private:
  ByteOutput& out_;
  std::size_t capacity_;
  std::string buffer_;
};

}  // namespace tarvolk
