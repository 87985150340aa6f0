// The animation of a run as one text file of all its frames (svg_encoder.hpp), written where
// its name leads.
#pragma once

#include <memory>
#include <string>

#include "output/animation_sink.hpp"
#include "output/image_settings.hpp"
#include "output/output_target.hpp"
#include "output/svg_encoder.hpp"

namespace tarvolk {

// Each worker's renderer writes the frame's group as text; commit appends the groups to the
// one file in frame order (SvgEncoder). Failures: those of AnimationSink and SvgEncoder.
class SvgSink final : public AnimationSink<SvgProduct> {
 public:
  // The animation `name` (written through a temporary file beside it) over a picture square
  // of side pictureSize, with the settings' image size, line width and delay.
  // Preconditions: the settings are valid, pictureSize > 0.
  SvgSink(std::string name, const ImageSettings& settings, double pictureSize,
          FileCalls calls = posixFileCalls());
  // The same animation written where target leads (see resolveOutputTarget), reported
  // under `name`: a file replaced whole, or a stream written in place.
  SvgSink(std::string name, OutputTarget target, const ImageSettings& settings, double pictureSize,
          FileCalls calls = posixFileCalls());

  bool wantsFaces() const override { return settings_.colours.fill.has_value(); }
  std::optional<CropOrder> cropOrder() const override;
  void cropTo(const PictureWindow& window) override;

 private:
  std::unique_ptr<ProductRenderer<SvgProduct>> makeRenderer() override {
    return makeSvgRenderer(settings_, pictureSize_);
  }
  std::unique_ptr<AnimationEncoder<SvgProduct>> makeEncoder(EncodeFailure&) override {
    return std::make_unique<SvgEncoder>(settings_, pictureSize_);
  }

  ImageSettings settings_;
  double pictureSize_;
};

}  // namespace tarvolk
