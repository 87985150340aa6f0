#include "output/gif_sink.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

#include "output/raster.hpp"

namespace tarvolk {

GifSink::GifSink(std::string name, const ImageSettings& settings, double pictureSize,
                 FileCalls calls)
    : GifSink(name, OutputTarget{TargetKind::replaceFile, name}, settings, pictureSize, calls) {}

GifSink::GifSink(std::string name, OutputTarget target, const ImageSettings& settings,
                 double pictureSize, FileCalls calls)
    : AnimationSink(std::move(name), std::move(target), calls),
      settings_(settings),
      pictureSize_(pictureSize),
      palette_(makeGifPalette(settings.colours, settings.shading.mode)) {
  assert(areImageSettingsValid(settings) && "image settings out of range");
  assert(pictureSize > 0 && "the picture square has no size");
}

int GifSink::maxFramesHeld() const {
  const std::size_t pixels =
      static_cast<std::size_t>(settings_.size) * static_cast<std::size_t>(settings_.size);
  return static_cast<int>(std::clamp<std::size_t>(kGifHeldLevelBytes / pixels, 2, 1 << 20));
}

int GifSink::maxRenderers() const {
  const std::size_t pixels =
      static_cast<std::size_t>(settings_.size) * static_cast<std::size_t>(settings_.size);
  const std::size_t perRenderer = rasterPixelBytes(settings_.size) + 2 * pixels;
  return static_cast<int>(std::clamp<std::size_t>(kGifRendererBytes / perRenderer, 1, 1 << 20));
}

std::unique_ptr<ProductRenderer<GifProduct>> GifSink::makeRenderer() {
  return makeGifRenderer(settings_, pictureSize_, palette_);
}

std::unique_ptr<AnimationEncoder<GifProduct>> GifSink::makeEncoder(EncodeFailure&) {
  return std::make_unique<GifEncoder>(settings_, palette_);
}

}  // namespace tarvolk
