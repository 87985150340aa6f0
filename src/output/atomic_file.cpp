#include "output/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <random>

namespace tarvolk {

namespace {

constexpr int kCreateAttempts = 100;

// A name beside `name` that no run of this program uses for anything else:
// DIR/.NAME.tmp-XXXXXXXX with a random suffix.
std::string temporaryNameFor(const std::string& name, unsigned suffix) {
  const std::size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  char tail[16];
  std::snprintf(tail, sizeof tail, "%08x", suffix);
  return dir + "." + base + ".tmp-" + tail;
}

unsigned randomSuffix() {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  return seed ^ (counter.fetch_add(1) * 2654435761u) ^ static_cast<unsigned>(::getpid());
}

}  // namespace

std::optional<StoreFailure> AtomicFile::create(const char* name) {
  assert(!isOpen() && "an atomic file is already open");
  name_ = name;
  int error = EEXIST;
  for (int attempt = 0; attempt < kCreateAttempts && error == EEXIST; ++attempt) {
    temporary_ = temporaryNameFor(name_, randomSuffix());
    fd_ = calls_.open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) return std::nullopt;
    error = errno;
  }
  temporary_.clear();
  return StoreFailure{"create", error};
}

std::optional<StoreFailure> AtomicFile::write(std::string_view bytes) {
  assert(isOpen() && "write to an atomic file that is not open");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = calls_.write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      discard();
      return StoreFailure{"write", error};
    }
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

std::optional<StoreFailure> AtomicFile::commit() {
  assert(isOpen() && "commit of an atomic file that is not open");
  const int fd = fd_;
  fd_ = -1;
  if (calls_.close(fd) != 0) {
    const int error = errno;
    calls_.unlink(temporary_.c_str());
    temporary_.clear();
    return StoreFailure{"write", error};
  }
  if (calls_.rename(temporary_.c_str(), name_.c_str()) != 0) {
    const int error = errno;
    calls_.unlink(temporary_.c_str());
    temporary_.clear();
    return StoreFailure{"rename", error};
  }
  temporary_.clear();
  return std::nullopt;
}

void AtomicFile::discard() {
  if (!isOpen()) return;
  calls_.close(fd_);
  fd_ = -1;
  calls_.unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace tarvolk
