// The encoders as the sinks of the encoded formats see them: one interface over the
// animations and the videos, made by the factories of the encoder module
// (encoder_library.hpp), which holds libwebp and FFmpeg's libraries so that only a run
// that writes one of these formats loads them.
#pragma once

#include <memory>
#include <optional>

#include "output/byte_output.hpp"
#include "output/encode_failure.hpp"
#include "output/frame_pixels.hpp"
#include "output/video_encoder.hpp"

namespace tarvolk {

// The frames of one run into one file, in frame order.
class FrameEncoder {
 public:
  virtual ~FrameEncoder() = default;
  // Writes the head of the file, if the format has one written first. The output must
  // outlive the encoder. Precondition: called once, first.
  virtual std::optional<EncodeFailure> start(ByteOutput& out) = 0;
  // Encodes the next frame. Precondition: start succeeded, no failure since.
  virtual std::optional<EncodeFailure> add(const FramePixels& frame) = 0;
  // Writes the rest of the file. Precondition: a frame added, no failure since, called once.
  virtual std::optional<EncodeFailure> finish() = 0;
};

// What the encoder module makes. The failures are those of WebpAnimation and VideoEncoder.
struct EncoderFactories {
  // An animation (WebpAnimation) of width x height pixels, each frame shown for delay
  // hundredths of a second, lossless or of the quality, played `plays` times in all
  // (ImageSettings::plays: 0 forever).
  std::unique_ptr<FrameEncoder> (*animation)(int width, int height, int quality, int delay,
                                             int plays);
  // A video (see VideoEncoder). Precondition: areValidVideoOptions(options).
  std::unique_ptr<FrameEncoder> (*video)(const VideoOptions& options);
};

}  // namespace tarvolk

// The module's one entry point: its factories, alive as long as the module is loaded.
extern "C" const tarvolk::EncoderFactories* tarvolkEncoderFactories();
