// A file that appears under its name only when it is complete. It is written to a new
// temporary file in the same folder (created with O_EXCL, so nothing that already exists is
// ever opened or written through) and renamed over the name at commit, so the name holds
// either its earlier content or the complete new one, never a part. Whatever stood at the
// name (a file, a symbolic link, a hard link, a FIFO) is replaced as a directory entry;
// its target or its other names keep their content.
//
// Where nothing stands at the name when create looks (a first run), the file is made
// without a name instead (FileCalls::openUnnamed: O_TMPFILE in the name's folder), its
// descriptor kept open through close, and commit links it at the name (linkUnnamed) and
// closes it: one directory operation where the temporary file takes two, and nothing to
// remove if the process ends first. When something has appeared at the name by then (or
// stood there unseen: see the looks below), the link fails with EEXIST and the file is
// linked at a temporary name and renamed over the name as a named one is, so that a run
// that keeps every file (withoutReplacing) fails its commit with "create" and EEXIST as it
// always has. An unmarked thread looks with lstat (FileCalls::lstat); a marked one with its
// own looks, and a create it does not look at makes an unnamed file. Calls without
// openUnnamed or linkUnnamed (the preview server's MemoryFiles), and a file system that
// refuses O_TMPFILE (EOPNOTSUPP, EISDIR, EINVAL: remembered for the process's calls of that
// openUnnamed), make named temporary files only; any other failure of the unnamed open is
// left to the named file's create to meet and report. The unnamed file gets the
// permissions the umask leaves, as the named one does.
//
// The cost of replacing a file is mostly the removal of the old one, which the file system
// does in the rename that drops its last name, and the start of the new file's writing to
// the disk, which ext4 does there too when a rename replaces a file. So that both happen on
// the thread that wrote the file rather than on the one that commits, on a thread marked
// FilesCommittedElsewhere (the frame pipeline's workers) create also takes a reference to
// whatever stands at the name then (an O_PATH | O_NOFOLLOW descriptor, which
// opens nothing: no read or write, no FIFO or device open, no link followed) and, when
// there is one, close starts the writing of the new file's pages (FileCalls::startWriteback,
// without waiting). A new file, where nothing stood, is left to the file system's own
// writeback, as one written in place would be. The reference is dropped by the next create,
// discard or the destructor, so the old file's removal ends there: in the frame pipeline on
// the worker that reuses the product. Neither changes what the name holds or when.
//
// Looking for a name that is not there is what costs in a folder that several workers
// create files in at once: the file system looks the name up on its disk under the
// folder's lock, which the creations and renames of the others hold. So a marked thread
// that has looked twice in a row and found nothing (a first run in an empty folder, or the
// frames past the end of an earlier, shorter run) looks again only after skipping creates,
// 1 after the second miss, then 2, 4, ... up to kMostCreatesUnlooked, and on every create
// again once a look finds something. The files of those creates simply replace (or not)
// without the reference and the writeback's start: as on an unmarked thread.
//
// The temporary file of every open AtomicFile (an unnamed one holds its slot with no name)
// is known to the signal clean-up
// (installInterruptCleanup), so an interrupted run leaves neither a partial file under a
// name nor a temporary file. Any thread may create, write, close and discard a file (the
// frame pipeline's workers do); one AtomicFile is used by one thread at a time. The threads
// other than the one that commits (renames) files keep the clean-up's signals blocked
// (CleanupSignalsBlocked), so that the handler runs on the committing thread, never between
// a file's leaving the clean-up's list and its rename. The handler removes the temporary
// files of every thread: it first stops new files from being created and waits for the
// creations under way, so that none appears after it has looked. A temporary name is known
// to the clean-up from just before its file is created, so a signal in that moment may try
// to remove a name that is not there yet, or (when the random name turns out to be taken,
// which create then retries with another) a file of that name that another program made.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvolk {

// What went wrong with one file: the action that failed ("create" or "write") and the
// system's error number.
struct StoreFailure {
  const char* action;
  int error;
  // The folder refused the new temporary file (the name's folder cannot be written, is
  // full, or is not there): the failure is the folder's rather than the name's.
  bool inFolder = false;
};

// The system calls a file is written with; tests replace them to inject faults, and the
// preview server's renders keep their files in memory with them (MemoryFiles). lseek,
// pread and fstat serve the writers that go back into what they wrote (ByteOutput).
struct FileCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*close)(int fd);
  int (*unlink)(const char* path);
  int (*rename)(const char* from, const char* to);
  off_t (*lseek)(int fd, off_t offset, int whence);
  ssize_t (*pread)(int fd, void* data, std::size_t size, off_t offset);
  int (*fstat)(int fd, struct stat* status);
  // Starts writing fd's changed pages to the disk without waiting for them (for the file
  // that replaces another: see AtomicFile). A hint: its result is not looked at.
  int (*startWriteback)(int fd);
  // What stands at path itself, a symbolic link not followed.
  int (*lstat)(const char* path, struct stat* status);
  // A new file without a name in folder (open's O_TMPFILE, flags added to it), and the
  // linking of such a file's descriptor at name, which fails with EEXIST where something
  // stands there. nullptr where the calls cannot make such files (AtomicFile then always
  // writes a named temporary file).
  int (*openUnnamed)(const char* folder, int flags, mode_t mode);
  int (*linkUnnamed)(int fd, const char* name);
};

// The plain POSIX calls; startWriteback is sync_file_range with SYNC_FILE_RANGE_WRITE,
// linkUnnamed linkat through /proc/self/fd; without /proc, openUnnamed fails with
// EOPNOTSUPP (as where the file system has no unnamed files), as nothing could link them.
const FileCalls& posixFileCalls();

// Renames from to `to` only where nothing stands at `to`: renameat2 with RENAME_NOREPLACE,
// or, where the file system does not know it (EINVAL, ENOSYS), a hard link at `to` and the
// removal of from. Fails with EEXIST when something stands there, which keeps it.
int renameWithoutReplacing(const char* from, const char* to);

// calls with their rename made one that replaces nothing (renameWithoutReplacing), for a run
// that keeps every file it finds: an AtomicFile's commit then fails with "create" and
// EEXIST where a file has appeared at its name since the run looked.
FileCalls withoutReplacing(FileCalls calls);

// The most AtomicFiles that can be open (created, not yet committed or discarded) at the same
// time in one process: room for every frame the frame pipeline holds (64 workers x 2 frames)
// and a few animation files besides. The pipeline checks at compile time that it fits.
inline constexpr int kMaxOpenAtomicFiles = 160;

// The most creates a thread marked FilesCommittedElsewhere makes in a row without looking
// for what stands at the name, after its looks kept finding nothing (see AtomicFile).
inline constexpr int kMostCreatesUnlooked = 64;

class AtomicFile {
 public:
  explicit AtomicFile(FileCalls calls = posixFileCalls()) : calls_(calls) {}
  ~AtomicFile() { discard(); }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Starts the file that will replace `name`: a new unnamed file in its folder where
  // nothing stands at the name (see above), otherwise a new temporary file beside it,
  // DIR/.NAME.tmp-XXXXXXXX (the base name shortened where the whole would pass 255
  // characters), with the permissions the umask leaves (as for a new file of fopen's "w").
  // The name itself is not touched. Failure: "create" with the error of the last attempt,
  // EMFILE when kMaxOpenAtomicFiles are open already, or EINTR once the signal clean-up has
  // begun (the process is ending); no file is left.
  // Precondition: this file is not open.
  std::optional<StoreFailure> create(const char* name);

  // Appends bytes, going on after short writes and interruptions. Failure: "write"; the
  // temporary file is then removed and this file is no longer open.
  // Precondition: the file is open.
  std::optional<StoreFailure> write(std::string_view bytes);

  // Closes the temporary file (an unnamed one only gives up descriptor(): it must stay open
  // until commit links it), which stays open in the sense of isOpen (known to the
  // clean-up, not yet under its name) until commit or discard. Lets the costly part of a
  // file end on the thread that wrote it, and only the rename wait for commit (when a file
  // stood at the name, its pages are put on their way to the disk first). Failure:
  // "write" when the close fails; the temporary file is then removed and this file is no
  // longer open. Precondition: the file is open and not closed yet.
  std::optional<StoreFailure> close();

  // Closes the temporary file (unless close did) and renames it over the name; an unnamed
  // file is linked at the name, then closed (see above). Failure:
  // "write" when the close fails, "create" when the rename does (the name cannot take the
  // file: a directory stands there, the folder is full, ...); the temporary file is then
  // removed and the name keeps what it held before. Either way the file is no longer open.
  // Precondition: the file is open.
  std::optional<StoreFailure> commit();

  // Removes the temporary file of an uncommitted file; drops the reference to what stood at
  // the name (see above) in any case.
  void discard();

  // True from a successful create until commit, discard or a failure.
  bool isOpen() const { return cleanupSlot_ >= 0; }
  // The temporary file's descriptor, open for reading and writing, from create until close,
  // commit, discard or a failure; -1 otherwise. For writers that seek or read back what
  // they wrote (ByteOutput): bytes written through it bypass write, so the writer reports
  // its own failures and discards the file after one.
  int descriptor() const { return fd_; }
  // The temporary file's name while one is open; empty for an unnamed file.
  const std::string& temporaryName() const { return temporary_; }

 private:
  void forgetTemporary();

  void dropReplaced();

  bool somethingAtName();
  bool createUnnamed();
  std::optional<StoreFailure> linkUnnamedAtName();
  std::optional<StoreFailure> linkUnnamedAtTemporary();

  FileCalls calls_;
  int fd_ = -1;
  int replaced_ = -1;     // O_PATH descriptor of what stood at the name at create, or -1
  int unnamed_ = -1;      // the unnamed file's descriptor, open until it is linked, or -1
  int cleanupSlot_ = -1;  // where the signal clean-up finds the temporary name
  std::string name_;
  std::string temporary_;
};

// Marks the calling thread, while it lives, as one whose atomic files another thread
// commits: create then moves the removal of the file it replaces to this thread (see
// AtomicFile). On the thread that commits, that would only cost two calls more a file.
// The thread starts looking at every create; what it saw before the marking is not kept.
class FilesCommittedElsewhere {
 public:
  FilesCommittedElsewhere();
  ~FilesCommittedElsewhere();
  FilesCommittedElsewhere(const FilesCommittedElsewhere&) = delete;
  FilesCommittedElsewhere& operator=(const FilesCommittedElsewhere&) = delete;

  // What a marked thread has learnt of the names it created: the looks in a row that found
  // nothing, and the creates still to make before it looks again.
  struct Looks {
    bool marked = false;
    int missesInARow = 0;
    int createsToSkip = 0;
  };

 private:
  Looks previous_;
};

// True on a thread while a FilesCommittedElsewhere lives on it.
bool areFilesCommittedElsewhere();

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary file of every open
// AtomicFile (and take the line setInterruptErase names off its terminal) before the signal
// ends the process as it otherwise would, so an interrupted run, or one whose standard
// output's reader went away, leaves only complete files. A signal the process was started
// with ignored stays ignored. SIGXFSZ is ignored, so that a file-size limit fails the write
// (and is reported) instead of killing the process in the middle of a file. The writes to
// a stream hold their own SIGPIPE back (see StreamFile), so this clean-up's SIGPIPE is
// that of the dialogue on standard output, or one sent from outside.
void installInterruptCleanup();

// While set, the clean-up writes bytes to fd before the signal ends the process: the
// clearing of a line shown on a terminal (the progress line), so that an interrupted run
// leaves the terminal as a finished one does. bytes must outlive the setting (a constant).
// One line at a time: a new setting replaces the one before.
void setInterruptErase(int fd, std::string_view bytes);
void clearInterruptErase();

// Blocks the clean-up's signals (SIGINT, SIGTERM, SIGHUP, SIGPIPE) on the calling thread
// while it lives, then restores the thread's signal mask. Threads started meanwhile inherit
// the block: start the threads that write no file under one, so that the signals reach the
// thread that does.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked();
  ~CleanupSignalsBlocked();
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// The mask for a thread about to wait on a stream (a FIFO's open, a write a stalled reader
// keeps waiting): mask without SIGINT, SIGTERM and SIGHUP, so that they end the run during
// the wait whatever blocks them around it. SIGPIPE stays as it was. For the thread that
// commits files only, where the clean-up is to run (see AtomicFile).
sigset_t withInterruptSignalsAllowed(sigset_t mask);

// Unblocks SIGINT, SIGTERM and SIGHUP on the calling thread while it lives (see
// withInterruptSignalsAllowed), then restores the thread's signal mask.
class InterruptSignalsAllowed {
 public:
  InterruptSignalsAllowed();
  ~InterruptSignalsAllowed();
  InterruptSignalsAllowed(const InterruptSignalsAllowed&) = delete;
  InterruptSignalsAllowed& operator=(const InterruptSignalsAllowed&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace tarvolk
