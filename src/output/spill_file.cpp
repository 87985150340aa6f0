#include "output/spill_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <span>
#include <string_view>

namespace tarvolk {

namespace {

// The errors of an O_TMPFILE open on a file system (or kernel) that cannot make such a file.
bool isTmpfileUnknown(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

// A new file in folder whose name is removed at once; -1 with errno set on failure.
int openUnnamed(const std::string& folder, const FileCalls& calls) {
  std::string name = folder + "/.tarvolk-spill-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (calls.unlink(name.c_str()) != 0) {
    const int error = errno;
    calls.close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

std::string spillFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

SpillFile::SpillFile(FileCalls calls) : calls_(calls) {}

SpillFile::~SpillFile() {
  if (fd_ >= 0) calls_.close(fd_);
}

int SpillFile::open(const std::string& folder) {
  assert(fd_ < 0 && "opened once");
  folder_ = folder;
  int fd = calls_.open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // ENOENT is also what a missing folder gives: the second attempt then reports it again.
  if (fd < 0 && isTmpfileUnknown(errno)) fd = openUnnamed(folder, calls_);
  if (fd < 0) return errno != 0 ? errno : EIO;
  fd_ = fd;
  output_ = std::make_unique<DescriptorOutput>(fd_, OutputReach::readable, calls_);
  return 0;
}

bool SpillFile::copyTo(ByteOutput& out, std::string& buffer) {
  assert(output_ && !buffer.empty() && "an open file and a buffer of one byte at least");
  const std::int64_t end = output_->size();
  for (std::int64_t at = 0; at < end;) {
    const std::int64_t got = output_->readAt(at, std::span<char>(buffer.data(), buffer.size()));
    if (got <= 0) {
      const auto failure = output_->failure();
      readError_ = failure ? failure->error : EIO;
      return false;
    }
    if (!out.write(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return false;
    at += got;
  }
  return true;
}

}  // namespace tarvolk
