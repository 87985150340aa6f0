#include "output/pixel_frames.hpp"

#include <algorithm>
#include <cerrno>
#include <new>

namespace tarvolk {

int maxPixelFramesHeld(const ImageSettings& settings) {
  const std::size_t pixels =
      static_cast<std::size_t>(settings.size) * static_cast<std::size_t>(settings.size);
  return static_cast<int>(std::clamp<std::size_t>(kHeldPixelBytes / pixels, 2, 1 << 20));
}

PixelRenderer::PixelRenderer(const ImageSettings& settings, double pictureSize)
    : raster_(settings, pictureSize) {}

void PixelRenderer::render(std::int64_t, const Drawing& drawing, bool unchanged,
                           FrameProduct& product) {
  auto& pixels = static_cast<PixelProduct&>(product);
  pixels.failure.reset();
  const int size = raster_.size();
  const auto bytes = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
  bool allocated = raster_.isReady();
  if (allocated) {
    try {
      pixels.greys.resize(bytes);
    } catch (const std::bad_alloc&) {
      allocated = false;
    }
  }
  if (!allocated) {
    pixels.failure = StoreFailure{"draw", ENOMEM};
    return;
  }
  pixels.size = size;
  if (!unchanged || !drawn_) raster_.draw(drawing);
  drawn_ = true;
  for (int r = 0; r < size; ++r) {
    raster_.readGreyRow(r, pixels.greys.data() + static_cast<std::ptrdiff_t>(r) * size);
  }
}

}  // namespace tarvolk
