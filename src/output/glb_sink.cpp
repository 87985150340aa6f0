/*
 * Passes one run's settings, parameters and animation to the shared sink's renderers and encoder.
 * The frame count reaches them by two ways, parameters_ for the renderers and frameCount_ for the
 * encoder, so beginRun must set both before either is made.
 */
#include "output/glb_sink.hpp"

#include <cassert>
#include <utility>

namespace tarvolk {

GlbSink::GlbSink(std::string name, OutputTarget target, const ImageSettings& settings,
                 const ModelParameters& parameters, const Animation& animation, FileCalls calls)
    : AnimationSink(std::move(name), std::move(target), calls),
      settings_(settings),
      parameters_(parameters),
      animation_(animation) {
  assert(areImageSettingsValid(settings) && "image settings out of range");
}

void GlbSink::beginRun(std::int64_t frameCount) {
  // An animation's values depend on the number of frames, which the dialogue may set.
  frameCount_ = frameCount;
  parameters_.frameCount = static_cast<int>(frameCount);
}

std::unique_ptr<AnimationEncoder<GlbProduct>> GlbSink::makeEncoder(EncodeFailure&) {
  // Without a fill the solid still needs a face colour, hence the fallback.
  return std::make_unique<GlbEncoder>(settings_.colours.line,
                                      settings_.colours.fill.value_or(kGlbDefaultFill),
                                      settings_.delay, frameCount_);
}

}  // namespace tarvolk
