// The frames of the encoded formats (WebP, MP4, WebM) on their way through the frame
// pipeline: each worker draws its frames with a Raster of its own (cairo's default
// anti-aliasing, the same pixels as the PNG pictures) and reads them out as grey bytes
// into the frame's product; the sink's commit hands them to its encoder in frame order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "output/frame_pixels.hpp"
#include "output/frame_sink.hpp"
#include "output/image_settings.hpp"
#include "output/raster.hpp"

namespace tarvolk {

// The pixels of the frames an encoding sink holds at once take at most this much memory
// (but two frames are always allowed).
inline constexpr std::size_t kHeldPixelBytes = std::size_t{64} << 20;

// How many frames of the settings' size an encoding sink may hold at once.
int maxPixelFramesHeld(const ImageSettings& settings);

// A frame's grey pixels, size x size bytes, or why it could not be drawn.
struct PixelProduct final : FrameProduct {
  std::vector<std::uint8_t> greys;
  int size = 0;
  std::optional<StoreFailure> failure;  // "draw", ENOMEM

  FramePixels view() const {
    return FramePixels{greys.data(), size, size, size, PixelLayout::grey};
  }
};

// Each worker's raster.
class PixelRenderer final : public FrameRenderer {
 public:
  PixelRenderer(const ImageSettings& settings, double pictureSize);
  void render(std::int64_t k, const Drawing& drawing, bool unchanged,
              FrameProduct& product) override;

 private:
  Raster raster_;
  bool drawn_ = false;  // the raster holds the drawing of the last frame
};

}  // namespace tarvolk
