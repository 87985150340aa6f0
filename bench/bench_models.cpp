/*
 * Resets a model to its built-in or bent parameters, dropping whatever it held, and sets a frame's
 * number, phase and spineX[0] for drawing.
 */
#include "bench_models.hpp"

namespace tarvolk::bench {

void setFlatModel(ModelParameters& p) {
  p = ModelParameters{};
  initParameters(p);
}

void setBentModel(ModelParameters& p) {
  setFlatModel(p);
  p.waveAmplitude = 1.0;
  p.viewYawDeg = 30.0;
  p.viewPitchDeg = 25.0;
}

void startFrame(const ModelParameters& p, FrameScratch& frame, double phaseDeg) {
  frame.frameNumber = 1;
  frame.phaseDeg = phaseDeg;
  frame.spineX[0] = 0.5 * p.bodyLength;
}

}  // namespace tarvolk::bench
