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
void appendOutline(Model& m, int& count, Point2 p) {
  assert(count < kMaxCurvePoints && "outline longer than its table");
  if (count >= kMaxCurvePoints) return;
  ++count;
  m.outlineX[count] = p.x;
  m.outlineH[count] = p.h;
}

bool isSpinePointApart(const Model& m, int j, Point2 q) {
  return isApart(m, m.spineX[j], m.spineH[j], q.x, q.h);
}

// rootA lies pinWidth back from the foot along the pin's tilt.
Point2 rootBehind(const Model& m, Point2 foot, double tiltDeg) {
  const double t = radiansByFactor(tiltDeg);
  const double back = m.pinWidth * std::fabs(std::cos(t));
  const double rise = m.pinWidth * std::fabs(std::sin(t));
  if (t >= 0) return {foot.x - back, foot.h - rise};
  return {foot.x - back, foot.h + rise};
}

void fillPinRecords(Model& m, int positions) {
  for (int i = 0; i < positions; ++i) {
    const PinStation station = pinStation(m, i);
    PinRecord& pin = m.pins[i];
    pin.tiltDeg = station.tiltDeg;
    const Point2 foot = findFoot(m, station);
    pin.rootB = foot;
    pin.rootA = rootBehind(m, foot, station.tiltDeg);
  }
}

// The first spine point from `from` on that lies beyond the root and apart from it, or
// spinePointCount + 1 when there is none.
int resumeAfter(const Model& m, int from, Point2 rootB) {
  int t = from;
  while (t <= m.spinePointCount && !(m.spineX[t] > rootB.x && isSpinePointApart(m, t, rootB))) {
    ++t;
  }
  return t;
}

int mergeOutline(Model& m, int positions) {
  int count = 0;
  int f = 0;
  int j = 1;
  while (j <= m.spinePointCount) {
    const bool pinsRemain = f < positions;
    if (pinsRemain && m.spineX[j] >= m.pins[f].rootA.x) {
      appendOutline(m, count, m.pins[f].rootA);
      appendOutline(m, count, m.pins[f].rootB);
      j = resumeAfter(m, j + 2, m.pins[f].rootB);
      ++f;
      continue;
    }
    if (!pinsRemain || isSpinePointApart(m, j, m.pins[f].rootA)) {
      appendOutline(m, count, {m.spineX[j], m.spineH[j]});
    }
    ++j;
  }
  return count;
}

}  // namespace

bool isApart(const Model& m, double px, double ph, double qx, double qh) {
  const double dx = px - qx;
  const double dh = ph - qh;
  const double sx = dx * dx;
  const double sh = dh * dh;
  const double d = std::sqrt(sx + sh);
  return !(d < m.spineStep / 2);
}

void buildOutline(Model& m) {
  m.pinGap = pinGap(m, m.pinCount);
  const int positions = pinPositionCount(m);
  fillPinRecords(m, positions);
  m.outlineLast = mergeOutline(m, positions);
  for (int k = m.outlineLast + 1; k <= m.spinePointCount; ++k) {
    m.outlineX[k] = 0.0;
    m.outlineH[k] = 0.0;
  }
}

}  // namespace tarvolk
