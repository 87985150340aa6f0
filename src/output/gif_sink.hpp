// The animation of a run as one palette picture file of all its frames (gif_encoder.hpp),
// written where its name leads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "output/animation_sink.hpp"
#include "output/gif_encoder.hpp"
#include "output/image_settings.hpp"
#include "output/output_target.hpp"

namespace tarvolk {

// The palette levels of frames held in the pipeline at once take at most this much memory
// (but two frames are always allowed).
inline constexpr std::size_t kGifHeldLevelBytes = std::size_t{128} << 20;
// The palette renderers at work at once, each with its image (rasterPixelBytes) and the palette
// levels of its two frames in flight (1 byte a pixel each), take at most this much memory
// (but one renderer is always allowed): at 2048 pixels a renderer takes 24 MiB, so two.
inline constexpr std::size_t kGifRendererBytes = std::size_t{48} << 20;

// Each worker's renderer draws the frame and reduces it to palette levels; commit, in frame
// order, encodes it into the one file (GifEncoder). Failures: those of AnimationSink and
// GifEncoder.
class GifSink final : public AnimationSink<GifProduct> {
 public:
  // The animation `name` (written through a temporary file beside it) of images of the
  // given settings over a picture square of side pictureSize. Preconditions: the settings
  // are valid, pictureSize > 0.
  GifSink(std::string name, const ImageSettings& settings, double pictureSize,
          FileCalls calls = posixFileCalls());
  // The same animation written where target leads (see resolveOutputTarget), reported
  // under `name`: a file replaced whole, or a stream written in place.
  GifSink(std::string name, OutputTarget target, const ImageSettings& settings, double pictureSize,
          FileCalls calls = posixFileCalls());

  int maxFramesHeld() const override;
  // As many renderers as kGifRendererBytes hold.
  int maxRenderers() const override;
  bool wantsFaces() const override { return settings_.colours.fill.has_value(); }
  std::optional<CropOrder> cropOrder() const override;
  void cropTo(const PictureWindow& window) override;

 private:
  std::unique_ptr<ProductRenderer<GifProduct>> makeRenderer() override;
  std::unique_ptr<AnimationEncoder<GifProduct>> makeEncoder(EncodeFailure& why) override;
  std::size_t framePixels() const;

  ImageSettings settings_;
  double pictureSize_;
  GifPalette palette_;  // shared by the renderers and the encoder, read only
};

}  // namespace tarvolk
