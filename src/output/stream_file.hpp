// A file written in place as a stream, for an animation whose name leads to a character
// device, a terminal, a FIFO, a socket or standard output (see resolveOutputTarget). It has
// the shape of BufferedFile: many small appends become few large writes, the first failure
// is kept, and commit writes the rest. Nothing is ever created, truncated, renamed or
// removed, so a stream cannot take back what it wrote: after a failure or a discard the
// bytes written so far stay where they went.
//
// A closed pipe or socket fails a write with EPIPE, reported like any other failure: each
// write keeps SIGPIPE blocked on its thread and takes back a SIGPIPE it raised itself, so
// that the signal does not end the process in the middle of an animation. The process's
// own handling of SIGPIPE (for standard output's dialogue) is not changed.
//
// A stream may keep its writer waiting as long as it likes: a FIFO's open until a reader
// comes, a write until the reader reads. Those waits (the open, the connect, each write)
// let SIGINT, SIGTERM and SIGHUP through whatever the thread blocks around them
// (InterruptSignalsAllowed), so that a signal ends the run there as anywhere else. A stream
// is therefore opened and written on the thread that commits files, where the clean-up
// runs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "output/atomic_file.hpp"
#include "output/output_target.hpp"

namespace tarvolk {

// The POSIX calls with each write made as a StreamFile makes it, SIGPIPE held back: for a
// writer of its own that writes into a stream's descriptor (see StreamFile::descriptor).
const FileCalls& pipeSafeFileCalls();

class StreamFile {
 public:
  explicit StreamFile(FileCalls calls = posixFileCalls(), std::size_t capacity = 1 << 16);
  ~StreamFile() { discard(); }
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  // Opens the target for writing in place:
  // - device: open with O_WRONLY | O_NOCTTY | O_CLOEXEC, neither created nor truncated nor
  //   made non-blocking: a FIFO waits for its reader, a terminal does not become the
  //   controlling one;
  // - socket: a Unix-domain stream socket connected to the path;
  // - standardOutput: descriptor 1 as it is, after stdout's buffer is flushed; it is not
  //   closed by this file.
  // Failure: "create" with the error of open, socket or connect (ENAMETOOLONG for a socket
  // path longer than a socket address holds), or EEXIST when what was opened is a regular
  // file or a directory (the name changed since it was resolved); nothing is open then.
  // Preconditions: no file is open; the target is not a file to replace.
  std::optional<StoreFailure> create(const OutputTarget& target);

  // Writes into a descriptor the caller keeps owning (and closes). Precondition: no file
  // is open; fd is open for writing.
  void attach(int fd);

  // Appends bytes; the buffer is written whenever it is full. After a failure append does
  // nothing more. Precondition: the file is open.
  void append(std::string_view bytes);

  // The first failure since create, if any.
  const std::optional<StoreFailure>& failure() const { return failure_; }

  // Writes what is buffered and closes a descriptor of its own. Returns the first failure
  // of the whole file: "write" for a write or a close that failed. Either way the file is
  // no longer open. Precondition: the file is open, or its create failed.
  std::optional<StoreFailure> commit();

  // Closes the file without writing what is buffered; does nothing when none is open.
  void discard();

  bool isOpen() const { return fd_ >= 0; }
  // The descriptor written to while the file is open (-1 otherwise), for a writer that
  // needs one; it stays this file's, to be closed by commit or discard. What the writer
  // writes itself goes before what is still buffered here.
  int descriptor() const { return fd_; }

 private:
  void flush();
  void reset();

  FileCalls calls_;
  std::size_t capacity_;
  int fd_ = -1;
  bool ownsFd_ = false;
  std::string buffer_;
  std::optional<StoreFailure> failure_;
};

}  // namespace tarvolk
