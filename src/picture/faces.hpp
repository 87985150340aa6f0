// The chip as an opaque solid: every closed polyline of a frame's drawing but the border
// square bounds a face, and the faces are triangulated in picture coordinates. The hidden-
// line pass hides lines behind these triangles; a picture writer can fill their union.
#pragma once

#include <array>
#include <type_traits>

#include "core/model.hpp"
#include "picture/drawing.hpp"

namespace tarvolk {

// A point of picture coordinates as the face and piece tables store it: Point3's three
// coordinates without its default values, so that building a table writes nothing and its
// entries beyond those a frame writes are never touched (and take no memory). It reads as a
// Point3 wherever one is wanted; storedPoint makes one from a Point3.
struct StoredPoint {
  double x;
  double y;
  double z;
  operator Point3() const { return {x, y, z}; }
};

inline StoredPoint storedPoint(Point3 p) {
  return {p.x, p.y, p.z};
}

// One triangle of a face, in picture coordinates (x right, z up, y toward the viewer).
struct FaceTriangle {
  StoredPoint a;
  StoredPoint b;
  StoredPoint c;
  int polyline;  // the drawing polyline that bounds the triangle's face
  // A triangle of the body's closed surface, its corners counter-clockwise seen from outside
  // (its normal (b - a) x (c - a) points out of the body). The pins' faces are thin plates,
  // seen from both sides, and have no such order.
  bool outward;
};
static_assert(std::is_trivially_default_constructible_v<FaceTriangle>,
              "a table of triangles is not written when it is made");

// A closed polyline of n points (n - 1 corners) gives at most n - 3 triangles, a strip
// between two runs of n1 and n2 points (n = n1 + n2 + 1) exactly n1 + n2 - 2 = n - 3, so the
// triangles of a frame never outnumber its points.
inline constexpr int kMaxFaceTriangles = kMaxWireFramePoints;
// The flat faces of a frame are root strips (5 points) and legs (10).
inline constexpr int kMaxFlatFacePoints = 16;

// One face of the body triangulated as a strip (triangulateStrip): run a is the drawing's
// points[firstPoint .. firstPoint + firstCount), run b the secondCount points after it, and
// its firstCount + secondCount - 2 triangles follow each other in the table from
// firstTriangle, one for each step of its StripWalk.
struct FaceStrip {
  int polyline;
  int firstPoint;
  int firstCount;
  int secondCount;
  int firstTriangle;
  // +1 when the triangles run round as the walk makes them, -1 when they were turned round
  // to face outward.
  int orientation;
};
// The body's faces that are strips: two end faces and six along the body.
inline constexpr int kMaxFaceStrips = 8;

// The triangles of one frame's faces. The table is not initialised beyond count: only the
// entries a frame writes are ever read.
struct FaceTriangles {
  int count = 0;
  // Set when the drawing was not laid out as a frame of the model (see buildFaces) or a
  // triangle did not fit; the faces are then incomplete and hide too little.
  bool overflowed = false;
  int stripCount = 0;
  std::array<FaceStrip, kMaxFaceStrips> strips;
  std::array<FaceTriangle, kMaxFaceTriangles> triangles;
};

// One run of a strip walked point by point, with the normalised arc length of its next
// point.
struct StripRun {
  const Point3* first;  // the point at index 0 of the walk
  int step;             // +1 forward, -1 backward through memory
  int n;
  double total;
  int at = 0;
  double done = 0.0;        // the length up to point `at`
  double nextLength = 0.0;  // the length from point `at` to the next (0 at the end)

  Point3 point(int i) const { return first[i * step]; }
  bool atEnd() const { return at + 1 >= n; }
};

// The walk that triangulateStrip makes over run a (na points, forward) and run b (nb points,
// backward from b[nb - 1]): each step advances one run by a point, the one that is behind
// in its normalised arc length (ties advance a), and makes one triangle.
struct StripWalk {
  StripRun a;
  StripRun b;
};
StripWalk startStripWalk(const Point3* a, int na, const Point3* b, int nb);
bool isWalkDone(const StripWalk& w);
// True when the next step advances run a. Precondition: !isWalkDone(w).
bool nextStepAdvancesFirst(const StripWalk& w);
void takeStep(StripWalk& w, bool first);

// How the faces of a frame's drawing are made, from the model that drew it:
// - the body's seven faces along the body (polylines 1 to 6 and 8: bottom, near upper,
//   near lower, far lower, far upper, near upper again, top) are strips between two runs,
//   each run either along the top or bottom edge (spinePointCount points) or along the
//   outline (outlineLast points), closed by one more point. Each is triangulated over its
//   real, bent surface: the runs are walked together, always advancing the one that is
//   behind in its arc length normalised to 0..1 (ties advance the first run). The near
//   upper slope is drawn twice; its second copy adds no triangles.
// - the two end faces (polylines 0 and 7) are strips too, between the far side's three
//   corners (bottom, outline, top) and the near side's three: their corners need not lie in
//   one plane (the outline may start at a pin's root rather than at the spine's first
//   point), and the strip keeps each triangle to neighbouring corners.
// - every strip is recorded in faces.strips, in the drawing's order, for the fold search
//   (folds.hpp).
// - the body's triangles are marked outward and ordered counter-clockwise seen from outside,
//   so that together they close the body with every side used once each way.
// - every other polyline but the last (the root strips, the legs) is a flat polygon,
//   triangulated by ear clipping in its own plane (Newell's normal), so polygons that are
//   not convex, such as the legs, are covered exactly. A polygon whose plane is undefined
//   (all its points on one line) gives no triangles.
// For a fill of the chip's outline, the union of all triangles is the area the chip covers
// in the picture; the body's triangles that face away from the viewer (facesAwayFromViewer)
// lie inside that union and can be left out.
//
// Replaces what faces held. When the drawing's polyline count or a long face's point count
// does not match the model's layout, faces is flagged overflowed and holds the faces made
// before the mismatch. Precondition: d was drawn by drawFrame for m.
void buildFaces(const ModelParameters& p, const FrameScratch& frame, const Drawing& d,
                FaceTriangles& faces);

// True for a triangle of the body's closed surface whose outward normal does not point
// toward the viewer (y): it runs clockwise, or not at all, in the (x, z) plane. Anything it
// covers in the picture is covered by a face of the body that faces the viewer, nearer.
bool facesAwayFromViewer(const FaceTriangle& t);

// Triangulates the closed polygon points[0..n-1] (points[n-1] repeats points[0]; 4 <= n
// <= kMaxFlatFacePoints) lying in one plane, appending at most n - 3 triangles tagged with
// polyline, each running round the way the polygon does. Collinear corners are allowed; the polygon
// must be simple. When the rounding leaves no ear (a polygon that is nearly degenerate), the rest
// is fanned from a corner. Returns false, appending nothing, when the points span no plane or n is
// out of range.
bool triangulateFlatPolygon(const Point3* points, int n, int polyline, FaceTriangles& faces);

// Triangulates the strip between run a (na points) and run b (nb points) that runs the
// other way (b[nb-1] lies next to a[0]), advancing along whichever run is behind in its
// normalised arc length; appends na + nb - 2 triangles. A run of length 0 is walked by its
// point index instead. Each triangle runs round in the order of the closed polyline a, b
// (its sides on a and on b in their own order). Precondition: na, nb >= 1.
void triangulateStrip(const Point3* a, int na, const Point3* b, int nb, int polyline,
                      FaceTriangles& faces);

}  // namespace tarvolk
