// A chip model for the tests that build a frame step by step: the parameters of a run and
// one frame's scratch side by side, each handed on to the stage that reads it.
#pragma once

#include "core/model.hpp"

namespace tarvolk::test_support {

struct ChipModel {
  ModelParameters params{};
  FrameScratch frame{};
};

}  // namespace tarvolk::test_support
