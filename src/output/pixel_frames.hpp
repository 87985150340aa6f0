// The frames of the encoded formats (isEncoded) on their way through the frame
// pipeline: each worker draws its frames with a Raster of its own (cairo's default
// anti-aliasing, the same pixels as the per-frame pictures) and reads them out into the frame's
// product, as grey bytes in the default colours (black on white) and as RGBA in others
// (readRgbaRow: not premultiplied, so a transparent background keeps its alpha); the
// sink's commit hands them to its encoder in frame order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "output/colour.hpp"
#include "output/frame_pixels.hpp"
#include "output/frame_sink.hpp"
#include "output/image_settings.hpp"
#include "output/raster.hpp"

namespace tarvolk {

// The pixels of the frames an encoding sink holds at once take at most this much memory
// (but two frames are always allowed).
inline constexpr std::size_t kHeldPixelBytes = std::size_t{64} << 20;

// The renderers of an encoding sink at work at once, each with its image
// (rasterPixelBytes), take at most this much memory (but one is always allowed).
inline constexpr std::size_t kPixelRendererBytes = std::size_t{96} << 20;

// The layout the frames of the settings' colours take: grey in the default colours, RGBA
// in any others.
PixelLayout pixelLayoutOf(const ImageSettings& settings);

// A video's sink holds less: its codec keeps frames of its own (VideoEncoder), and it
// encodes slower than the workers draw, so that more frames waiting would not make the
// run faster. One renderer and two grey frames at 2,048 pixels.
inline constexpr std::size_t kVideoHeldPixelBytes = std::size_t{8} << 20;
inline constexpr std::size_t kVideoRendererBytes = std::size_t{16} << 20;

// How many frames of the settings' width, height and layout an encoding sink may hold at once, in
// the bytes given.
int maxPixelFramesHeld(const ImageSettings& settings, std::size_t bytes = kHeldPixelBytes);
// How many renderers of the settings' width and height an encoding sink may have at once, in the
// bytes given.
int maxPixelRenderers(const ImageSettings& settings, std::size_t bytes = kPixelRendererBytes);

// A frame's pixels, width x height of the layout's bytes, or why it could not be drawn.
struct PixelProduct {
  std::vector<std::uint8_t> bytes;
  int width = 0;
  int height = 0;
  PixelLayout layout = PixelLayout::grey;
  std::optional<StoreFailure> failure;  // "draw", ENOMEM

  FramePixels view() const {
    return FramePixels{bytes.data(), width, height,
                       static_cast<std::ptrdiff_t>(width) * bytesPerPixel(layout), layout};
  }
};

// Each worker's raster. opaque: a transparent background's pixels are laid over the matte
// (matteOf: --matte, or white), for a format without alpha; otherwise they keep it.
class PixelRenderer final : public ProductRenderer<PixelProduct> {
 public:
  PixelRenderer(const ImageSettings& settings, double pictureSize, bool opaque = false);
  void render(std::int64_t k, const Drawing& drawing, bool unchanged, const FaceTriangles* faces,
              PixelProduct& pixels) override;

 private:
  Raster raster_;
  PixelLayout layout_;
  bool flatten_;  // lay the pixels over matte_
  Colour matte_;
  bool drawn_ = false;  // the raster holds the drawing of the last frame
};

}  // namespace tarvolk
