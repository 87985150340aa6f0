// Hidden-line removal: the lines of a frame's drawing cut down to the pieces that no face of
// the chip covers, as the chip would look if it were solid.
#pragma once

#include <array>
#include <type_traits>

#include "core/model.hpp"
#include "picture/drawing.hpp"
#include "picture/faces.hpp"
#include "picture/folds.hpp"

namespace tarvolk {

// The visible pieces of a drawing, laid out as a Drawing is: polyline i holds
// points[i == 0 ? 0 : ends[i - 1]] up to points[ends[i] - 1].
//
// Capacity. A segment loses the parts that lie behind its faces; every hidden stretch inside
// a segment splits one piece in two and adds two points. There is no tight bound short of
// segments x triangles: in principle every triangle in front of a segment can cut it once.
// In a frame the stretches come from the chip's outline crossing the segment, a few per
// segment at most, while about half of the body's lines are hidden whole; the capacity is
// a Drawing's, twice the largest frame's points, and a polyline for every two of them (a
// piece has two points at least), so that the pieces fit the Drawing every writer reads. A
// test sweeps views all round, waves from flat to steep, no pins to the most and the
// coarsest and densest spines, and finds every frame's pieces within one and a half times
// that frame's own points, and the run fuzzer checks that every frame it draws fits. Beyond
// the capacity the result is flagged.
inline constexpr int kMaxVisiblePoints = kMaxDrawingPoints;
inline constexpr int kMaxVisiblePolylines = kMaxDrawingPolylines;

struct VisibleDrawing {
  int pointCount = 0;
  int polylineCount = 0;
  // Set when a piece did not fit or the faces were incomplete: the result is then not the
  // drawing's visible lines. A frame whose faces fit and whose pieces fit never sets it.
  bool overflowed = false;
  std::array<int, kMaxVisiblePolylines> ends;
  std::array<StoredPoint, kMaxVisiblePoints> points;
};

int visiblePolylineStart(const VisibleDrawing& v, int i);

// The acceleration grid over the projected triangles has at most this many cells a side.
inline constexpr int kMaxGridSide = 64;
// Cell entries: the grid is made coarser until the triangles' boxes fit.
inline constexpr int kMaxGridEntries = 8 * kMaxFaceTriangles;

// A face triangle prepared for the tests in the picture plane: its corners counter-
// clockwise in (x, z), with their depths, its box and its largest depth.
struct ProjectedTriangle {
  std::array<double, 3> x;
  std::array<double, 3> z;
  std::array<double, 3> y;
  double minX;
  double maxX;
  double minZ;
  double maxZ;
  double maxY;
  int face;  // its index in the FaceTriangles
};

struct HiddenInterval {
  double from;
  double to;
};
static_assert(std::is_trivially_default_constructible_v<ProjectedTriangle> &&
                  std::is_trivially_default_constructible_v<HiddenInterval>,
              "the work space's tables are not written when it is made");

// The work space of removeHiddenLines, owned by the caller (one per worker) and reused from
// frame to frame; nothing in it is kept between calls. Not initialised: each call writes
// the entries it reads.
struct HiddenLineWork {
  int triangleCount;
  std::array<ProjectedTriangle, kMaxFaceTriangles> triangles;
  // The grid: gridSide x gridSide cells over [gridMinX, gridMinX + gridSide * cellWidth] x
  // [gridMinZ, ...]; the triangles of cell c are entries[cellStart[c] .. cellStart[c + 1]).
  int gridSide;
  double gridMinX;
  double gridMinZ;
  double cellWidth;
  double cellHeight;
  std::array<int, kMaxGridSide * kMaxGridSide + 1> cellStart;
  std::array<int, kMaxGridEntries> entries;
  // Per triangle, the last segment that looked at it, so a segment tests each one once.
  std::array<int, kMaxFaceTriangles> seenBy;
  int segmentStamp;
  // The hidden stretches of the segment at hand, one per triangle at most.
  std::array<HiddenInterval, kMaxFaceTriangles> hidden;
};

// The depth by which a face must lie in front of a point of a line to hide it: 2^14 times
// the machine epsilon times the extent of the picture coordinates (the view offsets plus the
// body's and the pins' dimensions and twice the wave amplitude). The depths compared are
// interpolated from the same picture points, so a line on a face's own boundary differs
// from the face by a few roundings of those coordinates, far below the tolerance, while a
// line behind a face lies at least a fraction of the body's dimensions behind it. Hidden
// stretches shorter than the tolerance (in picture units) are ignored, and so are gaps of
// that size between them.
double depthTolerance(const ModelParameters& p);

// Triangles whose projected area is below this share of their longest side squared are
// seen edge on: they hide nothing (the closed solid's other faces cover what lies behind).
inline constexpr double kEdgeOnRatio = 1e-9;

// The visible pieces of d: every polyline but the last (the border square, copied as it
// is) keeps the parts of its segments that no triangle of faces covers in the picture plane
// (x, z) at a depth more than `tolerance` nearer the viewer (larger y). A triangle covers
// the closed set it spans, so a line behind a face's very edge is hidden, and a line on a
// face's boundary is not hidden by that face. Every maximal visible run becomes one
// polyline of out, in the order of d: its points are the original points where a run passes
// them, and the points P0 + t (P1 - P0) of the segment P0 P1 where it is cut. A run through
// the closing point of a closed polyline (last point equal to the first) is joined into one
// piece. Replaces what out held. Cost: per segment, the triangles whose boxes share a grid
// cell with its box.
void removeHiddenLines(const Drawing& d, const FaceTriangles& faces, double tolerance,
                       HiddenLineWork& work, VisibleDrawing& out);

// The same, with the folds of the faces (findFolds) as more lines, their visible pieces
// after those of d's polylines and before the border square. A fold segment is hidden as
// any other line, but not by the triangles of its face next to it (nearFirst .. nearLast):
// where the face is seen edge on its triangles are only near its real surface, and the
// fold lies on one of them. folds may be nullptr: none. Folds that overflowed flag out.
void removeHiddenLines(const Drawing& d, const FaceTriangles& faces, const FoldLines* folds,
                       double tolerance, HiddenLineWork& work, VisibleDrawing& out);

}  // namespace tarvolk
