// The views of the chip that the face and hidden-line tests look at, and their frames built
// through the library as a run builds them.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "core/model.hpp"
#include "picture/drawing.hpp"
#include "support/chip_model.hpp"

namespace tarvolk::test_support {

struct ChipView {
  const char* name;
  double waveAmplitude;
  double waveLength;  // 0: derived from the body length
  double yawDeg;
  double pitchDeg;
  int pins;
  int frame;  // of frameCount
  int frameCount;
  int spineDensity;  // 0: the built-in one
};

// The walking view (the preset: from above at an angle), the same from below, the built-in
// end-on view of the straight body, and a steep wave; two phases of the walking view.
inline constexpr std::array<ChipView, 6> kChipViews = {{
    {"walking", 1.0, 0.0, 30.0, 25.0, 16, 1, 10, 0},
    {"walking, frame 4 of 10", 1.0, 0.0, 30.0, 25.0, 16, 4, 10, 0},
    {"from below", 1.0, 0.0, 30.0, -25.0, 16, 1, 10, 0},
    {"end on (built-in view)", 0.0, 0.0, 90.0, 0.0, 16, 1, 10, 0},
    {"steep wave", 2.5, 12.0, 30.0, 25.0, 16, 3, 10, 0},
    {"steep wave, dense spine, 32 pins, steep pitch", 2.5, 12.0, -40.0, 60.0, 32, 2, 7, 12},
}};

std::string describe(const ChipView& v);

// The built-in model with the view's settings, checked by the model checks, at the view's
// frame (startFrame done, geometry not yet built).
std::unique_ptr<ChipModel> viewModel(const ChipView& v);

}  // namespace tarvolk::test_support
