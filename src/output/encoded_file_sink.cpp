/*
 * Encodes rendered frames into one output file. Renderers fill pixel products, commit passes these
 * in order to the encoder, which writes to the target file's output, and finish ends the encoding
 * and commits the file. Target and encoder are made at the first commit, so a run without frames
 * creates neither. Errors met on the way end in one place that drops the encoder, then the file.
 * The two sinks at the end supply the encoder and say whether frames are opaque.
 */
#include "output/encoded_file_sink.hpp"

#include <cassert>
#include <cerrno>
#include <utility>

#include "output/encoder_library.hpp"
#include "output/pixel_frames.hpp"

namespace tarvolk {

EncodedFileSink::EncodedFileSink(std::string name, OutputTarget target,
                                 const ImageSettings& settings, double pictureSize, bool opaque,
                                 FileCalls calls)
    : name_(std::move(name)),
      target_(std::move(target)),
      settings_(settings),
      pictureSize_(pictureSize),
      opaque_(opaque),
      file_(calls) {
  assert(areImageSettingsValid(settings) && "image settings out of range");
  assert(pictureSize > 0 && "the picture square has no size");
}

EncodedFileSink::~EncodedFileSink() {
  // The encoder goes first because it was started on the file's output.
  resetEncoder();
  file_.discard();
}

void EncodedFileSink::resetEncoder() {
  // Held until the function returns, so it covers the whole of the encoder's destructor.
  const CleanupSignalsBlocked blocked;
  encoder_.reset();
}

int EncodedFileSink::maxFramesHeld() const {
  return maxPixelFramesHeld(settings_);
}

int EncodedFileSink::maxRenderers() const {
  return maxPixelRenderers(settings_);
}

bool EncodedFileSink::wantsFaces() const {
  return settings_.colours.fill.has_value();
}

std::unique_ptr<FrameRenderer> EncodedFileSink::makeRenderer() {
  return std::make_unique<PixelRenderer>(settings_, pictureSize_, opaque_);
}

std::unique_ptr<FrameProduct> EncodedFileSink::makeProduct() {
  return std::make_unique<PixelProduct>();
}

// Drops the encoder and the unfinished file, then builds the result. A StoreFailure has no room
// for the library's words, so the reason is added to the result afterwards.
SinkResult EncodedFileSink::failure(const EncodeFailure& f) {
  resetEncoder();
  file_.discard();
  failure_ = f;
  StoreFailure stored{failure_.action, failure_.error};
  stored.inFolder = failure_.inFolder;
  SinkResult result = sinkFailure(stored, name_, target_.path);
  result.reason = failure_.reason;
  return result;
}

// Loads the encoders before creating the target, so a failed load leaves the target untouched.
// Called by commit with the signals already blocked.
std::optional<EncodeFailure> EncodedFileSink::start() {
  std::string error;
  const EncoderFactories* factories = encoderFactories(error);
  if (factories == nullptr) {
    return EncodeFailure{"encode", 0, "the encoders cannot be loaded: " + error};
  }
  if (auto f = file_.create(target_)) return encodeFailureOf(*f);
  encoder_ = makeEncoder(*factories);
  return encoder_->start(file_.output());
}

SinkResult EncodedFileSink::commit(std::int64_t k, FrameProduct& product) {
  assert(k == framesCommitted_ + 1 && "frames are committed in order");
  // The cast relies on the product coming from makeProduct, which makes nothing but PixelProduct.
  const auto& pixels = static_cast<const PixelProduct&>(product);
  // An error met while rendering travels inside the product and is reported here, before the frame
  // reaches the encoder.
  if (pixels.failure) return failure(*pixels.failure);
  std::optional<EncodeFailure> f;
  {
    const CleanupSignalsBlocked blocked;
    // Frames count from 1, so the first one opens the file. When that fails add is skipped, as
    // there may be no encoder yet.
    if (k == 1) f = start();
    if (!f) f = encoder_->add(pixels.view());
  }
  if (f) return failure(*f);
  // Advanced only on success: when the first frame fails it stays 0, and finish then returns an
  // empty result.
  framesCommitted_ = k;
  return {};
}

SinkResult EncodedFileSink::finish() {
  if (framesCommitted_ == 0) return {};
  std::optional<EncodeFailure> f;
  {
    const CleanupSignalsBlocked blocked;
    f = encoder_->finish();
  }
  // Destroyed before the file is committed, so no encoder still holds the output by then.
  resetEncoder();
  if (f) return failure(*f);
  if (auto stored = file_.commit()) return failure(*stored);
  return sinkStored(name_);
}

WebpSink::WebpSink(std::string name, const ImageSettings& settings, double pictureSize, int quality,
                   FileCalls calls)
    : WebpSink(name, OutputTarget{TargetKind::replaceFile, name}, settings, pictureSize, quality,
               calls) {}

WebpSink::WebpSink(std::string name, OutputTarget target, const ImageSettings& settings,
                   double pictureSize, int quality, FileCalls calls)
    : EncodedFileSink(std::move(name), std::move(target), settings, pictureSize, false, calls),
      quality_(quality) {
  assert(isValidWebpQuality(quality) && "a lossy quality runs from 0 to 100");
}

std::unique_ptr<FrameEncoder> WebpSink::makeEncoder(const EncoderFactories& factories) {
  return factories.animation(settings().size, settings().size, quality_, settings().delay);
}

VideoSink::VideoSink(std::string name, const ImageSettings& settings, double pictureSize,
                     VideoFormat format, FrameRate rate, int quality, FileCalls calls)
    : VideoSink(name, OutputTarget{TargetKind::replaceFile, name}, settings, pictureSize, format,
                rate, quality, calls) {}

VideoSink::VideoSink(std::string name, OutputTarget target, const ImageSettings& settings,
                     double pictureSize, VideoFormat format, FrameRate rate, int quality,
                     FileCalls calls)
    : EncodedFileSink(std::move(name), std::move(target), settings, pictureSize, true, calls) {
  // Kept in a member because the encoder is made only at the first commit, long after the
  // constructor's arguments are gone.
  options_.format = format;
  options_.width = options_.height = settings.size;
  options_.rate = rate;
  options_.quality = quality;
  assert(areValidVideoOptions(options_) && "video options out of range");
}

std::unique_ptr<FrameEncoder> VideoSink::makeEncoder(const EncoderFactories& factories) {
  return factories.video(options_);
}

}  // namespace tarvolk
