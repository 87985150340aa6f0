/*
 * Converts file and output failures into encoder failures, and the end of an animation file into
 * the sink's result.
 */
#include "output/animation_sink.hpp"

#include <cerrno>
#include <utility>

namespace tarvolk {

EncodeFailure writeFailureOf(const ByteOutput& out) {
  const auto failure = out.failure();
  return EncodeFailure{"write", failure ? failure->error : EIO, {}};
}

EncodeFailure encodeFailureOf(const StoreFailure& f) {
  return EncodeFailure{f.action, f.error, {}, f.inFolder};
}

AnimationFile::AnimationFile(std::string name, OutputTarget target, FileCalls calls)
    : name_(std::move(name)), target_(std::move(target)), file_(calls) {}

// Only returns the failure; AnimationSink::start passes it up to commitProduct, whose fail ends
// the encoder before dropping the file.
std::optional<EncodeFailure> AnimationFile::create() {
  if (auto f = file_.create(target_)) return encodeFailureOf(*f);
  return std::nullopt;
}

SinkResult AnimationFile::commit() {
  if (auto f = file_.commit()) return fail(encodeFailureOf(*f));
  return sinkStored(name_);
}

// Copies f into the member first because commit passes a temporary, and the result's reason must
// still point at something after this returns.
SinkResult AnimationFile::fail(const EncodeFailure& f) {
  file_.discard();
  failure_ = f;
  StoreFailure stored{failure_.action, failure_.error};
  stored.inFolder = failure_.inFolder;
  SinkResult result = sinkFailure(stored, name_, target_.path);
  result.reason = failure_.reason;
  return result;
}

}  // namespace tarvolk
