/*
 * Passes every call on to one of two writers. create picks the writer from the target's kind and
 * keeps the choice in streaming_, which the later calls follow until the next create.
 */
#include "output/output_file.hpp"

#include <cassert>

namespace tarvolk {

std::optional<StoreFailure> OutputFile::create(const OutputTarget& target) {
  assert(!isOpen() && "an output file is already open");
  // Set before the writer is started, so that failure() asks the right one even when create fails.
  streaming_ = target.kind != TargetKind::replaceFile;
  if (streaming_) return stream_.create(target);
  return file_.create(target.path.c_str());
}

void OutputFile::append(std::string_view bytes) {
  if (streaming_) {
    stream_.append(bytes);
  } else {
    file_.append(bytes);
  }
}

const std::optional<StoreFailure>& OutputFile::failure() const {
  return streaming_ ? stream_.failure() : file_.failure();
}

std::optional<StoreFailure> OutputFile::commit() {
  return streaming_ ? stream_.commit() : file_.commit();
}

void OutputFile::discard() {
  if (streaming_) {
    stream_.discard();
  } else {
    file_.discard();
  }
}

}  // namespace tarvolk
