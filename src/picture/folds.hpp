// The folds of the body's bent faces: where a face, seen along its length, turns from
// facing the viewer to facing away, its visible edge is neither of its two bounding curves
// but the place where it is seen edge on. These lines are drawn with the others when the
// chip is drawn as a solid, so that the outline of the fill is closed at every wave.
#pragma once

#include <array>
#include <type_traits>

#include "picture/drawing.hpp"
#include "picture/faces.hpp"

namespace tarvolk {

// A fold meets each edge of a strip (its rungs between the two runs and the runs' own
// segments, fewer than 2 n for a strip of n points) at most once, and a fold that ends on a
// run adds that run's point. A frame's folds are a few lines of a few dozen points; the
// table holds twice the body's points, and a fold beyond it flags the table. A fold
// polyline has two points at least.
inline constexpr int kMaxFoldPoints = 2 * kMaxBodyPoints;
inline constexpr int kMaxFoldPolylines = kMaxFoldPoints / 2;

// A face's normal whose cosine with the line of sight is at most this counts as facing
// away: a face seen edge on (a flat face in an end-on view) has no fold from the rounding.
inline constexpr double kFoldEdgeOnCosine = 1e-9;

// One fold polyline after another, laid out as a Drawing's: polyline i holds points[i == 0 ?
// 0 : ends[i - 1]] up to points[ends[i] - 1]. The segment from point k to point k + 1 lies
// on one triangle of its face; the triangles that share a corner with that one are
// nearFirst[k] .. nearLast[k] (indices of the FaceTriangles it was found on), the stretch
// of the face that the fold runs over. Not initialised beyond the counts.
struct FoldLines {
  int pointCount = 0;
  int polylineCount = 0;
  // Set when a fold did not fit (it cannot within the capacities): the folds are then
  // incomplete.
  bool overflowed = false;
  std::array<int, kMaxFoldPolylines> ends;
  std::array<StoredPoint, kMaxFoldPoints> points;
  std::array<int, kMaxFoldPoints> nearFirst;
  std::array<int, kMaxFoldPoints> nearLast;
};
static_assert(std::is_trivially_default_constructible_v<StoredPoint>,
              "a table of fold points is not written when it is made");

int foldPolylineStart(const FoldLines& f, int i);

// The folds of the strips of faces (made by buildFaces from d), in the order of the strips.
// Each strip is the ruled surface between its two runs: its stations are the rungs of its
// walk (StripWalk), the straight segments from a point of run a to a point of run b, which
// are edges of its triangles. At each end of each rung the face's normal is the run's
// tangent there (its neighbours' difference, one-sided at a run's ends) crossed with the
// rung, outward; its cosine with the line of sight (picture y) changes linearly along the
// rung and along the runs. Between two neighbouring rungs (one triangle), the places where
// that cosine passes kFoldEdgeOnCosine are interpolated on the rungs and on the runs'
// segments and joined as marching squares join them (a saddle by the mean of the four
// corners), so a fold across the face (a bent top seen turning away) is a straight line
// between the runs and one along it (a slope seen edge on) runs from rung to rung, always
// on the triangles themselves. A fold that ends on a run goes on along it to the run's
// point on the side where the face looks at the viewer: near a fold the triangles stand
// where the real face does not quite, and may cover that piece of the run, which the real
// face leaves in sight up to the fold. A rung end whose normal is not defined (a run of one
// point, a rung of no length) takes its triangle's. Repeated points are dropped, and so are
// folds of fewer than two points. Replaces what folds held; finds nothing when faces
// overflowed.
void findFolds(const Drawing& d, const FaceTriangles& faces, FoldLines& folds);

}  // namespace tarvolk
