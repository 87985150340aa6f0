/*
 * Builds one frame's geometry and appends its picture as text, one number at a time, as the
 * yardstick for the library's path. plainFrame fills the curves in the frame scratch step by step,
 * and the drawing then only reads them. Body and pin points go through the view projection before
 * they are printed. Points and polylines must come in the library's order, since the benchmark
 * compares the two texts byte for byte. No function here empties the text, so a caller clears it
 * first.
 */
#include "plain_path.hpp"

#include <cmath>
#include <cstdio>

#include "geometry/edges.hpp"
#include "geometry/spine.hpp"
#include "geometry/wave.hpp"
#include "picture/body_drawing.hpp"
#include "pins/outline.hpp"
#include "pins/pin_station.hpp"

namespace tarvolk::bench {

namespace {

void append(PlotText& text, const char* format, double v) {
  const int n =
      std::snprintf(text.bytes.data() + text.size, text.bytes.size() - text.size, format, v);
  // snprintf's count leaves out the closing zero byte, so the next write starts on top of it: 0.5
  // adds the eight bytes 0.500000.
  text.size += static_cast<std::size_t>(n);
}

// Prints x and z, the picture plane; y is the depth and is dropped.
void writePoint(PlotText& text, Point3 p) {
  append(text, "%f", p.x);
  append(text, "  %f\n", p.z);
}

// The last point has already ended its line, so this byte leaves an empty line, which parts one
// polyline from the next.
void writeBreakLine(PlotText& text) {
  text.bytes[text.size++] = '\n';
}

void emit(const ViewTransform& view, PlotText& text, Point3 p) {
  writePoint(text, projectPoint(view, p));
}

// Points from..to (either direction, both included) of one curve at depth y.
void emitRun(const ViewTransform& view, PlotText& text, const Curve& xs, const Curve& hs, int from,
             int to, double y) {
  const int step = from <= to ? 1 : -1;
  // The end test comes after the point, so both ends are included and equal ends give one point;
  // from 3 to 1 gives 3, 2, 1.
  for (int i = from;; i += step) {
    emit(view, text, {xs[i], y, hs[i]});
    if (i == to) break;
  }
}

void drawBodyPlain(const BenchModel& m, const ViewTransform& view, PlotText& text) {
  // Both edges have n points and the outline has l, all counted from 1, so a run must take the
  // last index of its own curve.
  const int n = m.params.spinePointCount;
  const int l = m.frame.outlineLast;
  const double inset = bodyInset(m.params);
  const double y0 = 0.0;
  const double yN = inset;
  const double yF = m.params.rowSpacing - inset;
  const double yR = m.params.rowSpacing;
  const Curve& tx = m.frame.topEdgeX;
  const Curve& th = m.frame.topEdgeH;
  const Curve& bx = m.frame.bottomEdgeX;
  const Curve& bh = m.frame.bottomEdgeH;
  const Curve& ox = m.frame.outlineX;
  const Curve& oh = m.frame.outlineH;
  auto T = [&](int i, double y) { emit(view, text, {tx[i], y, th[i]}); };
  auto B = [&](int i, double y) { emit(view, text, {bx[i], y, bh[i]}); };
  auto O = [&](int i, double y) { emit(view, text, {ox[i], y, oh[i]}); };

  // 1: end face at the start.
  B(1, yF);
  O(1, yR);
  T(1, yF);
  T(1, yN);
  O(1, y0);
  B(1, yN);
  B(1, yF);
  writeBreakLine(text);
  // 2: bottom face.
  emitRun(view, text, bx, bh, n, 1, yN);
  emitRun(view, text, bx, bh, 1, n, yF);
  // Repeats the polyline's first point to close it, as all nine do.
  B(n, yN);
  writeBreakLine(text);
  // 3: near upper slope.
  emitRun(view, text, ox, oh, 1, l, y0);
  emitRun(view, text, tx, th, n, 1, yN);
  O(1, y0);
  writeBreakLine(text);
  // 4: near lower slope.
  emitRun(view, text, bx, bh, 1, n, yN);
  emitRun(view, text, ox, oh, l, 1, y0);
  B(1, yN);
  writeBreakLine(text);
  // 5: far lower slope.
  emitRun(view, text, ox, oh, 1, l, yR);
  emitRun(view, text, bx, bh, n, 1, yF);
  O(1, yR);
  writeBreakLine(text);
  // 6: far upper slope.
  emitRun(view, text, ox, oh, l, 1, yR);
  emitRun(view, text, tx, th, 1, n, yF);
  O(l, yR);
  writeBreakLine(text);
  // 7: near upper slope once more, from the top edge.
  emitRun(view, text, tx, th, 1, n, yN);
  emitRun(view, text, ox, oh, l, 1, y0);
  T(1, yN);
  writeBreakLine(text);
  // 8: end face at the far end.
  B(n, yF);
  O(l, yR);
  T(n, yF);
  T(n, yN);
  O(l, y0);
  B(n, yN);
  B(n, yF);
  writeBreakLine(text);
  // 9: top face.
  emitRun(view, text, tx, th, n, 1, yF);
  emitRun(view, text, tx, th, 1, n, yN);
  T(n, yF);
  writeBreakLine(text);
}

void drawPinsPlain(const BenchModel& m, const ViewTransform& view, PlotText& text) {
  // Each record gives one pin in each of the two rows, so 16 pins need records 0 to 7.
  for (int i = 0; i <= m.params.pinCount * 0.5 - 1; ++i) {
    const PinRecord& pin = m.frame.pins[i];
    const double pivotX = (pin.rootA.x + pin.rootB.x) * 0.5;
    const double pivotH = (pin.rootA.h + pin.rootB.h) * 0.5;
    for (int row = 0; row < 2; ++row) {
      const double rowDepth = row == 0 ? 0.0 : m.params.rowSpacing;
      const double legDepth =
          row == 0 ? -m.params.pinStandoff : m.params.rowSpacing + m.params.pinStandoff;
      const Point2 a = pin.rootA;
      const Point2 b = pin.rootB;
      emit(view, text, {a.x, rowDepth, a.h});
      emit(view, text, {b.x, rowDepth, b.h});
      emit(view, text, {b.x, legDepth, b.h});
      emit(view, text, {a.x, legDepth, a.h});
      emit(view, text, {a.x, rowDepth, a.h});
      writeBreakLine(text);

      const double wide = 0.5 * m.params.pinWidth;
      const double tip = 0.5 * m.params.pinTipWidth;
      const double shoulder = pivotH - m.params.pinShoulderHeight;
      const double leg[10][2] = {
          {pivotX + wide, pivotH},
          {pivotX + wide, shoulder},
          {pivotX + tip, shoulder},
          {pivotX + tip, shoulder - m.params.pinTipLength},
          {pivotX, shoulder - m.params.pinPointLength},
          {pivotX - tip, shoulder - m.params.pinTipLength},
          {pivotX - tip, shoulder},
          {pivotX - wide, shoulder},
          {pivotX - wide, pivotH},
          {pivotX + wide, pivotH},
      };
      for (const auto& corner : leg) {
        Point3 p = tiltAboutPivot({corner[0], legDepth, corner[1]}, pin.tiltDeg, pivotX, pivotH);
        // Puts the corner back in the leg's own plane, whatever depth the tilt returned.
        p.y = legDepth;
        emit(view, text, p);
      }
      writeBreakLine(text);
    }
  }
}

}  // namespace

void plainBuildSpine(BenchModel& m) {
  const int n = m.params.spinePointCount;
  m.frame.spineStep = m.params.bodyLength / (n - 1.0);
  // The pair in the middle needs an even count; with an odd one only spineStep is set and spineX
  // is left as it was.
  if (std::fmod(n, 2.0) != 0) return;
  const int half = n / 2;
  m.frame.spineX[half] = solveMiddleChord(m.params, m.frame, -1, m.frame.spineStep);
  // Works outwards, because each point is solved from its neighbour nearer the middle: with n = 6,
  // point 3 comes first, then 2 and 1, and after them 4, 5 and 6.
  for (int j = half - 1; j >= 1; --j) {
    m.frame.spineX[j] =
        solveChordPoint(m.params, m.frame, m.frame.spineX[j + 1], -1, m.frame.spineStep);
  }
  m.frame.spineX[half + 1] = solveMiddleChord(m.params, m.frame, 1, m.frame.spineStep);
  for (int j = half + 2; j <= n; ++j) {
    m.frame.spineX[j] =
        solveChordPoint(m.params, m.frame, m.frame.spineX[j - 1], +1, m.frame.spineStep);
  }
}

void plainDrawPicture(const BenchModel& m, const ViewTransform& view, PlotText& text) {
  drawBodyPlain(m, view, text);
  drawPinsPlain(m, view, text);
  const double s = m.params.pictureSize;
  // The square skips the projection, so it stays the same at every view angle.
  writePoint(text, {0.0, 0.0, 0.0});
  writePoint(text, {0.0, 0.0, s});
  writePoint(text, {s, 0.0, s});
  writePoint(text, {s, 0.0, 0.0});
  writePoint(text, {0.0, 0.0, 0.0});
}

void plainFrame(BenchModel& m, PlotText& text) {
  clearCurves(m.params, m.frame);
  plainBuildSpine(m);
  computeSpineHeights(m.params, m.frame);
  buildOutline(m.params, m.frame);
  buildEdges(m.params, m.frame);
  plainDrawPicture(m, makeViewTransform(m.params), text);
}

}  // namespace tarvolk::bench
