#include "output/target_file.hpp"

#include <cassert>

namespace tarvolk {

std::optional<StoreFailure> TargetFile::create(const OutputTarget& target) {
  assert(!isOpen() && "a target file is created once");
  streaming_ = target.kind != TargetKind::replaceFile;
  if (!streaming_) {
    if (auto failure = file_.create(target.path.c_str())) return failure;
    // AtomicFile opens its temporary file for reading and writing.
    out_.emplace(file_.descriptor(), OutputReach::readable, calls_);
    return std::nullopt;
  }
  if (auto failure = stream_.create(target)) return failure;
  // The stream's own calls, each write with SIGPIPE held back as StreamFile's are.
  FileCalls calls = calls_;
  if (calls.write == posixFileCalls().write) calls.write = pipeSafeFileCalls().write;
  // Standard output may be a regular file, opened by the shell for writing only (>) or to
  // append (>>): its reach is the descriptor's.
  out_.emplace(stream_.descriptor(), reachOfDescriptor(stream_.descriptor(), calls_), calls);
  return std::nullopt;
}

ByteOutput& TargetFile::output() {
  assert(out_ && "the output of a file not created");
  return *out_;
}

std::optional<StoreFailure> TargetFile::commit() {
  assert(out_ && "commit of a file not created");
  const auto failure = out_->failure();
  out_.reset();
  if (failure) {
    if (streaming_) {
      stream_.discard();
    } else {
      file_.discard();
    }
    return failure;
  }
  return streaming_ ? stream_.commit() : file_.commit();
}

void TargetFile::discard() {
  out_.reset();
  if (streaming_) {
    stream_.discard();
  } else {
    file_.discard();
  }
}

}  // namespace tarvolk
