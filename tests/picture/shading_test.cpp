#include "picture/shading.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/model.hpp"
#include "frame/frame.hpp"
#include "picture/drawing.hpp"
#include "picture/faces.hpp"
#include "support/chip_model.hpp"
#include "support/chip_views.hpp"

namespace tarvolk {
namespace {

using test_support::ChipView;
using test_support::describe;
using test_support::kChipViews;
using test_support::viewModel;

bool anyPoint(Point3, double) {
  return true;
}

// --- the light and the tones -------------------------------------------------------------

// Shares worked out by hand: l from the azimuth and elevation (cos el cos az, sin el,
// cos el sin az), the share 0.3 + 0.7 max(0, n.l) with n made unit and turned toward +y.
TEST(LambertShare, MatchesTheSharesWorkedOutByHand) {
  const double r = std::sqrt(0.5);
  struct Case {
    const char* what;
    Light light;
    Point3 normal;
    double share;
  };
  const Case cases[] = {
      {"light from the right on a face to the right", {0, 0}, {1, 0, 0}, 1.0},
      {"light from the right on a face to the viewer", {0, 0}, {0, 1, 0}, 0.3},
      {"light from the right on a face to the left", {0, 0}, {-1, 0, 0}, 0.3},
      {"light from above on a face up and to the viewer", {90, 0}, {0, 2, 2}, 0.3 + 0.7 * r},
      {"light head on, a face turned away is seen from its near side", {0, 90}, {0, -3, 0}, 1.0},
      {"light head on on a face tilted 45 degrees", {0, 90}, {1, 1, 0}, 0.3 + 0.7 * r},
      {"upper left light on the top", {135, 45}, {0, 0, 1}, 0.3 + 0.7 * 0.5},
      {"upper left light on a face to the left", {135, 45}, {-1, 0, 0}, 0.3 + 0.7 * 0.5},
      {"upper left light on a face to the viewer", {135, 45}, {0, 1, 0}, 0.3 + 0.7 * r},
      {"upper left light on a face to the right and below", {135, 45}, {1, 0, -1}, 0.3},
      {"a normal of no length", {135, 45}, {0, 0, 0}, 0.3},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(lambertShare(c.normal, lightDirection(c.light)), c.share, 1e-12) << c.what;
  }
}

TEST(ShadeStep, SpansTheAmbientFloorToTheWholeFill) {
  struct Case {
    double share;
    int step;
  };
  // Steps of 0.7 / 15 from 0.3: step k is 0.3 + k 0.04666...
  const Case cases[] = {{0.3, 0},
                        {0.0, 0},
                        {1.0, 15},
                        {1.5, 15},
                        {0.3 + 0.7 * 7 / 15, 7},
                        {0.3 + 0.7 * 7.4 / 15, 7},
                        {0.3 + 0.7 * 7.6 / 15, 8}};
  for (const Case& c : cases) {
    EXPECT_EQ(shadeStep(c.share), c.step) << "share " << c.share;
  }
  EXPECT_DOUBLE_EQ(stepShare(0), 0.3);
  EXPECT_DOUBLE_EQ(stepShare(kShadeSteps - 1), 1.0);
}

// --- visibility against a depth buffer ---------------------------------------------------

struct Grid {
  double minX;
  double minZ;
  double cell;
  int side;
  double x(int c) const { return minX + (c + 0.5) * cell; }
  double z(int r) const { return minZ + (r + 0.5) * cell; }
};

Grid gridOver(const FaceTriangles& faces, int side) {
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  for (int i = 0; i < faces.count; ++i) {
    const FaceTriangle& t = faces.triangles[static_cast<std::size_t>(i)];
    for (const Point3 p : {Point3(t.a), Point3(t.b), Point3(t.c)}) {
      lo[0] = std::min(lo[0], p.x);
      hi[0] = std::max(hi[0], p.x);
      lo[1] = std::min(lo[1], p.z);
      hi[1] = std::max(hi[1], p.z);
    }
  }
  return {lo[0], lo[1], std::max(hi[0] - lo[0], hi[1] - lo[1]) / side, side};
}

// The depth of the triangle at (x, z) when the point lies in it (its edges included).
bool depthAt(Point3 a, Point3 b, Point3 c, double x, double z, double& y) {
  const double area = (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
  if (area == 0) return false;
  const double wa = ((b.x - x) * (c.z - z) - (c.x - x) * (b.z - z)) / area;
  const double wb = ((c.x - x) * (a.z - z) - (a.x - x) * (c.z - z)) / area;
  const double wc = 1 - wa - wb;
  if (wa < 0 || wb < 0 || wc < 0) return false;
  y = wa * a.y + wb * b.y + wc * c.y;
  return true;
}

// Every cell centre's nearest face triangle by a depth buffer over all triangles, and its
// depth; -1 where none covers it.
void depthBuffer(const FaceTriangles& faces, const Grid& g, std::vector<int>& nearest,
                 std::vector<double>& depth) {
  nearest.assign(static_cast<std::size_t>(g.side * g.side), -1);
  depth.assign(nearest.size(), -HUGE_VAL);
  for (int i = 0; i < faces.count; ++i) {
    const FaceTriangle& t = faces.triangles[static_cast<std::size_t>(i)];
    for (int r = 0; r < g.side; ++r) {
      for (int c = 0; c < g.side; ++c) {
        double y = 0;
        const auto k = static_cast<std::size_t>(r * g.side + c);
        if (depthAt(t.a, t.b, t.c, g.x(c), g.z(r), y) && y > depth[k]) {
          depth[k] = y;
          nearest[k] = i;
        }
      }
    }
  }
}

// The pieces painted in their order, each cell keeping the last piece over its centre.
std::vector<int> painted(const ShadedFaces& s, const Grid& g) {
  std::vector<int> shown(static_cast<std::size_t>(g.side * g.side), -1);
  for (int o = 0; o < s.orderCount; ++o) {
    const ShadedPiece& p = s.pieces[static_cast<std::size_t>(s.order[static_cast<std::size_t>(o)])];
    for (int r = 0; r < g.side; ++r) {
      for (int c = 0; c < g.side; ++c) {
        double y = 0;
        if (depthAt(p.corners[0], p.corners[1], p.corners[2], g.x(c), g.z(r), y)) {
          shown[static_cast<std::size_t>(r * g.side + c)] = p.source;
        }
      }
    }
  }
  return shown;
}

struct Agreement {
  int covered = 0;  // cells the depth buffer covers
  int wrong = 0;    // of them, painted with a triangle farther than the nearest, or not at all
};

// A cell agrees when the painted triangle is the nearest or lies at its depth there (two
// triangles meeting on the cell centre).
Agreement compare(const FaceTriangles& faces, const Grid& g, const std::vector<int>& shown) {
  std::vector<int> nearest;
  std::vector<double> depth;
  depthBuffer(faces, g, nearest, depth);
  Agreement a;
  for (int r = 0; r < g.side; ++r) {
    for (int c = 0; c < g.side; ++c) {
      const auto k = static_cast<std::size_t>(r * g.side + c);
      if (nearest[k] < 0) continue;
      ++a.covered;
      if (shown[k] == nearest[k]) continue;
      double y = 0;
      const bool onIt =
          shown[k] >= 0 &&
          depthAt(faces.triangles[static_cast<std::size_t>(shown[k])].a,
                  faces.triangles[static_cast<std::size_t>(shown[k])].b,
                  faces.triangles[static_cast<std::size_t>(shown[k])].c, g.x(c), g.z(r), y);
      if (!onIt || y < depth[k] - 1e-9) ++a.wrong;
    }
  }
  return a;
}

void addTriangle(FaceTriangles& f, Point3 a, Point3 b, Point3 c) {
  f.triangles[static_cast<std::size_t>(f.count++)] = {storedPoint(a), storedPoint(b),
                                                      storedPoint(c), 0, false};
}

// A bar from s to e in the picture (x, z), 2w wide and reaching ext beyond both ends, as two
// triangles of one plane whose depth runs from y0 at s to y1 at e.
void addBar(FaceTriangles& f, double sx, double sz, double ex, double ez, double y0, double y1) {
  const double w = 0.4, ext = 0.8;
  const double len = std::hypot(ex - sx, ez - sz);
  const double dx = (ex - sx) / len, dz = (ez - sz) / len;
  const auto at = [&](double u, double v) {
    return Point3{sx + u * dx - v * dz, y0 + (y1 - y0) * u / len, sz + u * dz + v * dx};
  };
  addTriangle(f, at(-ext, -w), at(len + ext, -w), at(len + ext, w));
  addTriangle(f, at(-ext, -w), at(len + ext, w), at(-ext, w));
}

// The order of the triangles by the depth of their centres, the farthest first: the
// painter's order that the fixtures below defeat.
std::vector<int> centreOrder(const FaceTriangles& f) {
  std::vector<int> order;
  for (int i = 0; i < f.count; ++i) order.push_back(i);
  const auto centre = [&f](int i) {
    const FaceTriangle& t = f.triangles[static_cast<std::size_t>(i)];
    return t.a.y + t.b.y + t.c.y;
  };
  std::sort(order.begin(), order.end(), [&](int a, int b) { return centre(a) < centre(b); });
  return order;
}

std::vector<int> paintedByCentres(const FaceTriangles& f, const Grid& g) {
  std::vector<int> shown(static_cast<std::size_t>(g.side * g.side), -1);
  for (const int i : centreOrder(f)) {
    const FaceTriangle& t = f.triangles[static_cast<std::size_t>(i)];
    for (int r = 0; r < g.side; ++r) {
      for (int c = 0; c < g.side; ++c) {
        double y = 0;
        if (depthAt(t.a, t.b, t.c, g.x(c), g.z(r), y))
          shown[static_cast<std::size_t>(r * g.side + c)] = i;
      }
    }
  }
  return shown;
}

// Faces that no order of whole triangles paints right: two that pass through one another,
// and three bars each lying over the next at one corner of a triangle and under the one
// before at another. The pieces must agree with the depth buffer at every cell, where
// painting the whole triangles by the depth of their centres does not.
TEST(ShadeFaces, PaintsCrossingAndCyclicFacesAsADepthBufferDoes) {
  struct Fixture {
    const char* what;
    void (*build)(FaceTriangles&);
  };
  const Fixture fixtures[] = {
      {"two triangles passing through one another",
       [](FaceTriangles& f) {
         addTriangle(f, {-2, 0, -2}, {2, 0, -2}, {0, 0, 2});
         addTriangle(f, {-2, -1.5, 0}, {1, 1.5, -1.8}, {1, 1.5, 1.8});
       }},
      {"three bars over one another in a cycle",
       [](FaceTriangles& f) {
         addBar(f, 0, 0, 4, 0, 0, 1);
         addBar(f, 4, 0, 2, 3.5, 0, 1);
         addBar(f, 2, 3.5, 0, 0, 0, 1);
       }},
  };
  for (const Fixture& fixture : fixtures) {
    const auto faces = std::make_unique<FaceTriangles>();
    fixture.build(*faces);
    const auto shaded = std::make_unique<ShadedFaces>();
    shadeFaces(*faces, Light{}, anyPoint, 100.0, *shaded);
    const Grid g = gridOver(*faces, 160);
    const Agreement pieces = compare(*faces, g, painted(*shaded, g));
    const Agreement whole = compare(*faces, g, paintedByCentres(*faces, g));
    EXPECT_FALSE(shaded->overflowed) << fixture.what;
    EXPECT_GT(pieces.covered, 1000) << fixture.what;
    EXPECT_EQ(pieces.wrong, 0) << fixture.what << ": of " << pieces.covered << " cells";
    EXPECT_GT(whole.wrong, 100) << fixture.what << ": the fixture does not defeat whole triangles";
    EXPECT_GT(shaded->pieceCount, faces->count) << fixture.what << ": nothing was split";
  }
}

// The chip's own faces in every view of the face tests: the painted pieces show the nearest
// face at 99.9% of the cells at least (the rest lie on edges seen edge on, where a cell's
// centre falls between the roundings of two pieces), with no piece left out for want of room.
TEST(ShadeFaces, PaintsTheChipsFacesAsADepthBufferDoes) {
  for (const ChipView& v : kChipViews) {
    const std::unique_ptr<test_support::ChipModel> m = viewModel(v);
    const auto d = std::make_unique<Drawing>();
    const auto faces = std::make_unique<FaceTriangles>();
    drawFrame(m->params, m->frame, *d);
    buildFaces(m->params, m->frame, *d, *faces);
    const auto shaded = std::make_unique<ShadedFaces>();
    shadeFaces(*faces, Light{}, anyPoint, m->params.pictureSize, *shaded);
    EXPECT_FALSE(shaded->overflowed) << describe(v);
    const Grid g = gridOver(*faces, 200);
    const Agreement a = compare(*faces, g, painted(*shaded, g));
    EXPECT_GT(a.covered, 2000) << describe(v);
    EXPECT_LE(a.wrong * 1000, a.covered) << describe(v) << ": " << a.wrong << " of " << a.covered;
  }
}

// The walking frame under the default light shows the top, the near side and the legs in
// tones of their own: three steps at least, each over a good share of the chip.
TEST(ShadeFaces, GivesTheWalkingFrameThreeTonesAtLeast) {
  const std::unique_ptr<test_support::ChipModel> m = viewModel(kChipViews[0]);
  const auto d = std::make_unique<Drawing>();
  const auto faces = std::make_unique<FaceTriangles>();
  drawFrame(m->params, m->frame, *d);
  buildFaces(m->params, m->frame, *d, *faces);
  const auto shaded = std::make_unique<ShadedFaces>();
  shadeFaces(*faces, Light{}, anyPoint, m->params.pictureSize, *shaded);
  const Grid g = gridOver(*faces, 200);
  const std::vector<int> shown = painted(*shaded, g);
  std::vector<int> cellsOfStep(kShadeSteps, 0);
  int covered = 0;
  for (const int source : shown) {
    if (source < 0) continue;
    ++covered;
    const FaceTriangle& t = faces->triangles[static_cast<std::size_t>(source)];
    const Point3 a = t.a, b = t.b, c = t.c;
    const Point3 u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
    const Point3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    ++cellsOfStep[static_cast<std::size_t>(shadeStep(lambertShare(n, lightDirection(Light{}))))];
  }
  int tones = 0;
  for (const int cells : cellsOfStep) tones += cells * 50 >= covered ? 1 : 0;
  EXPECT_GE(tones, 3) << "steps covering 2% of the chip or more";
}

}  // namespace
}  // namespace tarvolk
