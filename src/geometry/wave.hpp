// The travelling cosine wave that bends the body's side profile, and the solver that finds
// the next point one chord away on it.
#pragma once

#include "core/model.hpp"

namespace tarvolk {

// Height of the wave at x for the frame's phase: 0 at the troughs, waveAmplitude at the
// crests. Crests travel towards smaller x as phaseDeg grows.
double waveHeight(const ModelParameters& p, const FrameScratch& frame, double x);

// The chord condition of the wave point at x seen from (x0, h0): negative when nearer than
// chord, zero at distance chord, positive beyond.
double chordResidual(const ModelParameters& p, const FrameScratch& frame, double x0, double h0,
                     double x, double chord);

// Bisection for the wave point at straight-line distance chord from (x0, waveHeight(x0)),
// towards smaller x for direction -1 and towards larger x for any other direction.
//
// Bracket: from x0 to three tangent steps beyond it, the tangent being the wave's at x0.
// Each pass evaluates the residual at the low end afresh and at the midpoint, and moves the
// low end to the midpoint when both have the same sign, else the high end.
// Stopping rule: |(hi - lo) / mid| <= 1e-8 after the update, a relative test, so a root
// near x = 0 takes more passes; a midpoint of exactly 0 counts as converged.
// Result: the midpoint of the last pass. Without a sign change in the bracket (slopes
// steeper than sqrt(8)) the search still stops, but the result is then not one chord away.
double solveChordPoint(const ModelParameters& p, const FrameScratch& frame, double x0,
                       int direction, double chord);

// The steepest wave slope for which the bracket of solveChordPoint holds the chord point:
// three tangent steps of cos(atan(s)) x chord reach one chord along x while
// 3 / sqrt(1 + s^2) >= 1, that is s <= sqrt(8).
double steepestSolvableSlope();

// The steepest slope of the wave: |waveAmplitude| x PI_VALUE / waveLength.
double steepestWaveSlope(const ModelParameters& p);

// True when the wave's phase angle stays finite for every frame of a run and every x the
// solvers look at (within four body lengths of the body's start, either side, for any phase
// up to |phaseOffsetDeg| + 360).
bool hasFiniteWavePhases(const ModelParameters& p);

// True when the wave has no height anywhere (amplitude 0), so that no frame depends on
// its phase: every frame of such a run is the same picture.
bool isWaveFlat(const ModelParameters& p);

// Angle of the wave phase for x, in radians, as both the height and its slope use it.
double wavePhaseRad(const ModelParameters& p, const FrameScratch& frame, double x);

}  // namespace tarvolk
