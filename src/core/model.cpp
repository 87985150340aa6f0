#include "core/model.hpp"

#include <cassert>

namespace tarvolk {

void initParameters(Model& m) {
  m.frameCount = 10;
  m.pinCount = 16;
  m.bodyLength = 10.0;
  m.rowSpacing = 3.0;
  m.bodyWidth = m.rowSpacing - 0.3;
  m.bodyThickness = 1.0;
  m.pinTipLength = 1.0;
  m.pinPointLength = m.pinTipLength + 0.2;
  m.pinWidth = 0.6;
  m.pinStandoff = 0.2;
  m.pinShoulderHeight = 0.5;
  m.pinTipWidth = 0.25;
  m.waveAmplitude = 0.0;
  m.waveLength = 1.2 * m.bodyLength;
  m.phaseOffsetDeg = 80.0;
  m.viewYawDeg = 90.0;
  m.viewPitchDeg = 0.0;
  m.pictureSize = 1.25 * m.bodyLength;
  m.viewOffsetX = 0.5 * m.pictureSize;
  m.viewOffsetY = 0.5 * m.pictureSize;
  m.viewOffsetZ = 0.5 * m.pictureSize;
  m.spineDensity = 2;
  m.spinePointCount = static_cast<int>((m.pinCount * 0.5 + 1.0) * (m.spineDensity + 2));
}

bool hasValidSpinePointCount(const ModelParameters& p) {
  return p.spinePointCount >= 2 && p.spinePointCount <= kMaxCurvePoints;
}

void clearCurves(Model& m) {
  assert(hasValidSpinePointCount(m) && "spinePointCount outside the curve tables");
  for (int i = 1; i <= m.spinePointCount; ++i) {
    m.spineX[i] = 0.0;
    m.spineH[i] = 0.0;
    m.topEdgeX[i] = 0.0;
    m.topEdgeH[i] = 0.0;
    m.bottomEdgeX[i] = 0.0;
    m.bottomEdgeH[i] = 0.0;
  }
}

}  // namespace tarvolk
