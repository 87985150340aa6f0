#include "app/frame_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarvolk {

namespace {

int openFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t writeFile(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int closeFile(int fd) { return ::close(fd); }
int unlinkFile(const char* path) { return ::unlink(path); }

constexpr FileCalls kPosixFileCalls = {openFile, writeFile, closeFile, unlinkFile};

// Writes all of text, going on after short writes and interruptions. Returns 0 or the
// error number of the write that failed.
int writeAll(const FileCalls& calls, int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = calls.write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

const FileCalls& posixFileCalls() { return kPosixFileCalls; }

std::optional<StoreFailure> DirectoryStore::store(const char* name, std::string_view text) {
  const int fd = calls_.open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return StoreFailure{"create", errno};
  int error = writeAll(calls_, fd, text);
  if (calls_.close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return std::nullopt;
  // Leave no partial frame under the frame's name.
  calls_.unlink(name);
  return StoreFailure{"write", error};
}

}  // namespace tarvolk
