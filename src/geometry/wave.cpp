#include "geometry/wave.hpp"

#include <cmath>

namespace tarvolk {

namespace {

// 1/360 as the double the frame files were computed with.
constexpr double kPerDegreeOfPhase = 0.002777777777777778;
constexpr double kBisectionTolerance = 1e-8;
// Each pass halves the bracket: no double bracket survives this many.
constexpr int kMaxBisectionPasses = 4096;

}  // namespace

double steepestSolvableSlope() {
  return std::sqrt(8.0);
}

double steepestWaveSlope(const ModelParameters& p) {
  return std::fabs(p.waveAmplitude) * PI_VALUE / p.waveLength;
}

bool hasFiniteWavePhases(const ModelParameters& p) {
  const double widestX = 4 * p.bodyLength;
  const double widestPhaseDeg = std::fabs(p.phaseOffsetDeg) + 360;
  const double theta =
      (std::fabs(widestX / p.waveLength) + widestPhaseDeg * kPerDegreeOfPhase) * (2 * PI_VALUE);
  return std::isfinite(theta);
}

bool isWaveFlat(const ModelParameters& p) {
  return p.waveAmplitude == 0.0;
}

double wavePhaseRad(const ModelParameters& p, const FrameScratch& frame, double x) {
  return (x / p.waveLength + frame.phaseDeg * kPerDegreeOfPhase) * (2 * PI_VALUE);
}

double waveHeight(const ModelParameters& p, const FrameScratch& frame, double x) {
  const double theta = wavePhaseRad(p, frame, x);
  return (std::cos(theta) + 1) * (p.waveAmplitude * 0.5);
}

double chordResidual(const ModelParameters& p, const FrameScratch& frame, double x0, double h0,
                     double x, double chord) {
  const double h = waveHeight(p, frame, x);
  const double dx = x0 - x;
  const double dh = h0 - h;
  const double s = dx * dx + dh * dh;
  return s - chord * chord;
}

double solveChordPoint(const ModelParameters& p, const FrameScratch& frame, double x0,
                       int direction, double chord) {
  // Predict the bracket from the wave's tangent at x0.
  const double theta = wavePhaseRad(p, frame, x0);
  const double s = std::sin(theta) * (-p.waveAmplitude * 0.5);
  const double slope = s * 2 * PI_VALUE / p.waveLength;
  const double alpha = std::atan(slope);
  const double sign = direction == -1 ? -1.0 : 1.0;
  const double xe = x0 + std::cos(alpha) * (sign * chord);
  const double xf = xe + 2 * (xe - x0);
  double lo = direction == -1 ? xf : x0;
  double hi = direction == -1 ? x0 : xf;
  const double h0 = waveHeight(p, frame, x0);

  double mid = 0.0;
  for (int pass = 0; pass < kMaxBisectionPasses; ++pass) {
    // Halve the bracket, keeping the sign change inside it.
    const double rLo = chordResidual(p, frame, x0, h0, lo, chord);
    mid = (lo + hi) * 0.5;
    const double rMid = chordResidual(p, frame, x0, h0, mid, chord);
    if (rLo * rMid > 0) {
      lo = mid;
    } else {
      hi = mid;
    }
    // Stop once the bracket is small relative to the result (a NaN also stops).
    if (mid == 0.0 || !(std::fabs((hi - lo) / mid) > kBisectionTolerance)) break;
  }
  return mid;
}

}  // namespace tarvolk
