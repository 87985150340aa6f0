/*
 * Supplies AnimationSink with what is particular to GIF: renderers, an encoder and limits on how
 * many frames and renderers memory allows. Renderers and encoder refer to the one palette_ held
 * here, so none may outlive the sink.
 */
#include "output/gif_sink.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

#include "output/raster.hpp"

namespace tarvolk {

// The name is copied into both arguments, as moving it into one could leave it empty for the
// other.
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

// The palette levels of a frame, a byte a pixel.
std::size_t GifSink::framePixels() const {
  return static_cast<std::size_t>(imageWidth(settings_)) *
         static_cast<std::size_t>(imageHeight(settings_));
}

int GifSink::maxFramesHeld() const {
  const std::size_t pixels = framePixels();
  // At 2048 x 2048 a frame takes 4 MiB, so 128 MiB hold 32; larger frames never bring the result
  // below two.
  return static_cast<int>(std::clamp<std::size_t>(kGifHeldLevelBytes / pixels, 2, 1 << 20));
}

int GifSink::maxRenderers() const {
  const std::size_t perRenderer = rasterPixelBytes(settings_) + 2 * framePixels();
  return static_cast<int>(std::clamp<std::size_t>(kGifRendererBytes / perRenderer, 1, 1 << 20));
}

std::unique_ptr<ProductRenderer<GifProduct>> GifSink::makeRenderer() {
  return makeGifRenderer(settings_, pictureSize_, palette_);
}

std::unique_ptr<AnimationEncoder<GifProduct>> GifSink::makeEncoder(EncodeFailure&) {
  return std::make_unique<GifEncoder>(settings_, palette_);
}

std::optional<CropOrder> GifSink::cropOrder() const {
  if (!settings_.crop) return std::nullopt;
  return CropOrder{settings_, pictureSize_, false};
}

// Must come before makeEncoder, since GifEncoder keeps its own width and height. The palette
// depends on colours and shading only, so it stays valid.
void GifSink::cropTo(const PictureWindow& window) {
  settings_.window = window;
  assert(areImageSettingsValid(settings_) && "a window outside the picture");
}

}  // namespace tarvolk
