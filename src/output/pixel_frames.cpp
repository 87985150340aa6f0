/*
 * Draws frames into byte buffers for the encoders and works out how many buffers and renderers fit
 * a memory budget. Each PixelRenderer keeps its own raster between calls, so a repeated drawing is
 * only read out again, row by row, into the next product.
 */
#include "output/pixel_frames.hpp"

#include <algorithm>
#include <cerrno>
#include <new>

namespace tarvolk {

PixelLayout pixelLayoutOf(const ImageSettings& settings) {
  return areDefaultColours(settings.colours) ? PixelLayout::grey : PixelLayout::rgba;
}

int maxPixelFramesHeld(const ImageSettings& settings, std::size_t bytes) {
  const std::size_t frame = static_cast<std::size_t>(imageWidth(settings)) *
                            static_cast<std::size_t>(imageHeight(settings)) *
                            static_cast<std::size_t>(bytesPerPixel(pixelLayoutOf(settings)));
  // A grey frame of 1024 by 1024 takes 1 MiB, so 64 MiB hold 64 of them. The upper limit keeps the
  // result within int. Precondition: width and height are above zero, as the budget is divided by
  // their product.
  return static_cast<int>(std::clamp<std::size_t>(bytes / frame, 2, 1 << 20));
}

int maxPixelRenderers(const ImageSettings& settings, std::size_t bytes) {
  return static_cast<int>(std::clamp<std::size_t>(bytes / rasterPixelBytes(settings), 1, 1 << 20));
}

PixelRenderer::PixelRenderer(const ImageSettings& settings, double pictureSize, bool opaque)
    : raster_(settings, pictureSize),
      layout_(pixelLayoutOf(settings)),
      flatten_(opaque && !settings.colours.background),
      matte_(matteOf(settings.colours)) {}

void PixelRenderer::render(std::int64_t, const Drawing& drawing, bool unchanged,
                           const FaceTriangles* faces, PixelProduct& pixels) {
  // Clears what an earlier use of the same product may have left.
  pixels.failure.reset();
  const int width = raster_.width();
  const int height = raster_.height();
  const auto rowBytes = static_cast<std::size_t>(width) * bytesPerPixel(layout_);
  // A raster that is not ready and a buffer that cannot grow end in the same failure, reported in
  // the product instead of thrown.
  bool allocated = raster_.isReady();
  if (allocated) {
    try {
      pixels.bytes.resize(rowBytes * static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
      allocated = false;
    }
  }
  if (!allocated) {
    pixels.failure = StoreFailure{"draw", ENOMEM};
    return;
  }
  pixels.width = width;
  pixels.height = height;
  pixels.layout = layout_;
  // The first frame is drawn even if unchanged, as the raster holds nothing yet.
  if (!unchanged || !drawn_) raster_.draw(drawing, faces);
  drawn_ = true;
  for (int r = 0; r < height; ++r) {
    std::uint8_t* row = pixels.bytes.data() + static_cast<std::ptrdiff_t>(r) * rowBytes;
    if (layout_ == PixelLayout::grey) {
      raster_.readGreyRow(r, row);
      continue;
    }
    raster_.readRgbaRow(r, row);
    if (!flatten_) continue;
    for (std::size_t i = 0; i < rowBytes; i += 4) {
      // Blended in place, then marked fully opaque.
      overMatte(row + i, matte_, row + i);
      row[i + 3] = 255;
    }
  }
}

}  // namespace tarvolk
