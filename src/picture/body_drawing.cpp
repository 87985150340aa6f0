#include "picture/body_drawing.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>

#include "picture/view.hpp"

namespace tarvolk {

namespace {

enum class CurveId : std::uint8_t { top, bottom, outline };
// An index of a curve: its first point, or its last one (N for the edges, L for the outline).
enum class End : std::uint8_t { first, last };
// The four depths of the drawing: the near pin line, the near and the far face, the far
// pin line.
enum class Depth : std::uint8_t { nearPin, nearFace, farFace, farPin };

// A run of consecutive points of one curve at one depth, from one end to the other (or a
// single point when both ends are the same).
struct Run {
  CurveId curve;
  End from;
  End to;
  Depth depth;
};

struct Polyline {
  int runCount;
  std::array<Run, 7> runs;
};

using C = CurveId;
using E = End;
using D = Depth;

constexpr Run point(C c, E at, D d) {
  return {c, at, at, d};
}

// The body in the order in which it is drawn. Every polyline is closed.
constexpr std::array<Polyline, 9> kBodyPolylines = {{
    // End face at the start of the body.
    {7,
     {point(C::bottom, E::first, D::farFace), point(C::outline, E::first, D::farPin),
      point(C::top, E::first, D::farFace), point(C::top, E::first, D::nearFace),
      point(C::outline, E::first, D::nearPin), point(C::bottom, E::first, D::nearFace),
      point(C::bottom, E::first, D::farFace)}},
    // Bottom face.
    {3,
     {Run{C::bottom, E::last, E::first, D::nearFace}, Run{C::bottom, E::first, E::last, D::farFace},
      point(C::bottom, E::last, D::nearFace)}},
    // Near upper slope.
    {3,
     {Run{C::outline, E::first, E::last, D::nearPin}, Run{C::top, E::last, E::first, D::nearFace},
      point(C::outline, E::first, D::nearPin)}},
    // Near lower slope.
    {3,
     {Run{C::bottom, E::first, E::last, D::nearFace},
      Run{C::outline, E::last, E::first, D::nearPin}, point(C::bottom, E::first, D::nearFace)}},
    // Far lower slope.
    {3,
     {Run{C::outline, E::first, E::last, D::farPin}, Run{C::bottom, E::last, E::first, D::farFace},
      point(C::outline, E::first, D::farPin)}},
    // Far upper slope.
    {3,
     {Run{C::outline, E::last, E::first, D::farPin}, Run{C::top, E::first, E::last, D::farFace},
      point(C::outline, E::last, D::farPin)}},
    // Near upper slope once more, starting from the top edge.
    {3,
     {Run{C::top, E::first, E::last, D::nearFace}, Run{C::outline, E::last, E::first, D::nearPin},
      point(C::top, E::first, D::nearFace)}},
    // End face at the far end of the body.
    {7,
     {point(C::bottom, E::last, D::farFace), point(C::outline, E::last, D::farPin),
      point(C::top, E::last, D::farFace), point(C::top, E::last, D::nearFace),
      point(C::outline, E::last, D::nearPin), point(C::bottom, E::last, D::nearFace),
      point(C::bottom, E::last, D::farFace)}},
    // Top face.
    {3,
     {Run{C::top, E::last, E::first, D::farFace}, Run{C::top, E::first, E::last, D::nearFace},
      point(C::top, E::last, D::farFace)}},
}};

struct CurveView {
  const Curve& x;
  const Curve& h;
  int last;
};

// A curve's last index, kept on its table whatever the model holds.
int lastIndexOf(int last) {
  return std::clamp(last, 1, kMaxCurvePoints);
}

CurveView curveOf(const ModelParameters& p, const FrameScratch& frame, CurveId id) {
  switch (id) {
    case CurveId::top:
      return {frame.topEdgeX, frame.topEdgeH, lastIndexOf(p.spinePointCount)};
    case CurveId::bottom:
      return {frame.bottomEdgeX, frame.bottomEdgeH, lastIndexOf(p.spinePointCount)};
    case CurveId::outline:
      break;
  }
  return {frame.outlineX, frame.outlineH, lastIndexOf(frame.outlineLast)};
}

double depthOf(const ModelParameters& p, Depth d) {
  const double inset = bodyInset(p);
  switch (d) {
    case Depth::nearPin:
      return 0.0;
    case Depth::nearFace:
      return inset;
    case Depth::farFace:
      return p.rowSpacing - inset;
    case Depth::farPin:
      break;
  }
  return p.rowSpacing;
}

void drawRun(const ModelParameters& p, const FrameScratch& frame, const ViewTransform& view,
             const Run& run, Drawing& d) {
  const CurveView curve = curveOf(p, frame, run.curve);
  const int from = run.from == End::first ? 1 : curve.last;
  const int to = run.to == End::first ? 1 : curve.last;
  const int step = from <= to ? 1 : -1;
  const double y = depthOf(p, run.depth);
  for (int i = from;; i += step) {
    addPoint(d, projectPoint(view, {curve.x[i], y, curve.h[i]}));
    if (i == to) break;
  }
}

}  // namespace

double bodyInset(const ModelParameters& p) {
  return (p.rowSpacing - p.bodyWidth) * 0.5;
}

void drawBody(const ModelParameters& p, const FrameScratch& frame, const ViewTransform& view,
              Drawing& d) {
  assert(hasValidSpinePointCount(p) && "spinePointCount outside the curve tables");
  assert(frame.outlineLast >= 1 && frame.outlineLast <= kMaxCurvePoints &&
         "outline outside its table");
  for (const Polyline& polyline : kBodyPolylines) {
    for (int r = 0; r < polyline.runCount; ++r) drawRun(p, frame, view, polyline.runs[r], d);
    endPolyline(d);
  }
}

}  // namespace tarvolk
