// A file that appears under its name only when it is complete. It is written to a new
// temporary file in the same folder (created with O_EXCL, so nothing that already exists is
// ever opened or written through) and renamed over the name at commit, so the name holds
// either its earlier content or the complete new one, never a part.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "output/frame_store.hpp"

namespace tarvolk {

class AtomicFile {
 public:
  explicit AtomicFile(FileCalls calls = posixFileCalls()) : calls_(calls) {}
  ~AtomicFile() { discard(); }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Starts the file that will replace `name`: a new temporary file beside it, with the
  // permissions the umask leaves. Failure: "create" with the error of the last attempt.
  // Precondition: no file is open.
  std::optional<StoreFailure> create(const char* name);

  // Appends bytes, going on after short writes and interruptions. Failure: "write"; the
  // temporary file is then removed.
  std::optional<StoreFailure> write(std::string_view bytes);

  // Closes the temporary file and renames it over the name. Failure: "write" when the close
  // fails, "rename" when the rename does; the temporary file is then removed and the name
  // keeps what it held before.
  std::optional<StoreFailure> commit();

  // Removes the temporary file of an uncommitted file; does nothing when none is open.
  void discard();

  bool isOpen() const { return fd_ >= 0; }
  // The temporary file's name while one is open.
  const std::string& temporaryName() const { return temporary_; }

 private:
  FileCalls calls_;
  int fd_ = -1;
  std::string name_;
  std::string temporary_;
};

}  // namespace tarvolk
