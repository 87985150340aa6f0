/*
 * Turns a row of view settings into a heap-allocated model with its frame started, and words the
 * same settings for failure messages.
 */
#include "support/chip_views.hpp"
#include "support/chip_model.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "frame/frame.hpp"
#include "frame/model_check.hpp"

namespace tarvolk::test_support {

std::string describe(const ChipView& v) {
  // std::to_string gives the doubles six decimals, so an amplitude of 2.5 reads 2.500000.
  return std::string(v.name) + " (amplitude " + std::to_string(v.waveAmplitude) + ", yaw " +
         std::to_string(v.yawDeg) + ", pitch " + std::to_string(v.pitchDeg) + ", frame " +
         std::to_string(v.frame) + ")";
}

std::unique_ptr<ChipModel> viewModel(const ChipView& v) {
  auto m = std::make_unique<ChipModel>();
  initParameters(m->params);
  m->params.waveAmplitude = v.waveAmplitude;
  if (v.waveLength > 0) m->params.waveLength = v.waveLength;
  m->params.viewYawDeg = v.yawDeg;
  m->params.viewPitchDeg = v.pitchDeg;
  m->params.pinCount = v.pins;
  m->params.frameCount = v.frameCount;
  if (v.spineDensity > 0) {
    m->params.spineDensity = v.spineDensity;
    // The point count goes with the density, so both are set together; an empty result leaves the
    // count from initParameters.
    const std::optional<int> points = spinePointCountFrom(v.spineDensity);
    if (points) m->params.spinePointCount = *points;
  }
  // A failed expectation marks the test failed but does not stop here: the frame is still started
  // and the model returned.
  EXPECT_TRUE(isDrawable(m->params)) << describe(v);
  startFrame(m->params, m->frame, v.frame);
  return m;
}

}  // namespace tarvolk::test_support
