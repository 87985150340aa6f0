#include "picture/pin_drawing.hpp"

#include <array>

#include "pins/pin_station.hpp"

namespace tarvolk {

namespace {

struct Row {
  double rowDepth;  // the pin line, where the root strip leaves the body
  double legDepth;  // the plane of the leg
};

// The leg's outline before the turn, as indices into its three x and four h values: down
// the +x side, round the point and up the -x side, closed at the first point.
enum LegX { plusWide, plusTip, middle, minusTip, minusWide };
enum LegH { root, shoulder, tipEnd, pointEnd };
struct LegCorner {
  LegX x;
  LegH h;
};
constexpr std::array<LegCorner, 10> kLegOutline = {{
    {plusWide, root},
    {plusWide, shoulder},
    {plusTip, shoulder},
    {plusTip, tipEnd},
    {middle, pointEnd},
    {minusTip, tipEnd},
    {minusTip, shoulder},
    {minusWide, shoulder},
    {minusWide, root},
    {plusWide, root},
}};

void writePoint(const ViewTransform& view, Drawing& d, Point3 p) {
  addPoint(d, projectPoint(view, p));
}

void drawRootStrip(const ViewTransform& view, const PinRecord& pin, Row row, Drawing& d) {
  const Point2 a = pin.rootA;
  const Point2 b = pin.rootB;
  writePoint(view, d, {a.x, row.rowDepth, a.h});
  writePoint(view, d, {b.x, row.rowDepth, b.h});
  writePoint(view, d, {b.x, row.legDepth, b.h});
  writePoint(view, d, {a.x, row.legDepth, a.h});
  writePoint(view, d, {a.x, row.rowDepth, a.h});
  endPolyline(d);
}

void drawLeg(const ModelParameters& p, const ViewTransform& view, const PinRecord& pin,
             Point2 pivot, Row row, Drawing& d) {
  const std::array<double, 5> xs = {pivot.x + 0.5 * p.pinWidth, pivot.x + 0.5 * p.pinTipWidth,
                                    pivot.x, pivot.x - 0.5 * p.pinTipWidth,
                                    pivot.x - 0.5 * p.pinWidth};
  const double shoulderH = pivot.h - p.pinShoulderHeight;
  const std::array<double, 4> hs = {pivot.h, shoulderH, shoulderH - p.pinTipLength,
                                    shoulderH - p.pinPointLength};
  for (const LegCorner& corner : kLegOutline) {
    Point3 q =
        tiltAboutPivot({xs[corner.x], row.legDepth, hs[corner.h]}, pin.tiltDeg, pivot.x, pivot.h);
    q.y = row.legDepth;
    writePoint(view, d, q);
  }
  endPolyline(d);
}

}  // namespace

void drawPins(const ModelParameters& p, const FrameScratch& frame, const ViewTransform& view,
              Drawing& d) {
  const std::array<Row, 2> rows = {{
      {0.0, -p.pinStandoff},
      {p.rowSpacing, p.rowSpacing + p.pinStandoff},
  }};
  const int positions = pinPositionCount(p);
  for (int i = 0; i < positions; ++i) {
    const PinRecord& pin = frame.pins[i];
    const Point2 pivot = {(pin.rootA.x + pin.rootB.x) * 0.5, (pin.rootA.h + pin.rootB.h) * 0.5};
    for (const Row row : rows) {
      drawRootStrip(view, pin, row, d);
      drawLeg(p, view, pin, pivot, row, d);
    }
  }
}

}  // namespace tarvolk
