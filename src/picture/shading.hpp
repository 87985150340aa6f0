// Flat shading of the chip as a solid: each face that the viewer sees takes a share of the
// fill colour by how squarely a distant light falls on it (Lambert's cosine law over an
// ambient floor), and the faces are put in an order in which painting them one over the
// other shows each pixel's nearest face: a binary space partition of the faces' planes,
// which splits a triangle where another one's plane cuts it, so that faces that overlap or
// pass through one another in depth are ordered exactly.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "core/model.hpp"
#include "picture/faces.hpp"

namespace tarvolk {

// How the faces are filled: none, in the fill colour alone; flat, each face in its tone.
enum class ShadingMode : std::uint8_t { none, flat };

// Where the light comes from, in degrees in the picture: azimuth counter-clockwise from
// the right (90 from above, 180 from the left), elevation from the picture's plane toward
// the viewer (90 from straight in front).
struct Light {
  double azimuth = 135.0;
  double elevation = 45.0;
};

inline constexpr double kMinLightAzimuth = -360.0;
inline constexpr double kMaxLightAzimuth = 360.0;
inline constexpr double kMinLightElevation = 0.0;
inline constexpr double kMaxLightElevation = 90.0;

struct Shading {
  ShadingMode mode = ShadingMode::none;
  Light light{};
};

// The share of the fill that a face turned away from the light still shows.
inline constexpr double kAmbientShare = 0.3;
// The tones a fill is shaded in: step 0 the ambient floor, the last the full fill. Few
// enough that every tone and its blends with the lines and the background fit a GIF's
// palette, many enough that a bent face turns smoothly.
inline constexpr int kShadeSteps = 16;

// The unit vector toward the light in picture coordinates (x right, y toward the viewer,
// z up).
Point3 lightDirection(const Light& light);

// The share of the fill a face of normal n shows under the light toward l (a unit vector):
// kAmbientShare + (1 - kAmbientShare) max(0, n.l), n taken unit and turned toward the
// viewer (y >= 0), as the viewer sees its near side. A normal of no length gets the floor.
double lambertShare(Point3 n, Point3 l);

// The step of a share: the nearest of kShadeSteps evenly spaced from kAmbientShare to 1.
int shadeStep(double share);
// The share of a step, kAmbientShare + (1 - kAmbientShare) step / (kShadeSteps - 1).
double stepShare(int step);

// Pieces a frame's faces may be split into: each triangle is cut by the planes of the
// others only where they pass through it, which in a frame is a few per triangle; beyond
// this the pieces left are kept whole and the order is flagged.
inline constexpr int kMaxShadedPieces = 6 * kMaxFaceTriangles;

// One triangle, or a part of one, with the plane and tone of the face triangle it comes
// from.
struct ShadedPiece {
  std::array<StoredPoint, 3> corners;
  double nx;  // the unit normal of its plane, and the plane's offset: n.p = d
  double ny;
  double nz;
  double d;
  int step;    // its tone (shadeStep)
  int source;  // the index of its face triangle in the FaceTriangles
  int next;    // the next piece in the same plane of a partition node, -1 at the end
};

// A node of the partition: a plane and the pieces in it, with the nodes before (back,
// n.p < d) and after it (front).
struct PartitionNode {
  int firstPiece;
  int back;
  int front;
};
static_assert(std::is_trivially_default_constructible_v<ShadedPiece> &&
                  std::is_trivially_default_constructible_v<PartitionNode>,
              "the tables of the shaded faces are not written when they are made");

// The shaded faces of one frame, owned by the caller and reused from frame to frame: the
// pieces, and order[0 .. orderCount) their indices from the farthest to the nearest.
// Not initialised beyond the counts.
struct ShadedFaces {
  int pieceCount = 0;
  int nodeCount = 0;
  int orderCount = 0;
  // Set when the pieces or the partition ran out of room: the pieces that did not fit were
  // kept whole, and the order may then show a farther face over a nearer one locally.
  bool overflowed = false;
  std::array<ShadedPiece, kMaxShadedPieces> pieces;
  std::array<PartitionNode, kMaxShadedPieces> nodes;
  std::array<int, kMaxShadedPieces> order;
  // The work list of the insertion and the walk of the partition.
  std::array<int, 2 * kMaxShadedPieces> stack;
};

// Whether a picture can draw a point (the pictures' isDrawablePoint).
using DrawablePointTest = bool (*)(Point3 p, double pictureSize);

// Replaces what out held by the faces' triangles that can be seen, each with its tone
// under the light, in an exact painting order for a viewer looking along -y: the body's
// triangles that face away from the viewer (facesAwayFromViewer), those with a corner that
// cannot be drawn (drawable false for pictureSize) and those seen edge on (kEdgeOnRatio)
// are left out. Painting order[0], order[1], ... one over the other leaves at each point of
// the picture the piece nearest the viewer there.
void shadeFaces(const FaceTriangles& faces, const Light& light, DrawablePointTest drawable,
                double pictureSize, ShadedFaces& out);

}  // namespace tarvolk
