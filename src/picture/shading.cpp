#include "picture/shading.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/angles.hpp"
#include "picture/hidden_lines.hpp"

namespace tarvolk {

Point3 lightDirection(const Light& light) {
  const double az = radiansByFactor(light.azimuth);
  const double el = radiansByFactor(light.elevation);
  return {std::cos(el) * std::cos(az), std::sin(el), std::cos(el) * std::sin(az)};
}

double lambertShare(Point3 n, Point3 l) {
  const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (!(length > 0)) return kAmbientShare;
  const double toViewer = n.y < 0 ? -1.0 : 1.0;
  const double cosine = toViewer * (n.x * l.x + n.y * l.y + n.z * l.z) / length;
  return kAmbientShare + (1.0 - kAmbientShare) * std::max(0.0, cosine);
}

int shadeStep(double share) {
  const double t = std::clamp((share - kAmbientShare) / (1.0 - kAmbientShare), 0.0, 1.0);
  return static_cast<int>(std::lround(t * (kShadeSteps - 1)));
}

double stepShare(int step) {
  return kAmbientShare + (1.0 - kAmbientShare) * step / (kShadeSteps - 1);
}

namespace {

constexpr std::uint32_t kShuffleSeed = 0x2545f491u;

// A corner's signed distance from the plane of piece `plane`, 0 within eps.
double sideOf(const ShadedPiece& plane, Point3 p, double eps) {
  const double s = plane.nx * p.x + plane.ny * p.y + plane.nz * p.z - plane.d;
  return std::abs(s) <= eps ? 0.0 : s;
}

bool isDrawableTriangle(const FaceTriangle& t, DrawablePointTest drawable, double pictureSize) {
  return drawable(t.a, pictureSize) && drawable(t.b, pictureSize) && drawable(t.c, pictureSize);
}

double squaredLength(Point3 v) {
  return v.x * v.x + v.y * v.y + v.z * v.z;
}

Point3 difference(Point3 a, Point3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The piece of face triangle t with its plane turned toward the viewer and its tone; false
// when t is seen edge on (it covers nothing in the picture).
bool makePiece(const FaceTriangle& t, int source, Point3 light, ShadedPiece& piece) {
  const Point3 a = t.a, b = t.b, c = t.c;
  const Point3 u = difference(b, a), v = difference(c, a);
  Point3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  const double longest =
      std::max({squaredLength(u), squaredLength(v), squaredLength(difference(c, b))});
  if (!(std::abs(n.y) >= kEdgeOnRatio * longest)) return false;
  if (n.y < 0) n = {-n.x, -n.y, -n.z};
  const double length = std::sqrt(squaredLength(n));
  piece.corners = {t.a, t.b, t.c};
  piece.nx = n.x / length;
  piece.ny = n.y / length;
  piece.nz = n.z / length;
  piece.d = piece.nx * a.x + piece.ny * a.y + piece.nz * a.z;
  piece.step = shadeStep(lambertShare(n, light));
  piece.source = source;
  piece.next = -1;
  return true;
}

// The depth tolerance of the partition: a billionth of the extent of the pieces' corners,
// far above the roundings of a shared corner and far below any gap between faces.
double planeTolerance(const ShadedFaces& s) {
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
  double hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int i = 0; i < s.pieceCount; ++i) {
    for (const StoredPoint& p : s.pieces[static_cast<std::size_t>(i)].corners) {
      const double q[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], q[k]);
        hi[k] = std::max(hi[k], q[k]);
      }
    }
  }
  double extent = 0;
  for (int k = 0; k < 3; ++k) extent = std::max(extent, hi[k] - lo[k]);
  return 1e-9 * extent;
}

int makeNode(ShadedFaces& s, int piece) {
  const int n = s.nodeCount++;
  s.nodes[static_cast<std::size_t>(n)] = {piece, -1, -1};
  s.pieces[static_cast<std::size_t>(piece)].next = -1;
  return n;
}

// The piece joins node's plane.
void joinNode(ShadedFaces& s, int node, int piece) {
  ShadedPiece& first =
      s.pieces[static_cast<std::size_t>(s.nodes[static_cast<std::size_t>(node)].firstPiece)];
  s.pieces[static_cast<std::size_t>(piece)].next = first.next;
  first.next = piece;
}

// Work items are (piece, node) pairs on s.stack.
void pushWork(ShadedFaces& s, int& top, int piece, int node) {
  s.stack[static_cast<std::size_t>(top++)] = piece;
  s.stack[static_cast<std::size_t>(top++)] = node;
}

// The piece goes on to the child of node on one side: it becomes that child, or waits to
// be placed below it.
void descend(ShadedFaces& s, int& top, int node, bool front, int piece) {
  int& child = front ? s.nodes[static_cast<std::size_t>(node)].front
                     : s.nodes[static_cast<std::size_t>(node)].back;
  if (child < 0) {
    child = makeNode(s, piece);
  } else {
    pushWork(s, top, piece, child);
  }
}

Point3 cut(Point3 p, double sp, Point3 q, double sq) {
  const double t = sp / (sp - sq);
  return {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t};
}

// A convex polygon of three or four corners, one side of a cut triangle.
struct CutSide {
  int count = 0;
  Point3 corners[4];
};

// The piece cut by the plane where its corners lie at signed distances side[0..2]:
// front and back keep the corners on their side, the cut points on both.
void cutPiece(const ShadedPiece& piece, const double* side, CutSide& front, CutSide& back) {
  for (int i = 0; i < 3; ++i) {
    const Point3 p = piece.corners[static_cast<std::size_t>(i)];
    const Point3 q = piece.corners[static_cast<std::size_t>((i + 1) % 3)];
    const double sp = side[i], sq = side[(i + 1) % 3];
    if (sp >= 0) front.corners[front.count++] = p;
    if (sp <= 0) back.corners[back.count++] = p;
    if ((sp > 0 && sq < 0) || (sp < 0 && sq > 0)) {
      const Point3 x = cut(p, sp, q, sq);
      front.corners[front.count++] = x;
      back.corners[back.count++] = x;
    }
  }
}

// The triangles of a side: a fan from its first corner.
int sideTriangles(const CutSide& side) {
  return side.count - 2;
}

// Pieces for the triangles of a side, made from piece `from`, each handed on to node's
// child on that side.
void placeSide(ShadedFaces& s, int& top, int node, bool front, int from, const CutSide& side) {
  for (int k = 0; k < sideTriangles(side); ++k) {
    const int i = s.pieceCount++;
    ShadedPiece& piece = s.pieces[static_cast<std::size_t>(i)];
    piece = s.pieces[static_cast<std::size_t>(from)];
    piece.corners = {storedPoint(side.corners[0]), storedPoint(side.corners[k + 1]),
                     storedPoint(side.corners[k + 2])};
    descend(s, top, node, front, i);
  }
}

// Places a piece in the partition below the root, cutting it where a node's plane passes
// through it; a piece with no room for its parts joins the node's plane whole.
void insertPiece(ShadedFaces& s, int piece, double eps) {
  int top = 0;
  pushWork(s, top, piece, 0);
  while (top > 0) {
    const int node = s.stack[static_cast<std::size_t>(--top)];
    const int p = s.stack[static_cast<std::size_t>(--top)];
    const ShadedPiece& plane =
        s.pieces[static_cast<std::size_t>(s.nodes[static_cast<std::size_t>(node)].firstPiece)];
    const ShadedPiece& here = s.pieces[static_cast<std::size_t>(p)];
    double side[3];
    bool anyFront = false, anyBack = false;
    for (int i = 0; i < 3; ++i) {
      side[i] = sideOf(plane, here.corners[static_cast<std::size_t>(i)], eps);
      anyFront = anyFront || side[i] > 0;
      anyBack = anyBack || side[i] < 0;
    }
    if (!anyFront && !anyBack) {
      joinNode(s, node, p);
    } else if (!anyFront || !anyBack) {
      descend(s, top, node, anyFront, p);
    } else {
      CutSide front, back;
      cutPiece(here, side, front, back);
      const int extra = sideTriangles(front) + sideTriangles(back);
      if (s.pieceCount + extra > kMaxShadedPieces) {
        s.overflowed = true;
        joinNode(s, node, p);
        continue;
      }
      placeSide(s, top, node, true, p, front);
      placeSide(s, top, node, false, p, back);
      // The whole piece is replaced by its parts, and is in no node.
    }
  }
}

// The pieces of the node's plane, after those already in the order.
void emitNode(ShadedFaces& s, int node) {
  for (int p = s.nodes[static_cast<std::size_t>(node)].firstPiece; p >= 0;
       p = s.pieces[static_cast<std::size_t>(p)].next) {
    s.order[static_cast<std::size_t>(s.orderCount++)] = p;
  }
}

// The nodes from the farthest to the nearest: below each node the side away from the
// viewer (at +y) first, then its plane, then the side toward the viewer. On the stack a
// node to walk is its index n, a node to emit -n - 1.
void walkBackToFront(ShadedFaces& s) {
  if (s.nodeCount == 0) return;
  int top = 0;
  s.stack[static_cast<std::size_t>(top++)] = 0;
  while (top > 0) {
    const int item = s.stack[static_cast<std::size_t>(--top)];
    if (item < 0) {
      emitNode(s, -item - 1);
      continue;
    }
    const PartitionNode& n = s.nodes[static_cast<std::size_t>(item)];
    const bool frontIsNear = s.pieces[static_cast<std::size_t>(n.firstPiece)].ny > 0;
    const int nearChild = frontIsNear ? n.front : n.back;
    const int farChild = frontIsNear ? n.back : n.front;
    if (nearChild >= 0) s.stack[static_cast<std::size_t>(top++)] = nearChild;
    s.stack[static_cast<std::size_t>(top++)] = -item - 1;
    if (farChild >= 0) s.stack[static_cast<std::size_t>(top++)] = farChild;
  }
}

}  // namespace

void shadeFaces(const FaceTriangles& faces, const Light& light, DrawablePointTest drawable,
                double pictureSize, ShadedFaces& out) {
  out.pieceCount = 0;
  out.nodeCount = 0;
  out.orderCount = 0;
  out.overflowed = false;
  const Point3 l = lightDirection(light);
  const int count = std::min(faces.count, kMaxFaceTriangles);
  for (int i = 0; i < count; ++i) {
    const FaceTriangle& t = faces.triangles[static_cast<std::size_t>(i)];
    if (facesAwayFromViewer(t) || !isDrawableTriangle(t, drawable, pictureSize)) continue;
    if (makePiece(t, i, l, out.pieces[static_cast<std::size_t>(out.pieceCount)])) ++out.pieceCount;
  }
  const int wholePieces = out.pieceCount;
  if (wholePieces == 0) return;
  const double eps = planeTolerance(out);
  // The pieces go in in a shuffled order (the same every time): in the drawing's order
  // the planes of one bent face would cut its far side again and again.
  std::uint32_t state = kShuffleSeed;
  for (int i = wholePieces - 1; i > 0; --i) {
    state = state * 1664525u + 1013904223u;
    const int j = static_cast<int>(state % static_cast<std::uint32_t>(i + 1));
    std::swap(out.pieces[static_cast<std::size_t>(i)], out.pieces[static_cast<std::size_t>(j)]);
  }
  makeNode(out, 0);
  for (int i = 1; i < wholePieces; ++i) insertPiece(out, i, eps);
  walkBackToFront(out);
}

}  // namespace tarvolk
