/*
 * Carries an encoder's bytes to a descriptor and, for a file, on to its final name.
 * DescriptorOutput keeps absolute file offsets but takes and reports offsets counted from where
 * the descriptor first stood. AtomicOutput and TargetOutput each lend one out through output(),
 * and TargetOutput picks between a replaced file and a stream. At commit both take the output's
 * failure before dropping it, and that failure decides whether the file or stream is committed or
 * discarded.
 */
#include "output/byte_output.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>

namespace tarvolk {

DescriptorOutput::DescriptorOutput(int fd, FileCalls calls) : fd_(fd), calls_(calls) {
  assert(fd >= 0 && "an output needs an open descriptor");
  struct stat status {};
  // Returning here leaves the offsets at 0, so size() still counts what is written while seek and
  // readAt refuse.
  if (calls_.fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return;
  const off_t here = calls_.lseek(fd, 0, SEEK_CUR);
  if (here < 0) return;
  seekable_ = true;
  start_ = position_ = end_ = here;
}

bool DescriptorOutput::fail(int error) {
  // Only the first error is kept; the false result lets callers record a failure and return in one
  // statement.
  if (!failure_) failure_ = StoreFailure{"write", error};
  return false;
}

bool DescriptorOutput::write(std::string_view bytes) {
  if (failure_) return false;
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kMaxWritePiece);
    const ssize_t n = calls_.write(fd_, bytes.data(), piece);
    // An interrupted call took nothing, so the same piece is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    // A write that takes nothing would never end; report it as the disk being full.
    if (n == 0) return fail(ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    position_ += n;
  }
  // After a seek back the end must not shrink: with start_ 100 and 50 bytes written, seek(10) and
  // a 5-byte write give position_ 115 while end_ stays 150.
  end_ = std::max(end_, position_);
  return true;
}

bool DescriptorOutput::seek(std::int64_t offset) {
  if (failure_ || !seekable_ || offset < 0) return false;
  if (calls_.lseek(fd_, static_cast<off_t>(start_ + offset), SEEK_SET) < 0) return fail(errno);
  position_ = start_ + offset;
  return true;
}

std::int64_t DescriptorOutput::readAt(std::int64_t offset, std::span<char> out) {
  if (failure_ || !seekable_ || offset < 0) return -1;
  if (offset >= size() || out.empty()) return 0;
  const auto want = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), size() - offset));
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n =
        calls_.pread(fd_, out.data() + got, want - got,
                     static_cast<off_t>(start_ + offset + static_cast<std::int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fail(errno);
      return -1;
    }
    // The file ended sooner than size() says; the count read so far is returned.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(got);
}

std::optional<StoreFailure> AtomicOutput::create(const char* name) {
  assert(!out_ && "an atomic output is created once");
  if (auto failure = file_.create(name)) return failure;
  out_.emplace(file_.descriptor(), calls_);
  return std::nullopt;
}

ByteOutput& AtomicOutput::output() {
  assert(out_ && "the output of a file not created");
  return *out_;
}

std::optional<StoreFailure> AtomicOutput::commit() {
  assert(out_ && "commit of a file not created");
  const auto failure = out_->failure();
  out_.reset();
  if (failure) {
    file_.discard();
    return failure;
  }
  return file_.commit();
}

void AtomicOutput::discard() {
  out_.reset();
  file_.discard();
}

std::optional<StoreFailure> TargetOutput::create(const OutputTarget& target) {
  assert(!streaming_ && "a target output is created once");
  if (target.kind == TargetKind::replaceFile) return file_.create(target.path.c_str());
  if (auto failure = stream_.create(target)) return failure;
  // Set only once the stream is open, so after a failed create discard turns to file_, where
  // nothing is open.
  streaming_ = true;
  // The stream's own calls, each write with SIGPIPE held back as StreamFile's are.
  FileCalls calls = calls_;
  // A write function the caller supplied is kept; only the default one is swapped.
  if (calls.write == posixFileCalls().write) calls.write = pipeSafeFileCalls().write;
  streamOut_.emplace(stream_.descriptor(), calls);
  return std::nullopt;
}

ByteOutput& TargetOutput::output() {
  if (streaming_) {
    assert(streamOut_ && "the output of a stream not opened");
    return *streamOut_;
  }
  return file_.output();
}

std::optional<StoreFailure> TargetOutput::commit() {
  if (!streaming_) return file_.commit();
  assert(streamOut_ && "commit of a stream not opened");
  const auto failure = streamOut_->failure();
  streamOut_.reset();
  if (failure) {
    stream_.discard();
    return failure;
  }
  return stream_.commit();
}

void TargetOutput::discard() {
  if (!streaming_) {
    file_.discard();
    return;
  }
  streamOut_.reset();
  stream_.discard();
}

}  // namespace tarvolk
