// The animations of pictures encoded by the encoder module (encoder_library.hpp): an
// animated picture (WebpSink) or a video (VideoSink) of all frames in one file (AnimationSink).
// Each worker draws its frames into pixels (PixelRenderer); commit hands them in frame order
// to the sink's encoder (WebpAnimation, VideoEncoder, behind FrameEncoder), which writes
// through the sink's file.
//
// In the default colours (black on white) the frames go to the encoders as grey bytes; in
// other colours as RGBA. An animated picture and a WebM keep the alpha of a transparent
// background; an MP4 has none, so over a transparent background each pixel is laid over the
// matte (--matte, or white) first.
#pragma once

#include <memory>
#include <string>

#include "output/animation_sink.hpp"
#include "output/frame_encoder.hpp"
#include "output/image_settings.hpp"
#include "output/output_target.hpp"
#include "output/pixel_frames.hpp"
#include "output/video_encoder.hpp"
#include "output/webp_encoder.hpp"

namespace tarvolk {

// What the sinks of the module's encoders share: the pixels' renderers and the loading of
// the module. Frame 1 loads the encoders; a module that cannot be loaded fails the frame
// with "encode" and the reason.
class PixelSink : public AnimationSink<PixelProduct> {
 public:
  int maxFramesHeld() const override;
  // As many renderers as kPixelRendererBytes hold.
  int maxRenderers() const override;
  bool wantsFaces() const override;
  std::optional<CropOrder> cropOrder() const override;
  void cropTo(const PictureWindow& window) override;

 protected:
  // opaque: the frames are laid over the matte, as the format has no alpha. evenSides: a
  // cropped picture's width and height are even, as the format's frames need them.
  PixelSink(std::string name, OutputTarget target, const ImageSettings& settings,
            double pictureSize, bool opaque, bool evenSides, FileCalls calls);

  // The format's encoder, from the module's factories.
  virtual std::unique_ptr<FrameEncoder> makeFrameEncoder(const EncoderFactories& factories) = 0;

  const ImageSettings& settings() const { return settings_; }

 private:
  std::unique_ptr<ProductRenderer<PixelProduct>> makeRenderer() override;
  std::unique_ptr<AnimationEncoder<PixelProduct>> makeEncoder(EncodeFailure& why) override;

  ImageSettings settings_;
  double pictureSize_;
  bool opaque_;
  bool evenSides_;
};

// The animated picture `name`: lossless at quality 100 (kLosslessWebp), or lossy with a
// quality below it (see WebpAnimation); each
// frame shown for the settings' delay.
class WebpSink final : public PixelSink {
 public:
  // Preconditions: the settings are valid, pictureSize > 0, isValidWebpQuality(quality).
  WebpSink(std::string name, const ImageSettings& settings, double pictureSize,
           int quality = kLosslessWebp, FileCalls calls = posixFileCalls());
  // The same animation written where target leads (see resolveOutputTarget), reported
  // under `name`.
  WebpSink(std::string name, OutputTarget target, const ImageSettings& settings, double pictureSize,
           int quality = kLosslessWebp, FileCalls calls = posixFileCalls());

 private:
  std::unique_ptr<FrameEncoder> makeFrameEncoder(const EncoderFactories& factories) override;

  int quality_;
};

// The video `name` (see VideoEncoder) of frames of the settings' width and height at the
// given rate; cropped (--crop), its sides even; a WebM over a transparent background with
// its alpha. It holds the frames and renderers of kVideoHeldPixelBytes and
// kVideoRendererBytes.
class VideoSink final : public PixelSink {
 public:
  // Preconditions: the settings are valid, pictureSize > 0, and the format, rate and
  // quality make valid VideoOptions with the settings' size.
  VideoSink(std::string name, const ImageSettings& settings, double pictureSize, VideoFormat format,
            FrameRate rate, int quality = kDefaultVideoQuality, FileCalls calls = posixFileCalls());
  // The same video written where target leads (see resolveOutputTarget), reported under
  // `name`: to a stream in the form VideoEncoder writes for streams.
  VideoSink(std::string name, OutputTarget target, const ImageSettings& settings,
            double pictureSize, VideoFormat format, FrameRate rate,
            int quality = kDefaultVideoQuality, FileCalls calls = posixFileCalls());

  int maxFramesHeld() const override;
  int maxRenderers() const override;
  // The options the encoder is made with.
  const VideoOptions& options() const { return options_; }

 private:
  std::unique_ptr<FrameEncoder> makeFrameEncoder(const EncoderFactories& factories) override;

  VideoOptions options_;
};

}  // namespace tarvolk
