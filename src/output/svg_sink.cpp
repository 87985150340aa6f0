/*
 * Sets up the SVG output by fixing the settings and picture size that its renderers and encoder
 * are later built from.
 */
#include "output/svg_sink.hpp"

#include <cassert>
#include <utility>

namespace tarvolk {

// The name is used twice here, so it is copied; moving it could leave the other use empty.
SvgSink::SvgSink(std::string name, const ImageSettings& settings, double pictureSize,
                 FileCalls calls)
    : SvgSink(name, OutputTarget{TargetKind::replaceFile, name}, settings, pictureSize, calls) {}

SvgSink::SvgSink(std::string name, OutputTarget target, const ImageSettings& settings,
                 double pictureSize, FileCalls calls)
    : AnimationSink(std::move(name), std::move(target), calls),
      settings_(settings),
      pictureSize_(pictureSize) {
  assert(areImageSettingsValid(settings) && "image settings out of range");
  assert(pictureSize > 0 && "the picture square has no size");
}

std::optional<CropOrder> SvgSink::cropOrder() const {
  if (!settings_.crop) return std::nullopt;
  return CropOrder{settings_, pictureSize_, false};
}

void SvgSink::cropTo(const PictureWindow& window) {
  // An encoder copies the settings when made, so the window must be set before then.
  settings_.window = window;
  assert(areImageSettingsValid(settings_) && "a window outside the picture");
}

}  // namespace tarvolk
