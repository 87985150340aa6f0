#include "output/atomic_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <random>
#include <string_view>

namespace tarvolk {

namespace {

int openFile(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
ssize_t writeFile(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}
int closeFile(int fd) {
  return ::close(fd);
}
int unlinkFile(const char* path) {
  return ::unlink(path);
}
int renameFile(const char* from, const char* to) {
  return std::rename(from, to);
}

off_t seekFile(int fd, off_t offset, int whence) {
  return ::lseek(fd, offset, whence);
}
ssize_t readFileAt(int fd, void* data, std::size_t size, off_t offset) {
  return ::pread(fd, data, size, offset);
}
int statFile(int fd, struct stat* status) {
  return ::fstat(fd, status);
}
int startFileWriteback(int fd) {
  return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}
int statEntry(const char* path, struct stat* status) {
  return ::lstat(path, status);
}
int openUnnamedFile(const char* folder, int flags, mode_t mode) {
  // An unnamed file is linked through /proc (linkUnnamedFile); without it only a process
  // allowed to link a descriptor itself could give the file its name, so none is made.
  if (::access("/proc/self/fd", X_OK) != 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::open(folder, flags | O_TMPFILE, mode);
}
int linkUnnamedFile(int fd, const char* name) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, path, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
}

constexpr FileCalls kPosixFileCalls = {
    openFile,   writeFile, closeFile,          unlinkFile, renameFile,      seekFile,
    readFileAt, statFile,  startFileWriteback, statEntry,  openUnnamedFile, linkUnnamedFile};

// The openUnnamed of calls whose file system refused an unnamed file (no O_TMPFILE there):
// its files are named temporary files from then on, in this process.
std::atomic<int (*)(const char*, int, mode_t)> gUnnamedRefusedBy{nullptr};

// The errors of an O_TMPFILE open where the file system or kernel cannot make such a file.
bool refusesUnnamed(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// The temporary files that exist now, for the signal handler: a slot holds the name of one
// temporary file from just after it was created until just before it is renamed or just
// after it is removed, kUnnamedSlot for a file without a name (which ends with the
// process: nothing to remove), and is empty otherwise. Setting and clearing a slot happen with the
// clean-up's signals blocked on the thread that does it, so a handler on that thread sees a
// slot either empty or naming a file the program created and still owns, and one on
// another thread at worst a name just removed.
using CleanupSlot = std::atomic<const char*>;
static_assert(CleanupSlot::is_always_lock_free, "the signal handler reads the slots");
CleanupSlot gCleanupSlots[kMaxOpenAtomicFiles];
constexpr char kUnnamedSlot[] = "";

// The handler's hand-shake with the threads that create files: a creation counts itself in
// gCreating, then looks at gEnding; the handler sets gEnding, then waits for gCreating to
// fall to 0 before it reads the slots. In the one order of these sequentially consistent
// operations either the creation sees gEnding and gives up, or the handler waits for it and
// then finds its name in a slot.
std::atomic<bool> gEnding{false};
std::atomic<int> gCreating{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler reads them");

// Puts name into a free slot; returns its index, or -1 when every slot is taken.
int claimCleanupSlot(const char* name) {
  for (int i = 0; i < kMaxOpenAtomicFiles; ++i) {
    const char* expected = nullptr;
    // Release: the name's characters are in place before the handler can see the pointer.
    if (gCleanupSlots[i].compare_exchange_strong(expected, name, std::memory_order_release,
                                                 std::memory_order_relaxed)) {
      return i;
    }
  }
  return -1;
}

// Changes what a claimed slot names.
void renameCleanupSlot(int slot, const char* name) {
  gCleanupSlots[slot].store(name, std::memory_order_release);
}

void releaseCleanupSlot(int& slot) {
  if (slot < 0) return;
  gCleanupSlots[slot].store(nullptr, std::memory_order_release);
  slot = -1;
}

// The signals that end a run from outside, and SIGPIPE, which a write to standard output
// raises when the dialogue's reader has gone: each removes the temporary files first.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t cleanupSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kCleanupSignals) sigaddset(&set, signal);
  return set;
}

// The line the handler takes off a terminal (see setInterruptErase): the descriptor, -1 for
// none, and the bytes, set before the descriptor.
std::atomic<int> gEraseFd{-1};
std::atomic<const char*> gEraseBytes{nullptr};
std::atomic<std::size_t> gEraseSize{0};
static_assert(std::atomic<const char*>::is_always_lock_free &&
                  std::atomic<std::size_t>::is_always_lock_free,
              "the signal handler reads them");

void eraseLine() {
  const int fd = gEraseFd.load();
  if (fd < 0) return;
  const char* bytes = gEraseBytes.load();
  const std::size_t size = gEraseSize.load();
  // One try: the process is ending, and a terminal that takes nothing changes nothing.
  if (bytes != nullptr) (void)!::write(fd, bytes, size);
}

// Only async-signal-safe calls: unlink, write, sigaction and raise. The creations under way
// on other threads take a system call each, so the wait is short.
extern "C" void removeTemporariesAndRaise(int signal) {
  gEnding.store(true);
  while (gCreating.load() != 0) {
  }
  for (CleanupSlot& slot : gCleanupSlots) {
    const char* name = slot.load(std::memory_order_acquire);
    if (name != nullptr && name[0] != '\0') ::unlink(name);
  }
  eraseLine();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void catchUnlessIgnored(int signal) {
  struct sigaction previous {};
  if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = removeTemporariesAndRaise;
  action.sa_mask = cleanupSignalSet();
  sigaction(signal, &action, nullptr);
}

constexpr int kCreateAttempts = 100;
// The longest file name most file systems take.
constexpr std::size_t kMaxBaseNameLength = 255;
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kSuffixLength = 8;

// Writes DIR/.NAME.tmp-XXXXXXXX for name DIR/NAME into temporary, reusing its storage: a
// name that no run of this program uses for anything else. NAME is cut short where the
// whole would not fit in one directory entry.
void setTemporaryName(const std::string& name, unsigned suffix, std::string& temporary) {
  const std::size_t slash = name.rfind('/');
  const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t room = kMaxBaseNameLength - 1 - kTemporaryMark.size() - kSuffixLength;
  const std::size_t baseLength = std::min(name.size() - baseStart, room);
  char tail[kSuffixLength + 1];
  std::snprintf(tail, sizeof tail, "%08x", suffix);
  temporary.assign(name, 0, baseStart);
  temporary += '.';
  temporary.append(name, baseStart, baseLength);
  temporary += kTemporaryMark;
  temporary.append(tail, kSuffixLength);
}

// Writes the folder of name DIR/NAME into folder, reusing its storage: DIR, "." for a name
// without one.
void setFolderName(const std::string& name, std::string& folder) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    folder.assign(1, '.');
  } else {
    folder.assign(name, 0, slash == 0 ? 1 : slash);
  }
}

unsigned randomSuffix() {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  return seed ^ (counter.fetch_add(1) * 2654435761u) ^ static_cast<unsigned>(::getpid());
}

}  // namespace

const FileCalls& posixFileCalls() {
  return kPosixFileCalls;
}

int renameWithoutReplacing(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(from, to) != 0) return -1;
  // The file is under its name now; the temporary name goes, as a rename would take it.
  ::unlink(from);
  return 0;
}

FileCalls withoutReplacing(FileCalls calls) {
  calls.rename = renameWithoutReplacing;
  return calls;
}

void installInterruptCleanup() {
  for (const int signal : kCleanupSignals) catchUnlessIgnored(signal);
  std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

thread_local FilesCommittedElsewhere::Looks tLooks;

// Whether this create on a marked thread looks for what stands at its name.
bool looksThisTime(FilesCommittedElsewhere::Looks& looks) {
  if (looks.createsToSkip == 0) return true;
  --looks.createsToSkip;
  return false;
}

// After a look: on every create again once something was found; after the second miss in a
// row 1 create unlooked, then 2, 4, ... up to kMostCreatesUnlooked.
void noteLook(FilesCommittedElsewhere::Looks& looks, bool found) {
  if (found) {
    looks.missesInARow = 0;
    return;
  }
  ++looks.missesInARow;
  if (looks.missesInARow < 2) return;
  const int doublings = std::min(looks.missesInARow - 2, 30);
  looks.createsToSkip = std::min(1 << doublings, kMostCreatesUnlooked);
}

}  // namespace

FilesCommittedElsewhere::FilesCommittedElsewhere() : previous_(tLooks) {
  tLooks = Looks{.marked = true};
}

FilesCommittedElsewhere::~FilesCommittedElsewhere() {
  tLooks = previous_;
}

bool areFilesCommittedElsewhere() {
  return tLooks.marked;
}

sigset_t withInterruptSignalsAllowed(sigset_t mask) {
  for (const int signal : kInterruptSignals) sigdelset(&mask, signal);
  return mask;
}

InterruptSignalsAllowed::InterruptSignalsAllowed() {
  sigset_t current;
  pthread_sigmask(SIG_SETMASK, nullptr, &current);
  previous_ = current;
  const sigset_t allowed = withInterruptSignalsAllowed(current);
  pthread_sigmask(SIG_SETMASK, &allowed, nullptr);
}

InterruptSignalsAllowed::~InterruptSignalsAllowed() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void setInterruptErase(int fd, std::string_view bytes) {
  gEraseFd.store(-1);
  gEraseBytes.store(bytes.data());
  gEraseSize.store(bytes.size());
  gEraseFd.store(fd);
}

void clearInterruptErase() {
  gEraseFd.store(-1);
}

CleanupSignalsBlocked::CleanupSignalsBlocked() {
  const sigset_t set = cleanupSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

CleanupSignalsBlocked::~CleanupSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

namespace {

// Counts one creation under way for the signal handler (see gCreating) while it lives.
class CreationUnderWay {
 public:
  CreationUnderWay() { gCreating.fetch_add(1); }
  ~CreationUnderWay() { gCreating.fetch_sub(1); }
  CreationUnderWay(const CreationUnderWay&) = delete;
  CreationUnderWay& operator=(const CreationUnderWay&) = delete;
  // False once the handler has begun: nothing may be created any more.
  bool allowed() const { return !gEnding.load(); }
};

// Whether a failure to make the temporary file is the folder's: not the process's own
// (out of descriptors or memory, interrupted) and not a name that stayed taken.
bool isFolderError(int error) {
  return error != EMFILE && error != ENFILE && error != ENOMEM && error != EINTR && error != EEXIST;
}

}  // namespace

std::optional<StoreFailure> AtomicFile::create(const char* name) {
  assert(!isOpen() && "an atomic file is already open");
  dropReplaced();
  name_.assign(name);
  // Each name is in a slot before its file can exist, so a handler on any thread that
  // looks after this creation finds it.
  const CleanupSignalsBlocked blocked;
  const CreationUnderWay creation;
  if (!creation.allowed()) return StoreFailure{"create", EINTR};
  const bool unnamedPossible =
      calls_.openUnnamed != nullptr && calls_.linkUnnamed != nullptr &&
      gUnnamedRefusedBy.load(std::memory_order_relaxed) != calls_.openUnnamed;
  // Where the calls make unnamed files the look comes first, as it decides which kind of
  // file this is; otherwise after the temporary file, so that its descriptor never makes
  // the creation fail.
  if (unnamedPossible && !somethingAtName() && createUnnamed()) return std::nullopt;
  setTemporaryName(name_, randomSuffix(), temporary_);
  cleanupSlot_ = claimCleanupSlot(temporary_.c_str());
  if (cleanupSlot_ < 0) {
    temporary_.clear();
    return StoreFailure{"create", EMFILE};
  }
  int error = EEXIST;
  for (int attempt = 0; attempt < kCreateAttempts && error == EEXIST; ++attempt) {
    if (attempt > 0) {
      // A new name for the slot: out of it while the characters change.
      releaseCleanupSlot(cleanupSlot_);
      setTemporaryName(name_, randomSuffix(), temporary_);
      cleanupSlot_ = claimCleanupSlot(temporary_.c_str());
      if (cleanupSlot_ < 0) break;
    }
    fd_ = calls_.open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      // A failure here only leaves the old file's removal to the rename.
      if (!unnamedPossible && tLooks.marked && looksThisTime(tLooks)) {
        replaced_ = ::open(name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        noteLook(tLooks, replaced_ >= 0);
      }
      return std::nullopt;
    }
    error = errno;
  }
  if (cleanupSlot_ < 0) error = EMFILE;
  releaseCleanupSlot(cleanupSlot_);
  temporary_.clear();
  return StoreFailure{"create", error, isFolderError(error)};
}

bool AtomicFile::somethingAtName() {
  if (!tLooks.marked) {
    struct stat entry;
    return calls_.lstat(name_.c_str(), &entry) == 0;
  }
  if (!looksThisTime(tLooks)) return false;
  replaced_ = ::open(name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  noteLook(tLooks, replaced_ >= 0);
  return replaced_ >= 0;
}

bool AtomicFile::createUnnamed() {
  cleanupSlot_ = claimCleanupSlot(kUnnamedSlot);
  if (cleanupSlot_ < 0) return false;  // the named file's create reports it
  setFolderName(name_, temporary_);
  const int fd = calls_.openUnnamed(temporary_.c_str(), O_RDWR | O_CLOEXEC, 0666);
  const int error = errno;
  temporary_.clear();
  if (fd < 0) {
    // Any other failure is the named file's to meet and report as it always has.
    if (refusesUnnamed(error)) gUnnamedRefusedBy.store(calls_.openUnnamed);
    releaseCleanupSlot(cleanupSlot_);
    return false;
  }
  fd_ = fd;
  unnamed_ = fd;
  return true;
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

std::optional<StoreFailure> AtomicFile::close() {
  assert(isOpen() && fd_ >= 0 && "close of an atomic file that is not open or closed already");
  const int fd = fd_;
  fd_ = -1;
  // An unnamed file ends with its last descriptor: that one stays open until the link.
  if (unnamed_ >= 0) return std::nullopt;
  // The rename over a file would start this writing itself (ext4), on the committing thread.
  // A hint: its failure changes nothing, and the writing's own errors are not close's.
  if (replaced_ >= 0) calls_.startWriteback(fd);
  if (calls_.close(fd) != 0) {
    const int error = errno;
    forgetTemporary();
    return StoreFailure{"write", error};
  }
  return std::nullopt;
}

std::optional<StoreFailure> AtomicFile::commit() {
  assert(isOpen() && "commit of an atomic file that is not open");
  if (fd_ >= 0) {
    if (auto failure = close()) return failure;
  }
  const CleanupSignalsBlocked blocked;
  if (unnamed_ >= 0) {
    std::optional<StoreFailure> failure = linkUnnamedAtName();
    if (unnamed_ < 0) return failure;  // linked, or failed for good
    // Something stands at the name: it is replaced as the named file's would be.
    if ((failure = linkUnnamedAtTemporary())) return failure;
  }
  // Out of the handler's reach before the name changes, so it never removes the complete
  // file under its name.
  releaseCleanupSlot(cleanupSlot_);
  if (calls_.rename(temporary_.c_str(), name_.c_str()) != 0) {
    const int error = errno;
    calls_.unlink(temporary_.c_str());
    temporary_.clear();
    return StoreFailure{"create", error};
  }
  temporary_.clear();
  return std::nullopt;
}

// Links the unnamed file at the name and closes it. Failure: "create" with the link's
// error (EEXIST leaves the file open, any other discards it), "write" when the close fails
// (the name is then removed again: nothing stood there).
std::optional<StoreFailure> AtomicFile::linkUnnamedAtName() {
  if (calls_.linkUnnamed(unnamed_, name_.c_str()) != 0) {
    const int error = errno;
    if (error != EEXIST) discard();
    return StoreFailure{"create", error};
  }
  releaseCleanupSlot(cleanupSlot_);
  const int fd = unnamed_;
  unnamed_ = -1;
  if (calls_.close(fd) != 0) {
    const int error = errno;
    calls_.unlink(name_.c_str());
    return StoreFailure{"write", error};
  }
  return std::nullopt;
}

// Gives the unnamed file a temporary name beside the name (see create) and closes it, so
// that a rename puts it over what stands at the name. Failure: "create" with the link's
// error, or EINTR once the signal clean-up has begun; "write" when the close fails.
std::optional<StoreFailure> AtomicFile::linkUnnamedAtTemporary() {
  const CreationUnderWay creation;
  if (!creation.allowed()) {
    discard();
    return StoreFailure{"create", EINTR};
  }
  int error = EEXIST;
  for (int attempt = 0; attempt < kCreateAttempts && error == EEXIST; ++attempt) {
    // In the slot before the file can be under it; out of it while the characters change.
    renameCleanupSlot(cleanupSlot_, kUnnamedSlot);
    setTemporaryName(name_, randomSuffix(), temporary_);
    renameCleanupSlot(cleanupSlot_, temporary_.c_str());
    error = calls_.linkUnnamed(unnamed_, temporary_.c_str()) == 0 ? 0 : errno;
  }
  if (error != 0) {
    renameCleanupSlot(cleanupSlot_, kUnnamedSlot);
    discard();
    return StoreFailure{"create", error};
  }
  const int fd = unnamed_;
  unnamed_ = -1;
  if (calls_.close(fd) != 0) {
    error = errno;
    forgetTemporary();
    return StoreFailure{"write", error};
  }
  return std::nullopt;
}

void AtomicFile::discard() {
  dropReplaced();
  if (!isOpen()) return;
  if (unnamed_ >= 0) {
    // Its last descriptor: the file goes with it.
    calls_.close(unnamed_);
    unnamed_ = -1;
    fd_ = -1;
    const CleanupSignalsBlocked blocked;
    releaseCleanupSlot(cleanupSlot_);
    temporary_.clear();
    return;
  }
  if (fd_ >= 0) calls_.close(fd_);
  fd_ = -1;
  forgetTemporary();
}

void AtomicFile::dropReplaced() {
  if (replaced_ < 0) return;
  ::close(replaced_);
  replaced_ = -1;
}

// Removes the temporary file, then takes it out of the handler's reach. In this order a
// handler running on another thread meanwhile (this one has the signals blocked, as the
// pipeline's workers do) finds the name until the file is gone; it may remove the name
// once more, which then no longer exists.
void AtomicFile::forgetTemporary() {
  const CleanupSignalsBlocked blocked;
  calls_.unlink(temporary_.c_str());
  releaseCleanupSlot(cleanupSlot_);
  temporary_.clear();
}

}  // namespace tarvolk
