// The sinks of the encoded formats: an animation (WebpSink) or a video (VideoSink) of
// all frames in one file. Each worker draws its frames into pixels (PixelRenderer); commit
// hands them in frame order to the sink's encoder (WebpAnimation, VideoEncoder, from the
// encoder module), which writes where the name leads (see resolveOutputTarget): a file
// through a temporary file beside it (AtomicFile) that finish renames over the name, or a
// device, FIFO, socket or standard output as a stream written in place. A file leaves
// nothing under any name after a failure or when the sink goes unfinished; a stream keeps
// what it was given.
//
// In the default colours (black on white) the frames go to the encoders as grey bytes; in
// other colours as RGBA. WebpSink keeps the alpha of a transparent background; a video has
// none, so over a transparent background each pixel is laid over the matte (--matte, or
// white) first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "output/byte_output.hpp"
#include "output/encode_failure.hpp"
#include "output/frame_encoder.hpp"
#include "output/frame_sink.hpp"
#include "output/image_settings.hpp"
#include "output/output_target.hpp"
#include "output/video_encoder.hpp"
#include "output/webp_encoder.hpp"

namespace tarvolk {

// What the encoded sinks share: the file, the pixels' renderers, the encoder and the
// failures.
class EncodedFileSink : public FrameSink {
 public:
  ~EncodedFileSink() override;

  int maxFramesHeld() const override;
  // As many renderers as kPixelRendererBytes hold.
  int maxRenderers() const override;
  bool wantsFaces() const override;
  std::unique_ptr<FrameRenderer> makeRenderer() override;
  std::unique_ptr<FrameProduct> makeProduct() override;
  // Frame 1 loads the encoders (encoder_library.hpp), creates the file and starts the
  // encoder; every frame is encoded. Failures: "create", "write" (the file system), "draw"
  // (ENOMEM: the image could not be made), "encode" (the library, or the encoder module
  // that cannot be loaded, with the reason). Nothing is left under any name after one.
  // The encoder's calls run with SIGINT, SIGTERM and SIGHUP blocked, so that the codecs'
  // threads keep them blocked and the interrupt clean-up runs on this thread.
  SinkResult commit(std::int64_t k, FrameProduct& product) override;
  // Ends the file and renames it over its name, reporting it as stored. Failures: "write",
  // "encode", "create" (the name cannot take the file). A run without frames makes no file.
  SinkResult finish() override;

 protected:
  // opaque: the frames are laid over the matte, as the format has no alpha.
  EncodedFileSink(std::string name, OutputTarget target, const ImageSettings& settings,
                  double pictureSize, bool opaque, FileCalls calls);

  // The format's encoder, from the module's factories.
  virtual std::unique_ptr<FrameEncoder> makeEncoder(const EncoderFactories& factories) = 0;

  const ImageSettings& settings() const { return settings_; }

 private:
  SinkResult failure(const EncodeFailure& f);
  SinkResult failure(const StoreFailure& f) { return failure(encodeFailureOf(f)); }
  static EncodeFailure encodeFailureOf(const StoreFailure& f) {
    return EncodeFailure{f.action, f.error, {}, f.inFolder};
  }
  std::optional<EncodeFailure> start();
  // Ends the encoder with the interrupt signals blocked, as a codec's threads may still
  // run as it goes.
  void resetEncoder();

  std::string name_;
  OutputTarget target_;
  ImageSettings settings_;
  double pictureSize_;
  bool opaque_;
  TargetOutput file_;
  std::unique_ptr<FrameEncoder> encoder_;  // before file_ goes, as it writes to it
  EncodeFailure failure_;                  // the last failure, which a result's reason points into
  std::int64_t framesCommitted_ = 0;
};

// The animation `name`: lossless, or lossy with a quality (see WebpAnimation); each
// frame shown for the settings' delay.
class WebpSink final : public EncodedFileSink {
 public:
  // Preconditions: the settings are valid, pictureSize > 0, isValidWebpQuality(quality).
  WebpSink(std::string name, const ImageSettings& settings, double pictureSize,
           int quality = kLosslessWebp, FileCalls calls = posixFileCalls());
  // The same animation written where target leads (see resolveOutputTarget), reported
  // under `name`.
  WebpSink(std::string name, OutputTarget target, const ImageSettings& settings, double pictureSize,
           int quality = kLosslessWebp, FileCalls calls = posixFileCalls());

 private:
  std::unique_ptr<FrameEncoder> makeEncoder(const EncoderFactories& factories) override;

  int quality_;
};

// The video `name` (see VideoEncoder) of frames of the settings' size at the given rate.
class VideoSink final : public EncodedFileSink {
 public:
  // Preconditions: the settings are valid, pictureSize > 0, and the format, rate and
  // quality make valid VideoOptions with the settings' size.
  VideoSink(std::string name, const ImageSettings& settings, double pictureSize, VideoFormat format,
            FrameRate rate, int quality = kDefaultVideoQuality, FileCalls calls = posixFileCalls());
  // The same video written where target leads (see resolveOutputTarget), reported under
  // `name`: to a stream as VideoEncoder writes one.
  VideoSink(std::string name, OutputTarget target, const ImageSettings& settings,
            double pictureSize, VideoFormat format, FrameRate rate,
            int quality = kDefaultVideoQuality, FileCalls calls = posixFileCalls());

 private:
  std::unique_ptr<FrameEncoder> makeEncoder(const EncoderFactories& factories) override;

  VideoOptions options_;
};

}  // namespace tarvolk
