#include "output/encoded_file_sink.hpp"

#include <cassert>
#include <cerrno>
#include <utility>

#include "output/pixel_frames.hpp"

namespace tarvolk {

EncodedFileSink::EncodedFileSink(std::string name, const ImageSettings& settings,
                                 double pictureSize, FileCalls calls)
    : name_(std::move(name)), settings_(settings), pictureSize_(pictureSize), file_(calls) {
  assert(areImageSettingsValid(settings) && "image settings out of range");
  assert(pictureSize > 0 && "the picture square has no size");
}

EncodedFileSink::~EncodedFileSink() {
  file_.discard();
}

int EncodedFileSink::maxFramesHeld() const {
  return maxPixelFramesHeld(settings_);
}

std::unique_ptr<FrameRenderer> EncodedFileSink::makeRenderer() {
  return std::make_unique<PixelRenderer>(settings_, pictureSize_);
}

std::unique_ptr<FrameProduct> EncodedFileSink::makeProduct() {
  return std::make_unique<PixelProduct>();
}

SinkResult EncodedFileSink::failure(const EncodeFailure& f) {
  file_.discard();
  failure_ = f;
  SinkResult result = sinkFailure(StoreFailure{failure_.action, failure_.error}, name_);
  result.reason = failure_.reason;
  return result;
}

SinkResult EncodedFileSink::commit(std::int64_t k, FrameProduct& product) {
  assert(k == framesCommitted_ + 1 && "frames are committed in order");
  const auto& pixels = static_cast<const PixelProduct&>(product);
  if (pixels.failure) return failure(*pixels.failure);
  if (k == 1) {
    if (auto f = file_.create(name_.c_str())) return failure(*f);
    if (auto f = start(file_.output())) return failure(*f);
  }
  if (auto f = add(pixels.view())) return failure(*f);
  framesCommitted_ = k;
  return {};
}

SinkResult EncodedFileSink::finish() {
  if (framesCommitted_ == 0) return {};
  if (auto f = end(file_.output())) return failure(*f);
  if (auto f = file_.commit()) return failure(*f);
  return sinkStored(name_);
}

WebpSink::WebpSink(std::string name, const ImageSettings& settings, double pictureSize,
                   int quality, FileCalls calls)
    : EncodedFileSink(std::move(name), settings, pictureSize, calls), quality_(quality) {
  assert(isValidWebpQuality(quality) && "a WebP quality runs from 0 to 100");
}

WebpSink::~WebpSink() = default;

std::optional<EncodeFailure> WebpSink::start(ByteOutput&) {
  const int size = settings().size;
  animation_ = std::make_unique<WebpAnimation>(size, size, WebpOptions{quality_});
  return std::nullopt;
}

std::optional<EncodeFailure> WebpSink::add(const FramePixels& frame) {
  return animation_->add(frame, settings().delay);
}

std::optional<EncodeFailure> WebpSink::end(ByteOutput& out) {
  return animation_->finish(out);
}

VideoSink::VideoSink(std::string name, const ImageSettings& settings, double pictureSize,
                     VideoFormat format, FrameRate rate, int quality, FileCalls calls)
    : EncodedFileSink(std::move(name), settings, pictureSize, calls) {
  options_.format = format;
  options_.width = options_.height = settings.size;
  options_.rate = rate;
  options_.quality = quality;
  assert(areValidVideoOptions(options_) && "video options out of range");
}

VideoSink::~VideoSink() = default;

std::optional<EncodeFailure> VideoSink::start(ByteOutput& out) {
  encoder_ = std::make_unique<VideoEncoder>(options_);
  return encoder_->start(out);
}

std::optional<EncodeFailure> VideoSink::add(const FramePixels& frame) {
  return encoder_->add(frame);
}

std::optional<EncodeFailure> VideoSink::end(ByteOutput&) {
  return encoder_->finish();
}

}  // namespace tarvolk
