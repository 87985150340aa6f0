// The two models the benchmarks measure: the built-in one (a flat body seen along its
// length) and a bent one (a wave of height 1, seen at an angle so that every number of the
// frame differs).
#pragma once

#include "core/model.hpp"

namespace tarvolk::bench {

// The parameters of a benchmark and the one frame scratch it draws through.
struct BenchModel {
  ModelParameters params{};
  FrameScratch frame{};
};

// The built-in parameters with the default answers (16 pins).
void setFlatModel(ModelParameters& p);

// The built-in parameters, then waveAmplitude 1, viewYawDeg 30 and viewPitchDeg 25.
void setBentModel(ModelParameters& p);

// What the driver sets before drawing a frame at the given phase.
void startFrame(const ModelParameters& p, FrameScratch& frame, double phaseDeg);

}  // namespace tarvolk::bench
