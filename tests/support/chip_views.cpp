/*
 * Turns a ChipView into a model ready for drawing: the built-in parameters come first, the view's
 * settings go over them, and the model is checked before it is put at the view's frame. A failed
 * check names the view but does not stop the build.
 */
#include "support/chip_views.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "frame/frame.hpp"
#include "frame/model_check.hpp"

namespace tarvolk::test_support {

std::string describe(const ChipView& v) {
  return std::string(v.name) + " (amplitude " + std::to_string(v.waveAmplitude) + ", yaw " +
         std::to_string(v.yawDeg) + ", pitch " + std::to_string(v.pitchDeg) + ", frame " +
         std::to_string(v.frame) + ")";
}

std::unique_ptr<Model> viewModel(const ChipView& v) {
  auto m = std::make_unique<Model>();
  initParameters(*m);
  m->waveAmplitude = v.waveAmplitude;
  if (v.waveLength > 0) m->waveLength = v.waveLength;
  m->viewYawDeg = v.yawDeg;
  m->viewPitchDeg = v.pitchDeg;
  m->pinCount = v.pins;
  m->frameCount = v.frameCount;
  if (v.spineDensity > 0) {
    m->spineDensity = v.spineDensity;
    // The point count follows the density; where none comes back, the earlier count stays.
    const std::optional<int> points = spinePointCountFrom(v.spineDensity);
    if (points) m->spinePointCount = *points;
  }
  EXPECT_TRUE(isDrawable(*m)) << describe(v);
  startFrame(*m, v.frame);
  return m;
}

}  // namespace tarvolk::test_support
