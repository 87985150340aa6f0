/*
 * Connects the frame pipeline to the encoders of the loaded module. PixelSink makes the renderers,
 * loads the factories and wraps the format's FrameEncoder in a PixelEncoder, which passes on each
 * product's pixels. WebpSink and VideoSink supply the encoder through makeFrameEncoder, and
 * VideoSink also sets tighter memory limits. Settings are read when a renderer or encoder is made,
 * so a crop window has to be set before that.
 */
#include "output/pixel_sink.hpp"

#include <cassert>
#include <utility>

#include "output/encoder_library.hpp"
#include "output/pixel_frames.hpp"

namespace tarvolk {

namespace {

// A module's encoder fed the products' pixels.
class PixelEncoder final : public AnimationEncoder<PixelProduct> {
 public:
  explicit PixelEncoder(std::unique_ptr<FrameEncoder> encoder) : encoder_(std::move(encoder)) {}

  std::optional<EncodeFailure> start(ByteOutput& out) override { return encoder_->start(out); }
  std::optional<EncodeFailure> add(PixelProduct& frame) override {
    // The view points into the frame's own bytes without copying them, so it is good only while
    // the frame lives and its buffer is not resized.
    return encoder_->add(frame.view());
  }
  std::optional<EncodeFailure> finish() override { return encoder_->finish(); }

 private:
  std::unique_ptr<FrameEncoder> encoder_;
};

}  // namespace

PixelSink::PixelSink(std::string name, OutputTarget target, const ImageSettings& settings,
                     double pictureSize, bool opaque, bool evenSides, FileCalls calls)
    : AnimationSink(std::move(name), std::move(target), calls),
      settings_(settings),
      pictureSize_(pictureSize),
      opaque_(opaque),
      evenSides_(evenSides) {
  assert(areImageSettingsValid(settings) && "image settings out of range");
  assert(pictureSize > 0 && "the picture square has no size");
}

int PixelSink::maxFramesHeld() const {
  // Worked out from settings_ at each call, so that a window set by cropTo counts.
  return maxPixelFramesHeld(settings_);
}

int PixelSink::maxRenderers() const {
  return maxPixelRenderers(settings_);
}

bool PixelSink::wantsFaces() const {
  return settings_.colours.fill.has_value();
}

std::unique_ptr<ProductRenderer<PixelProduct>> PixelSink::makeRenderer() {
  return std::make_unique<PixelRenderer>(settings_, pictureSize_, opaque_);
}

// Returns null with why filled when the module does not load; otherwise why is left alone. The
// error number is 0 because the reason is carried by the text.
std::unique_ptr<AnimationEncoder<PixelProduct>> PixelSink::makeEncoder(EncodeFailure& why) {
  std::string error;
  const EncoderFactories* factories = encoderFactories(error);
  if (factories == nullptr) {
    why = EncodeFailure{"encode", 0, "the encoders cannot be loaded: " + error};
    return nullptr;
  }
  return std::make_unique<PixelEncoder>(makeFrameEncoder(*factories));
}

// The name itself becomes the path to replace, without resolveOutputTarget, so "-" is a file name
// here. It is copied for both uses: the order of evaluating arguments is not fixed, and a move
// could empty it before the other use.
WebpSink::WebpSink(std::string name, const ImageSettings& settings, double pictureSize, int quality,
                   FileCalls calls)
    : WebpSink(name, OutputTarget{TargetKind::replaceFile, name}, settings, pictureSize, quality,
               calls) {}

// The two false values keep the alpha of a transparent background and let a cropped side be odd.
WebpSink::WebpSink(std::string name, OutputTarget target, const ImageSettings& settings,
                   double pictureSize, int quality, FileCalls calls)
    : PixelSink(std::move(name), std::move(target), settings, pictureSize, false, false, calls),
      quality_(quality) {
  assert(isValidWebpQuality(quality) && "a WebP quality runs from 0 to 100");
}

std::unique_ptr<FrameEncoder> WebpSink::makeFrameEncoder(const EncoderFactories& factories) {
  return factories.animation(imageWidth(settings()), imageHeight(settings()), quality_,
                             settings().delay, settings().plays);
}

VideoSink::VideoSink(std::string name, const ImageSettings& settings, double pictureSize,
                     VideoFormat format, FrameRate rate, int quality, FileCalls calls)
    : VideoSink(name, OutputTarget{TargetKind::replaceFile, name}, settings, pictureSize, format,
                rate, quality, calls) {}

// Only MP4 is laid over the matte, while both formats ask for even sides when cropped.
VideoSink::VideoSink(std::string name, OutputTarget target, const ImageSettings& settings,
                     double pictureSize, VideoFormat format, FrameRate rate, int quality,
                     FileCalls calls)
    : PixelSink(std::move(name), std::move(target), settings, pictureSize,
                format == VideoFormat::mp4, true, calls) {
  options_.format = format;
  // The uncropped square, which the assert below checks; makeFrameEncoder puts in the final width
  // and height.
  options_.width = options_.height = settings.size;
  options_.rate = rate;
  options_.quality = quality;
  // With a background colour every pixel is covered, so a WebM then needs no alpha.
  options_.alpha = format == VideoFormat::webm && !settings.colours.background;
  assert(areValidVideoOptions(options_) && "video options out of range");
}

int VideoSink::maxFramesHeld() const {
  // An RGBA frame of 2048 by 2048 takes 16 MiB, twice this budget: the division gives 0 and the
  // lower limit raises it to two frames.
  return maxPixelFramesHeld(settings(), kVideoHeldPixelBytes);
}

int VideoSink::maxRenderers() const {
  return maxPixelRenderers(settings(), kVideoRendererBytes);
}

std::unique_ptr<FrameEncoder> VideoSink::makeFrameEncoder(const EncoderFactories& factories) {
  // A copy, so that options_ keeps the size it was checked with while the encoder gets the size
  // after any crop.
  VideoOptions options = options_;
  options.width = imageWidth(settings());
  options.height = imageHeight(settings());
  return factories.video(options);
}

std::optional<CropOrder> PixelSink::cropOrder() const {
  // Without a value no crop is asked for. Otherwise the order carries what BoundsSink measures
  // with, and whether the sides must be even.
  if (!settings_.crop) return std::nullopt;
  return CropOrder{settings_, pictureSize_, evenSides_};
}

// Call it before makeRenderer and makeEncoder: a window changed between the two would give frames
// of another size than the encoder expects.
void PixelSink::cropTo(const PictureWindow& window) {
  settings_.window = window;
  assert(areImageSettingsValid(settings_) && "a window outside the picture");
}

}  // namespace tarvolk
