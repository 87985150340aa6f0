/*
 * Carries an encoder's bytes to a descriptor, going on after short writes, and on regular files
 * lets the encoder go back to overwrite or read. Offsets from callers count from where the
 * descriptor stood at construction, while the position and end kept inside are file offsets. The
 * append buffer sits on top of such an output, and its last bytes go out only with a flush.
 */
#include "output/byte_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>

namespace tarvolk {

OutputReach reachOfDescriptor(int fd, const FileCalls& calls) {
  struct stat status {};
  if (calls.fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return OutputReach::appendOnly;
  // With O_APPEND every write goes to the end, wherever a seek put the position.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) != 0) return OutputReach::appendOnly;
  // Moving by 0 from the current position changes nothing and only asks whether there is one.
  if (calls.lseek(fd, 0, SEEK_CUR) < 0) return OutputReach::appendOnly;
  return (flags & O_ACCMODE) == O_RDWR ? OutputReach::readable : OutputReach::seekable;
}

DescriptorOutput::DescriptorOutput(int fd, FileCalls calls)
    : DescriptorOutput(fd, reachOfDescriptor(fd, calls), calls) {}

DescriptorOutput::DescriptorOutput(int fd, OutputReach reach, FileCalls calls)
    : fd_(fd), calls_(calls) {
  assert(fd >= 0 && "an output needs an open descriptor");
  if (reach == OutputReach::appendOnly) return;
  // With the descriptor at 100, seek(20) goes to file offset 120, and 50 bytes written from the
  // start make size() 50.
  const off_t here = calls_.lseek(fd, 0, SEEK_CUR);
  if (here < 0) return;
  reach_ = reach;
  start_ = position_ = end_ = here;
}

bool DescriptorOutput::fail(int error) {
  if (!failure_) failure_ = StoreFailure{"write", error};
  return false;
}

bool DescriptorOutput::write(std::string_view bytes) {
  if (failure_) return false;
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kMaxWritePiece);
    const ssize_t n = calls_.write(fd_, bytes.data(), piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    // A write that takes nothing would never end; report it as the disk being full.
    if (n == 0) return fail(ENOSPC);
    // After a short write the loop goes on with the rest: 100 bytes of which 60 were taken leave
    // 40.
    bytes.remove_prefix(static_cast<std::size_t>(n));
    position_ += n;
  }
  // Overwriting earlier bytes must not shrink the size: with the end at 1000, 8 bytes written at 4
  // leave it at 1000.
  end_ = std::max(end_, position_);
  return true;
}

bool DescriptorOutput::seek(std::int64_t offset) {
  if (failure_ || !isSeekable() || offset < 0) return false;
  if (calls_.lseek(fd_, static_cast<off_t>(start_ + offset), SEEK_SET) < 0) return fail(errno);
  position_ = start_ + offset;
  return true;
}

std::int64_t DescriptorOutput::readAt(std::int64_t offset, std::span<char> out) {
  if (failure_ || !isReadable() || offset < 0) return -1;
  if (offset >= size() || out.empty()) return 0;
  // Cut to what was written: 64 bytes asked at offset 90 of 100 become 10.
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
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(got);
}

BufferedAppend::BufferedAppend(ByteOutput& out, std::size_t capacity)
    : out_(out), capacity_(capacity) {
  buffer_.reserve(capacity);
}

bool BufferedAppend::append(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > capacity_ && !flush()) return false;
  // The buffer is empty here, since anything left in it would have exceeded the capacity above and
  // been flushed, so writing directly keeps the order.
  if (bytes.size() >= capacity_) return out_.write(bytes);
  buffer_.append(bytes);
  return !out_.failure();
}

bool BufferedAppend::flush() {
  if (buffer_.empty()) return !out_.failure();
  const bool written = out_.write(buffer_);
  // Cleared after a failure too, as the output takes no more writes then.
  buffer_.clear();
  return written;
}

}  // namespace tarvolk
