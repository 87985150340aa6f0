// The encoder module: WebpAnimation and VideoEncoder behind FrameEncoder, built as the
// loadable module tarvolk-encoders.so (and linked straight into the tests).
#include <cassert>

#include "output/frame_encoder.hpp"
#include "output/video_encoder.hpp"
#include "output/webp_encoder.hpp"

namespace tarvolk {

namespace {

// Fits WebpAnimation to the interface. The animation takes its output only at the end, so start
// just remembers where to write, and out must still be alive when finish uses it.
class WebpFrameEncoder final : public FrameEncoder {
 public:
  // The delay is kept apart from the WebpOptions, as add passes it along with each frame.
  WebpFrameEncoder(int width, int height, int quality, int delay, int plays)
      : animation_(width, height, WebpOptions{quality, plays}), delay_(delay) {}

  std::optional<EncodeFailure> start(ByteOutput& out) override {
    out_ = &out;
    return std::nullopt;
  }
  std::optional<EncodeFailure> add(const FramePixels& frame) override {
    return animation_.add(frame, delay_);
  }
  std::optional<EncodeFailure> finish() override {
    assert(out_ != nullptr && "finish before start");
    return animation_.finish(*out_);
  }

 private:
  WebpAnimation animation_;
  int delay_;
  ByteOutput* out_ = nullptr;
};

// Forwards each call to VideoEncoder, which receives the output at start, so no pointer to it is
// kept here.
class VideoFrameEncoder final : public FrameEncoder {
 public:
  explicit VideoFrameEncoder(const VideoOptions& options) : encoder_(options) {}

  std::optional<EncodeFailure> start(ByteOutput& out) override { return encoder_.start(out); }
  std::optional<EncodeFailure> add(const FramePixels& frame) override {
    return encoder_.add(frame);
  }
  std::optional<EncodeFailure> finish() override { return encoder_.finish(); }

 private:
  VideoEncoder encoder_;
};

std::unique_ptr<FrameEncoder> makeWebp(int width, int height, int quality, int delay, int plays) {
  return std::make_unique<WebpFrameEncoder>(width, height, quality, delay, plays);
}

std::unique_ptr<FrameEncoder> makeVideo(const VideoOptions& options) {
  return std::make_unique<VideoFrameEncoder>(options);
}

// The initialisers go by position and must follow the member order of EncoderFactories: animation,
// then video.
constexpr EncoderFactories kFactories{makeWebp, makeVideo};

}  // namespace

}  // namespace tarvolk

// C linkage keeps the name unmangled, so that dlsym finds it by this exact text.
extern "C" const tarvolk::EncoderFactories* tarvolkEncoderFactories() {
  return &tarvolk::kFactories;
}
