#include "output/memory_files.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace tarvolk {

namespace {

thread_local MemoryFiles* tCurrent = nullptr;

// Far above the descriptors of the process, so that no real one is ever taken for these.
constexpr int kFirstDescriptor = 1 << 24;

}  // namespace

// The calls, with access to the files' parts.
struct MemoryFileCalls {
  static MemoryFiles::Draft* draft(int fd) {
    if (tCurrent == nullptr) return nullptr;
    const long index = static_cast<long>(fd) - kFirstDescriptor;
    if (index < 0 || index >= static_cast<long>(tCurrent->drafts_.size())) return nullptr;
    MemoryFiles::Draft& d = tCurrent->drafts_[static_cast<std::size_t>(index)];
    return d.live ? &d : nullptr;
  }

  static MemoryFiles::Draft* named(const char* path) {
    if (tCurrent == nullptr) return nullptr;
    for (MemoryFiles::Draft& d : tCurrent->drafts_) {
      if (d.live && d.path == path) return &d;
    }
    return nullptr;
  }

  static int open(const char* path, int flags, mode_t) {
    if (tCurrent == nullptr) return errno = EACCES, -1;
    if ((flags & O_EXCL) != 0 && named(path) != nullptr) return errno = EEXIST, -1;
    tCurrent->drafts_.push_back({path, "", true, true});
    return kFirstDescriptor + static_cast<int>(tCurrent->drafts_.size()) - 1;
  }

  static ssize_t write(int fd, const void* data, std::size_t size) {
    MemoryFiles::Draft* d = draft(fd);
    if (d == nullptr || !d->open) return errno = tCurrent == nullptr ? EACCES : EBADF, -1;
    if (size > tCurrent->maxBytes_ - std::min(tCurrent->bytes_, tCurrent->maxBytes_)) {
      tCurrent->overflowed_ = true;
      return errno = EFBIG, -1;
    }
    d->bytes.append(static_cast<const char*>(data), size);
    tCurrent->bytes_ += size;
    return static_cast<ssize_t>(size);
  }

  static int close(int fd) {
    MemoryFiles::Draft* d = draft(fd);
    if (d == nullptr || !d->open) return errno = tCurrent == nullptr ? EACCES : EBADF, -1;
    d->open = false;
    return 0;
  }

  static int unlink(const char* path) {
    MemoryFiles::Draft* d = named(path);
    if (d == nullptr) return errno = tCurrent == nullptr ? EACCES : ENOENT, -1;
    tCurrent->bytes_ -= d->bytes.size();
    d->bytes = std::string();
    d->live = false;
    return 0;
  }

  static int rename(const char* from, const char* to) {
    MemoryFiles::Draft* d = named(from);
    if (d == nullptr) return errno = tCurrent == nullptr ? EACCES : ENOENT, -1;
    auto& completed = tCurrent->completed_;
    const auto standing = std::find_if(completed.begin(), completed.end(),
                                       [&](const auto& file) { return file.first == to; });
    if (standing != completed.end()) {
      tCurrent->bytes_ -= standing->second.size();
      standing->second = std::move(d->bytes);
    } else {
      completed.emplace_back(to, std::move(d->bytes));
    }
    d->bytes = std::string();
    d->live = false;
    return 0;
  }
};

MemoryFiles::MemoryFiles(std::size_t maxBytes) : maxBytes_(maxBytes) {}

const FileCalls& MemoryFiles::calls() {
  static const FileCalls kCalls{MemoryFileCalls::open, MemoryFileCalls::write,
                                MemoryFileCalls::close, MemoryFileCalls::unlink,
                                MemoryFileCalls::rename};
  return kCalls;
}

MemoryFiles::Scope::Scope(MemoryFiles& files) : previous_(tCurrent) {
  tCurrent = &files;
}

MemoryFiles::Scope::~Scope() {
  tCurrent = previous_;
}

std::size_t MemoryFiles::openFiles() const {
  return static_cast<std::size_t>(
      std::count_if(drafts_.begin(), drafts_.end(), [](const Draft& d) { return d.live; }));
}

}  // namespace tarvolk
