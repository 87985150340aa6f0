#include "geometry/spine.hpp"

#include <cassert>
#include <cmath>
#include <limits>

#include "geometry/wave.hpp"

namespace tarvolk {

namespace {

constexpr double kMarchTolerance = 1e-8;

// The inner march has reached the chord distance when the residual changed sign between
// its last two samples, or when a sample landed exactly on it (now or just before).
bool isChordReached(double prevR, double r) {
  return prevR * r < 0 || r == 0 || prevR == 0;
}

double mirrorAboutMiddle(double a, double middle) {
  return a + (middle - a) * 2;
}

}  // namespace

double spineMarchResolution() {
  return kMarchTolerance;
}

double longestSpineBodyLength() {
  return kMarchTolerance / std::numeric_limits<double>::epsilon();
}

double solveMiddleLeft(const ModelParameters& p, const FrameScratch& frame, double chord) {
  const double middle = frame.spineX[0];
  const double a0 = middle - 0.5 * frame.spineStep;
  const double firstStep = 0.1 * std::ceil(chord);
  double a = a0;
  double ha = waveHeight(p, frame, a);
  double b = a0;
  double stepA = firstStep;
  double stepB = stepA;
  double prevR = 0;
  do {
    // Inner march: b one chord to the right of a.
    bool fresh = true;
    do {
      b = b + stepB;
      const double r = chordResidual(p, frame, a, ha, b, chord);
      if (fresh) {
        if (r > 0) {
          // The very first step already lies beyond the chord: start over, finer.
          b = a0;
          stepB = 0.1 * stepB;
        } else {
          fresh = false;
        }
      } else if (isChordReached(prevR, r)) {
        b = b - 2 * stepB;
        stepB = 0.1 * stepB;
        fresh = true;
      }
      prevR = r;
    } while (stepB > kMarchTolerance);

    // Outer decision: back off once a has reached the balance m - a = b - m.
    if ((middle - a) >= (b - middle)) {
      a = a + 2 * stepA;
      stepA = 0.1 * stepA;
    } else {
      a = a - stepA;
    }
    b = middle;
    stepB = firstStep;
    ha = waveHeight(p, frame, a);
  } while (stepA > kMarchTolerance);
  return a;
}

double solveMiddleChord(const ModelParameters& p, const FrameScratch& frame, int side,
                        double chord) {
  const double a = solveMiddleLeft(p, frame, chord);
  return side == 1 ? mirrorAboutMiddle(a, frame.spineX[0]) : a;
}

void buildSpine(const ModelParameters& p, FrameScratch& frame) {
  assert(hasValidSpinePointCount(p) && "spinePointCount outside the curve tables");
  const int n = p.spinePointCount;
  frame.spineStep = p.bodyLength / (n - 1.0);
  if (std::fmod(n, 2.0) != 0) return;
  const int half = n / 2;

  // The middle search has the same inputs for both sides: the right point of the pair is
  // the mirror image of the left one.
  const double left = solveMiddleLeft(p, frame, frame.spineStep);
  frame.spineX[half] = left;
  for (int j = half - 1; j >= 1; --j) {
    frame.spineX[j] = solveChordPoint(p, frame, frame.spineX[j + 1], -1, frame.spineStep);
  }
  frame.spineX[half + 1] = mirrorAboutMiddle(left, frame.spineX[0]);
  for (int j = half + 2; j <= n; ++j) {
    frame.spineX[j] = solveChordPoint(p, frame, frame.spineX[j - 1], +1, frame.spineStep);
  }
}

void computeSpineHeights(const ModelParameters& p, FrameScratch& frame) {
  for (int j = 1; j <= p.spinePointCount; ++j)
    frame.spineH[j] = waveHeight(p, frame, frame.spineX[j]);
}

}  // namespace tarvolk
