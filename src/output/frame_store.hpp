// Where plot-data frame files go. A frame's complete text is handed over in two steps: begin
// writes it where it is not yet visible under the frame's name (on a worker thread), commit
// puts it under the name (on the ordered thread, in frame order). A store either keeps all of
// the text under the frame's name or leaves the name as it was.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "output/atomic_file.hpp"

namespace tarvolk {

class FrameStore {
 public:
  // One frame file between begin and commit. Its destructor removes what it holds
  // uncommitted.
  class Pending {
   public:
    virtual ~Pending() = default;
  };

  virtual ~FrameStore() = default;

  // A Pending of this store, made before the threads that use it start.
  virtual std::unique_ptr<Pending> makePending() = 0;
  // Writes text as the coming content of `name` into pending, which holds nothing
  // uncommitted. May run on any thread, at the same time as begin of other Pendings and as
  // commit. On failure nothing is left and the name is untouched.
  virtual std::optional<StoreFailure> begin(Pending& pending, const char* name,
                                            std::string_view text) = 0;
  // Puts what begin wrote under its name; on failure the name keeps what it held before
  // (or stays absent) and no other file is left. Runs on one thread, in frame order.
  // Precondition: begin of pending succeeded since its last commit.
  virtual std::optional<StoreFailure> commit(Pending& pending) = 0;
  // Whether something stands at `name` now, which a commit under that name would replace;
  // true where the store cannot tell.
  virtual bool holds(const char* name) const {
    static_cast<void>(name);
    return true;
  }

  // begin and commit at once, with a Pending of the store's own: stores text as the
  // complete file `name`.
  std::optional<StoreFailure> store(const char* name, std::string_view text);

 private:
  std::unique_ptr<Pending> own_;
};

// Frame files in the current directory, each written through an AtomicFile: a new file
// with the permissions the umask leaves, created, written and closed by begin and renamed
// over the name by commit, so that a file, symbolic link, hard link or FIFO standing at the
// name is replaced, never written through or opened. A failed begin or commit removes only
// its temporary file; so does a signal meanwhile (see installInterruptCleanup).
class DirectoryStore final : public FrameStore {
 public:
  explicit DirectoryStore(FileCalls calls = posixFileCalls()) : calls_(calls) {}
  std::unique_ptr<Pending> makePending() override;
  std::optional<StoreFailure> begin(Pending& pending, const char* name,
                                    std::string_view text) override;
  std::optional<StoreFailure> commit(Pending& pending) override;
  bool holds(const char* name) const override;

 private:
  FileCalls calls_;
};

}  // namespace tarvolk
