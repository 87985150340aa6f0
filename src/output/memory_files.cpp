/*
 * Implements the file calls on the MemoryFiles that tCurrent names for the calling thread. An open
 * appends a draft, whose index gives the descriptor; write, lseek, pread and fstat reach it by
 * that descriptor, while rename and unlink find it by path. Rename moves the content to
 * completed_, and unlink drops it. The total in bytes_ covers drafts and completed files together,
 * so each step that adds or discards content must adjust it.
 */
#include "output/memory_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace tarvolk {

namespace {

thread_local MemoryFiles* tCurrent = nullptr;

// Far above the descriptors of the process, so that no real one is ever taken for these.
constexpr int kFirstDescriptor = 1 << 24;

// The largest position and size of one file: what off_t and ssize_t hold.
constexpr std::size_t kMaxFileBytes = static_cast<std::size_t>(1) << 62;

}  // namespace

// The calls, with access to the files' parts.
struct MemoryFileCalls {
  // Slots stay in drafts_ after a rename or unlink, only marked as not live, so a descriptor is
  // never given out twice. The pointer returned lies inside the vector, and an open may move its
  // elements: it must not be held across one.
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
    // Only live drafts count as existing here; a completed file's name can be opened again, and
    // the rename then replaces the content.
    if ((flags & O_EXCL) != 0 && named(path) != nullptr) return errno = EEXIST, -1;
    tCurrent->drafts_.push_back(
        {.path = path, .bytes = "", .position = 0, .open = true, .live = true});
    return kFirstDescriptor + static_cast<int>(tCurrent->drafts_.size()) - 1;
  }

  // The file an open descriptor names, or nullptr with errno set.
  static MemoryFiles::Draft* openDraft(int fd) {
    if (tCurrent == nullptr) return errno = EACCES, nullptr;
    MemoryFiles::Draft* d = draft(fd);
    if (d == nullptr || !d->open) return errno = EBADF, nullptr;
    return d;
  }

  static ssize_t write(int fd, const void* data, std::size_t size) {
    MemoryFiles::Draft* d = openDraft(fd);
    if (d == nullptr) return -1;
    // lseek keeps the position at most kMaxFileBytes.
    const std::size_t room = tCurrent->maxBytes_ - std::min(tCurrent->bytes_, tCurrent->maxBytes_);
    // The bytes the file gains, a gap before the position included: with 10 bytes held, writing 5
    // at position 8 gains 3, and at position 20 gains 15. The first branch keeps position + size
    // from wrapping.
    const std::size_t growth =
        size > kMaxFileBytes - d->position
            ? kMaxFileBytes
            : std::max(d->bytes.size(), d->position + size) - d->bytes.size();
    // A write is taken whole or refused whole: on refusal the content, position and total stay as
    // they were, and only the flag records it.
    if (growth > room) {
      tCurrent->overflowed_ = true;
      return errno = EFBIG, -1;
    }
    if (d->position > d->bytes.size()) d->bytes.resize(d->position, '\0');
    const std::size_t overwritten = std::min(size, d->bytes.size() - d->position);
    // Replaces what lies under the write and appends the rest in one step: with 10 bytes held and
    // 5 written at position 8, 2 are overwritten and the file ends at 13.
    d->bytes.replace(d->position, overwritten, static_cast<const char*>(data), size);
    d->position += size;
    tCurrent->bytes_ += growth;
    return static_cast<ssize_t>(size);
  }

  static off_t lseek(int fd, off_t offset, int whence) {
    MemoryFiles::Draft* d = openDraft(fd);
    if (d == nullptr) return -1;
    off_t base = 0;
    switch (whence) {
      case SEEK_SET:
        break;
      case SEEK_CUR:
        base = static_cast<off_t>(d->position);
        break;
      case SEEK_END:
        base = static_cast<off_t>(d->bytes.size());
        break;
      default:
        return errno = EINVAL, -1;
    }
    // Compares the offset with limits derived from base, since base + offset could overflow before
    // it was checked. A position past the end is accepted; the file grows only when something is
    // written there.
    if (offset < -base || offset > static_cast<off_t>(kMaxFileBytes) - base) {
      return errno = EINVAL, -1;
    }
    d->position = static_cast<std::size_t>(base + offset);
    return static_cast<off_t>(d->position);
  }

  static ssize_t pread(int fd, void* data, std::size_t size, off_t offset) {
    MemoryFiles::Draft* d = openDraft(fd);
    if (d == nullptr) return -1;
    if (offset < 0) return errno = EINVAL, -1;
    const auto at = static_cast<std::uint64_t>(offset);
    // Reading at or past the end gives 0, the usual sign of end of file, and keeps the subtraction
    // below from wrapping.
    if (at >= d->bytes.size()) return 0;
    const std::size_t n = std::min(size, d->bytes.size() - static_cast<std::size_t>(at));
    d->bytes.copy(static_cast<char*>(data), n, static_cast<std::size_t>(at));
    return static_cast<ssize_t>(n);
  }

  static int fstat(int fd, struct stat* status) {
    MemoryFiles::Draft* d = openDraft(fd);
    if (d == nullptr) return -1;
    *status = {};
    status->st_mode = S_IFREG | 0600;
    status->st_nlink = 1;
    status->st_size = static_cast<off_t>(d->bytes.size());
    return 0;
  }

  // A file in memory has no disk to go to.
  static int startWriteback(int) { return 0; }

  // A complete file under its name, or a file being written under its temporary one.
  static int lstat(const char* path, struct stat* status) {
    if (tCurrent == nullptr) return errno = EACCES, -1;
    const auto& completed = tCurrent->completed_;
    const auto standing = std::find_if(completed.begin(), completed.end(),
                                       [&](const auto& file) { return file.first == path; });
    const MemoryFiles::Draft* d = named(path);
    if (standing == completed.end() && d == nullptr) return errno = ENOENT, -1;
    *status = {};
    status->st_mode = S_IFREG | 0600;
    status->st_nlink = 1;
    // When a completed file and a draft share the name, the completed one's size is reported.
    status->st_size =
        static_cast<off_t>(standing != completed.end() ? standing->second.size() : d->bytes.size());
    return 0;
  }

  static int close(int fd) {
    MemoryFiles::Draft* d = openDraft(fd);
    if (d == nullptr) return -1;
    // Closing ends the use of the descriptor only. The draft stays live and its bytes stay
    // counted, so that it can still be renamed or unlinked by its path.
    d->open = false;
    return 0;
  }

  static int unlink(const char* path) {
    MemoryFiles::Draft* d = named(path);
    if (d == nullptr) return errno = tCurrent == nullptr ? EACCES : ENOENT, -1;
    // Gives the draft's bytes back to the bound. Completed files are not searched, so unlinking
    // one's name fails with ENOENT unless a live draft has it too.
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
      // The draft's bytes were counted as they were written, so only the replaced content leaves
      // the total: 30 bytes renamed over 100 lower it by 100.
      tCurrent->bytes_ -= standing->second.size();
      standing->second = std::move(d->bytes);
    } else {
      completed.emplace_back(to, std::move(d->bytes));
    }
    // A moved-from string has unspecified content, so it is emptied explicitly.
    d->bytes = std::string();
    d->live = false;
    return 0;
  }
};

MemoryFiles::MemoryFiles(std::size_t maxBytes) : maxBytes_(maxBytes) {}

const FileCalls& MemoryFiles::calls() {
  // The entries are positional and must follow the order of FileCalls' members.
  static const FileCalls kCalls{MemoryFileCalls::open,
                                MemoryFileCalls::write,
                                MemoryFileCalls::close,
                                MemoryFileCalls::unlink,
                                MemoryFileCalls::rename,
                                MemoryFileCalls::lseek,
                                MemoryFileCalls::pread,
                                MemoryFileCalls::fstat,
                                MemoryFileCalls::startWriteback,
                                MemoryFileCalls::lstat,
                                nullptr,
                                nullptr};
  return kCalls;
}

// Remembering the previous pointer lets Scopes nest, provided they end in reverse order on the
// thread that made them. The MemoryFiles must outlive its Scope.
MemoryFiles::Scope::Scope(MemoryFiles& files) : previous_(tCurrent) {
  tCurrent = &files;
}

MemoryFiles::Scope::~Scope() {
  tCurrent = previous_;
}

// Counts live drafts, so a file closed but not yet renamed or removed is included.
std::size_t MemoryFiles::openFiles() const {
  return static_cast<std::size_t>(
      std::count_if(drafts_.begin(), drafts_.end(), [](const Draft& d) { return d.live; }));
}

}  // namespace tarvolk
