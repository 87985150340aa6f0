// Files kept in memory, for a run that is to write no file (the preview server's renders):
// FileCalls that the sinks and the store write through as through the file system, whose
// files live in the MemoryFiles the calling thread has entered (MemoryFiles::Scope). A run
// with one job makes, writes and completes every file on its calling thread, so a run
// inside a Scope writes only into its MemoryFiles. On a thread without a Scope every call
// fails (EACCES), so nothing can reach the file system by mistake.
//
// The files behave as AtomicFile and the encoders' outputs (DescriptorOutput) need them to:
// open makes a new, empty regular file (O_EXCL); write writes at the file's position and
// moves it on, a position past the end leaving zero bytes between; lseek moves the
// position; pread reads without moving it; fstat says a regular file of its size; rename
// completes a file under its name (the file standing at that name is replaced), unlink
// removes one. The bytes of all files together are bounded: a write that would pass the
// bound fails with EFBIG, as a file-size limit fails a write.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "output/atomic_file.hpp"

namespace tarvolk {

class MemoryFiles {
 public:
  explicit MemoryFiles(std::size_t maxBytes);
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  // The calls that act on the MemoryFiles of the calling thread's Scope.
  static const FileCalls& calls();

  // Makes files the MemoryFiles of this thread's calls while it lives; the Scope that was
  // there before comes back after it.
  class Scope {
   public:
    explicit Scope(MemoryFiles& files);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    MemoryFiles* previous_;
  };

  // The complete files, by name, in the order they were completed (a name completed again
  // keeps its first place and takes the new content).
  const std::vector<std::pair<std::string, std::string>>& completed() const { return completed_; }
  // The complete files handed over, so that their bytes need not be copied; none are left.
  std::vector<std::pair<std::string, std::string>> takeCompleted() { return std::move(completed_); }
  // True once a write failed because the bytes would pass the bound.
  bool overflowed() const { return overflowed_; }
  // The bytes of every file, complete or not.
  std::size_t bytes() const { return bytes_; }
  // For checks: the files being written (not yet renamed or removed).
  std::size_t openFiles() const;

 private:
  struct Draft {
    std::string path;
    std::string bytes;
    std::size_t position = 0;  // where the next write goes
    bool open = false;
    bool live = false;  // false once renamed or removed
  };
  friend struct MemoryFileCalls;

  std::size_t maxBytes_;
  std::size_t bytes_ = 0;
  bool overflowed_ = false;
  std::vector<Draft> drafts_;  // a file's descriptor is kFirstDescriptor + its index
  std::vector<std::pair<std::string, std::string>> completed_;
};

}  // namespace tarvolk
