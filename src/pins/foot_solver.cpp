#include "pins/foot_solver.hpp"

#include <algorithm>
#include <cmath>

#include "core/angles.hpp"

namespace tarvolk {

namespace {

constexpr int kFootIterations = 100;
constexpr double kFarAway = 1e32;

Point2 spinePoint(const FrameScratch& frame, int j) {
  return {frame.spineX[j], frame.spineH[j]};
}

// The walk of distanceToSpine: each difference, square and distance held as a float.
float floatDistance(const FrameScratch& frame, Point2 k, int j) {
  const float dx = static_cast<float>(k.x - frame.spineX[j]);
  const float dh = static_cast<float>(k.h - frame.spineH[j]);
  const float sx = dx * dx;
  const float sh = dh * dh;
  return static_cast<float>(std::sqrt(static_cast<double>(sx) + sh));
}

// A squared length whose two products are summed and rounded to a float once.
float floatSquaredLength(double dx, double dh) {
  const float fx = static_cast<float>(dx);
  const float fh = static_cast<float>(dh);
  return static_cast<float>(static_cast<double>(fx) * fx + static_cast<double>(fh) * fh);
}

// The probe moves by `length` along the direction angleDeg.
Point2 moved(Point2 p, double length, double angleDeg) {
  const double a = radiansByFactor(angleDeg);
  return {p.x + length * std::cos(a), p.h + length * std::sin(a)};
}

bool isWithin(Point2 p, Point2 q, double radius) {
  const double dx = p.x - q.x;
  const double dh = p.h - q.h;
  return std::sqrt(dx * dx + dh * dh) <= radius;
}

}  // namespace

Point2 kneePoint(const ModelParameters& params, Point2 p, Point2 q, double tiltDeg) {
  const double r2 = 0.25 * params.pinWidth * params.pinWidth;
  const double dd = q.h - p.h;
  const double dc = q.x - p.x;
  const double d2 = dd * dd + dc * dc;
  const double r = std::sqrt(r2 - d2);
  const double e = radiansByFactor(tiltDeg);
  const double across = r * std::fabs(std::sin(e));
  const double down = r * std::fabs(std::cos(e));
  if (tiltDeg >= 0) return {p.x + across, p.h - down};
  return {p.x - across, p.h - down};
}

float distanceToSpine(const ModelParameters& p, const FrameScratch& frame, Point2 k, Point2 q,
                      int index) {
  // Walk back to the nearest spine point at or before index + 1.
  int j = std::clamp(index + 1, 1, p.spinePointCount);
  float nearest = floatDistance(frame, k, j);
  while (j > 1) {
    const float d = floatDistance(frame, k, j - 1);
    if (d > nearest) break;
    nearest = d;
    --j;
  }
  const int n = std::max(j, 2);

  // Distance of the mirror point from the line through spine points n-1 and n: twice the
  // triangle's area over its base.
  const Point2 mirror = {k.x + k.x - q.x, k.h + k.h - q.h};
  const Point2 p1 = spinePoint(frame, n - 1);
  const Point2 p2 = spinePoint(frame, n);
  const float a2 = floatSquaredLength(mirror.x - p1.x, mirror.h - p1.h);
  const float b2 = floatSquaredLength(mirror.x - p2.x, mirror.h - p2.h);
  const float c2 = floatSquaredLength(p1.x - p2.x, p1.h - p2.h);
  const float u = static_cast<float>((static_cast<double>(c2) - a2 - b2) * 0.5);
  const float u2 = static_cast<float>(static_cast<double>(u) * u);
  const float quotient = static_cast<float>((static_cast<double>(a2) * b2 - u2) / c2);
  const float magnitude = std::fabs(quotient);
  return static_cast<float>(std::sqrt(static_cast<double>(magnitude)));
}

Point2 findFoot(const ModelParameters& p, const FrameScratch& frame, PinStation at) {
  const double tiltDeg = at.tiltDeg;
  const double fractionPct = at.fractionPct;
  const int s = at.segmentIndex;
  int working = s;
  Point2 p1 = spinePoint(frame, s + 1);
  Point2 p2 = spinePoint(frame, s + 2);
  const Point2 station = {p1.x + 0.01 * fractionPct * (p2.x - p1.x),
                          p1.h + 0.01 * fractionPct * (p2.h - p1.h)};
  Point2 probe = station;
  double angle = tiltDeg;
  double step = std::ceil(frame.spineStep) * 0.1;
  int sign = +1;
  double previous = kFarAway;

  for (int iteration = 1; iteration <= kFootIterations; ++iteration) {
    // Move, but never farther than half a pin width from the station.
    probe = moved(probe, sign * step, angle);
    if (!isWithin(probe, station, 0.5 * p.pinWidth)) {
      probe = moved(probe, -(sign * step), angle);
      step = step * 0.1;
    }
    // Advance to the next segment once the probe passes the end of the working one.
    if (probe.x > p2.x && working + 3 <= p.spinePointCount) {
      ++working;
      p1 = p2;
      p2 = spinePoint(frame, working + 2);
      probe = p1;
    }
    // Direction of the chord from the working segment's start through the station; a
    // station on that start point gives no direction and the previous one stays.
    const double dx = station.x - p1.x;
    const double dh = station.h - p1.h;
    if (dx != 0 || dh != 0) angle = degreesFromRadians(std::atan(dh / dx));

    const Point2 knee = kneePoint(p, station, probe, tiltDeg);
    const double dist = distanceToSpine(p, frame, knee, probe, s);
    // Farther from the spine than before: undo, turn round and refine.
    if (dist > previous || std::isnan(dist) || std::isnan(previous)) {
      probe = moved(probe, -(sign * step), angle);
      sign = -sign;
      step = step * 0.1;
    }
    previous = dist;
  }
  return moved(probe, -(sign * step), angle);
}

}  // namespace tarvolk
