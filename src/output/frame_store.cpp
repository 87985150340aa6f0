/*
 * Stores frame text through one AtomicFile per Pending: begin creates, writes and closes it,
 * commit completes it, and store does both with a Pending made on first use.
 */
#include "output/frame_store.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace tarvolk {

namespace {

struct PendingFile final : FrameStore::Pending {
  explicit PendingFile(FileCalls calls) : file(calls) {}
  AtomicFile file;  // one for every frame of its slot, so that its names' storage is reused
};

// The cast is unchecked, so pending must come from a DirectoryStore's makePending.
AtomicFile& fileOf(FrameStore::Pending& pending) {
  return static_cast<PendingFile&>(pending).file;
}

}  // namespace

std::optional<StoreFailure> FrameStore::store(const char* name, std::string_view text) {
  if (own_ == nullptr) own_ = makePending();
  if (auto failure = begin(*own_, name, text)) return failure;
  return commit(*own_);
}

std::unique_ptr<FrameStore::Pending> DirectoryStore::makePending() {
  return std::make_unique<PendingFile>(calls_);
}

std::optional<StoreFailure> DirectoryStore::begin(Pending& pending, const char* name,
                                                  std::string_view text) {
  AtomicFile& file = fileOf(pending);
  file.discard();
  if (auto failure = file.create(name)) return failure;
  if (auto failure = file.write(text)) return failure;
  return file.close();
}

std::optional<StoreFailure> DirectoryStore::commit(Pending& pending) {
  return fileOf(pending).commit();
}

bool DirectoryStore::holds(const char* name) const {
  struct stat status {};
  // Only ENOENT proves the name absent: another error, such as EACCES, gives true, and so does a
  // dangling symbolic link, which lstat does not follow.
  return calls_.lstat(name, &status) == 0 || errno != ENOENT;
}

}  // namespace tarvolk
