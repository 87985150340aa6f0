#include "pins/outline.hpp"

#include <cassert>
#include <cmath>

#include "core/angles.hpp"

#include "pins/foot_solver.hpp"
#include "pins/pin_station.hpp"

namespace tarvolk {

namespace {

// The model checks leave the outline room for every point (see buildOutline); the test
// below only keeps the table safe for a model that skipped them.
void appendOutline(FrameScratch& frame, int& count, Point2 p) {
  assert(count < kMaxCurvePoints && "outline longer than its table");
  if (count >= kMaxCurvePoints) return;
  ++count;
  frame.outlineX[count] = p.x;
  frame.outlineH[count] = p.h;
}

bool isSpinePointApart(const FrameScratch& frame, int j, Point2 q) {
  return isApart(frame, frame.spineX[j], frame.spineH[j], q.x, q.h);
}

// rootA lies pinWidth back from the foot along the pin's tilt.
Point2 rootBehind(const ModelParameters& p, Point2 foot, double tiltDeg) {
  const double t = radiansByFactor(tiltDeg);
  const double back = p.pinWidth * std::fabs(std::cos(t));
  const double rise = p.pinWidth * std::fabs(std::sin(t));
  if (t >= 0) return {foot.x - back, foot.h - rise};
  return {foot.x - back, foot.h + rise};
}

void fillPinRecords(const ModelParameters& p, FrameScratch& frame, int positions) {
  for (int i = 0; i < positions; ++i) {
    const PinStation station = pinStation(p, frame, i);
    PinRecord& pin = frame.pins[i];
    pin.tiltDeg = station.tiltDeg;
    const Point2 foot = findFoot(p, frame, station);
    pin.rootB = foot;
    pin.rootA = rootBehind(p, foot, station.tiltDeg);
  }
}

// The first spine point from `from` on that lies beyond the root and apart from it, or
// spinePointCount + 1 when there is none.
int resumeAfter(const ModelParameters& p, const FrameScratch& frame, int from, Point2 rootB) {
  int t = from;
  while (t <= p.spinePointCount &&
         !(frame.spineX[t] > rootB.x && isSpinePointApart(frame, t, rootB))) {
    ++t;
  }
  return t;
}

int mergeOutline(const ModelParameters& p, FrameScratch& frame, int positions) {
  int count = 0;
  int f = 0;
  int j = 1;
  while (j <= p.spinePointCount) {
    const bool pinsRemain = f < positions;
    if (pinsRemain && frame.spineX[j] >= frame.pins[f].rootA.x) {
      appendOutline(frame, count, frame.pins[f].rootA);
      appendOutline(frame, count, frame.pins[f].rootB);
      j = resumeAfter(p, frame, j + 2, frame.pins[f].rootB);
      ++f;
      continue;
    }
    if (!pinsRemain || isSpinePointApart(frame, j, frame.pins[f].rootA)) {
      appendOutline(frame, count, {frame.spineX[j], frame.spineH[j]});
    }
    ++j;
  }
  return count;
}

}  // namespace

bool isApart(const FrameScratch& frame, double px, double ph, double qx, double qh) {
  const double dx = px - qx;
  const double dh = ph - qh;
  const double sx = dx * dx;
  const double sh = dh * dh;
  const double d = std::sqrt(sx + sh);
  return !(d < frame.spineStep / 2);
}

void buildOutline(const ModelParameters& p, FrameScratch& frame) {
  frame.pinGap = pinGap(p, p.pinCount);
  const int positions = pinPositionCount(p);
  fillPinRecords(p, frame, positions);
  frame.outlineLast = mergeOutline(p, frame, positions);
  for (int k = frame.outlineLast + 1; k <= p.spinePointCount; ++k) {
    frame.outlineX[k] = 0.0;
    frame.outlineH[k] = 0.0;
  }
}

}  // namespace tarvolk
