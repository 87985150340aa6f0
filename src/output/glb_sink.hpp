// The animation of a run as one binary glTF file of the chip in three dimensions
// (glb_encoder.hpp), written where its name leads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/animation.hpp"
#include "core/model.hpp"
#include "output/animation_sink.hpp"
#include "output/glb_encoder.hpp"
#include "output/image_settings.hpp"
#include "output/output_target.hpp"

namespace tarvolk {

// Each worker's renderer takes its frame's faces and lines back to model space; commit
// appends them to the one file in frame order (GlbEncoder). Failures: those of
// AnimationSink and GlbEncoder.
class GlbSink final : public AnimationSink<GlbProduct> {
 public:
  // The run's parameters and animation, from which each frame's view is known; the
  // settings' colours (the lines', the fill or kGlbDefaultFill) and delay. Precondition:
  // the settings are valid.
  GlbSink(std::string name, OutputTarget target, const ImageSettings& settings,
          const ModelParameters& parameters, const Animation& animation,
          FileCalls calls = posixFileCalls());

  void beginRun(std::int64_t frameCount) override;
  // The faces are the solid's triangles.
  bool wantsFaces() const override { return true; }

 private:
  std::unique_ptr<ProductRenderer<GlbProduct>> makeRenderer() override {
    return makeGlbRenderer(parameters_, animation_);
  }
  std::unique_ptr<AnimationEncoder<GlbProduct>> makeEncoder(EncodeFailure&) override;

  ImageSettings settings_;
  ModelParameters parameters_;
  Animation animation_;
  std::int64_t frameCount_ = 0;
};

}  // namespace tarvolk
