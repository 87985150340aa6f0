/*
 * Resets a Model to a preset, then seeds one frame; startFrame comes last because each preset
 * wipes the whole Model.
 */
#include "bench_models.hpp"

namespace tarvolk::bench {

void setFlatModel(Model& m) {
  m = Model{};
  initParameters(m);
}

void setBentModel(Model& m) {
  setFlatModel(m);
  m.waveAmplitude = 1.0;
  m.viewYawDeg = 30.0;
  m.viewPitchDeg = 25.0;
}

void startFrame(Model& m, double phaseDeg) {
  m.frameNumber = 1;
  m.phaseDeg = phaseDeg;
  m.spineX[0] = 0.5 * m.bodyLength;
}

}  // namespace tarvolk::bench
