#include "frame/hidden_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/model.hpp"
#include "frame/frame.hpp"
#include "picture/drawing.hpp"
#include "support/chip_model.hpp"
#include "support/chip_views.hpp"

namespace tarvolk {
namespace {

using test_support::ChipView;
using test_support::describe;
using test_support::kChipViews;

struct Frames {
  std::unique_ptr<Drawing> wire = std::make_unique<Drawing>();
  std::unique_ptr<Drawing> solid = std::make_unique<Drawing>();
  std::unique_ptr<HiddenLineTables> tables = makeHiddenLineTables();
};

// The frame becomes its visible pieces: fewer points than the wire frame (lines behind the
// body go), more polylines where lines are cut, the border square last as it was, and the
// faces left for fills, each tagged with a polyline of the wire frame that is not the square.
TEST(RemoveHiddenLinesOfFrame, ReplacesTheDrawingByItsPiecesAndKeepsTheFaces) {
  Frames f;
  for (const auto& v : {kChipViews[0], kChipViews[2], kChipViews[4]}) {
    const std::unique_ptr<test_support::ChipModel> m = test_support::viewModel(v);
    drawFrame(m->params, m->frame, *f.wire);
    *f.solid = *f.wire;
    ASSERT_TRUE(removeHiddenLinesOfFrame(m->params, m->frame, *f.solid, *f.tables)) << describe(v);
    EXPECT_LT(f.solid->pointCount, f.wire->pointCount) << describe(v);
    EXPECT_GE(f.solid->polylineCount, 2) << describe(v);
    const int last = f.solid->polylineCount - 1;
    const int start = polylineStart(*f.solid, last);
    ASSERT_EQ(f.solid->ends[last] - start, kSquarePoints) << describe(v);
    const double s = m->params.pictureSize;
    const std::array<Point3, kSquarePoints> square = {
        {{0, 0, 0}, {0, 0, s}, {s, 0, s}, {s, 0, 0}, {0, 0, 0}}};
    for (int k = 0; k < kSquarePoints; ++k) {
      EXPECT_EQ(f.solid->points[start + k].x, square[k].x) << describe(v) << ", corner " << k;
      EXPECT_EQ(f.solid->points[start + k].z, square[k].z) << describe(v) << ", corner " << k;
    }
    ASSERT_GT(f.tables->faces.count, 0) << describe(v);
    for (int i = 0; i < f.tables->faces.count; ++i) {
      const int p = f.tables->faces.triangles[i].polyline;
      EXPECT_TRUE(p >= 0 && p < f.wire->polylineCount - 1) << describe(v) << ", triangle " << i;
    }
  }
}

// Pieces that are incomplete are refused and the drawing left as it was; complete ones
// always fit, up to the pieces' whole capacity.
TEST(ReplaceByVisible, RefusesIncompletePiecesAndTakesAFullTable) {
  const std::unique_ptr<test_support::ChipModel> m = test_support::viewModel(kChipViews[0]);
  Frames f;
  drawFrame(m->params, m->frame, *f.wire);
  const auto visible = std::make_unique<VisibleDrawing>();
  // Every piece two points, as many as the table holds.
  visible->pointCount = kMaxVisiblePoints;
  visible->polylineCount = kMaxVisiblePolylines;
  for (int k = 0; k < kMaxVisiblePoints; ++k) visible->points[k] = {1.0 * k, 0.0, -1.0 * k};
  for (int i = 0; i < kMaxVisiblePolylines; ++i) visible->ends[i] = 2 * (i + 1);
  ASSERT_EQ(visible->ends[kMaxVisiblePolylines - 1], kMaxVisiblePoints);

  visible->overflowed = true;
  *f.solid = *f.wire;
  EXPECT_FALSE(replaceByVisible(*visible, *f.solid));
  EXPECT_EQ(f.solid->pointCount, f.wire->pointCount);
  EXPECT_EQ(f.solid->polylineCount, f.wire->polylineCount);
  EXPECT_EQ(f.solid->points[0].x, f.wire->points[0].x);

  visible->overflowed = false;
  ASSERT_TRUE(replaceByVisible(*visible, *f.solid));
  EXPECT_FALSE(f.solid->overflowed);
  EXPECT_EQ(f.solid->pointCount, kMaxVisiblePoints);
  EXPECT_EQ(f.solid->polylineCount, kMaxVisiblePolylines);
  EXPECT_EQ(f.solid->points[kMaxVisiblePoints - 1].z, 1.0 - kMaxVisiblePoints);
  EXPECT_EQ(polylineStart(*f.solid, kMaxVisiblePolylines - 1), kMaxVisiblePoints - 2);
}

// No visible piece is a stub: every piece has two points at least and no point repeats the
// one before it, in every look and at steep waves, where the folds are drawn too.
TEST(RemoveHiddenLinesOfFrame, LeavesNoZeroLengthPieceAndNoRepeatedPoint) {
  Frames f;
  std::vector<ChipView> views(kChipViews.begin(), kChipViews.end());
  for (const double amplitude : {4.0, -5.0, 8.0}) {
    for (const int frame : {3, 10, 17}) {
      views.push_back({"walking, steep", amplitude, 12.0, 30.0, 25.0, 16, frame, 24, 0});
    }
  }
  for (const ChipView& v : views) {
    const std::unique_ptr<test_support::ChipModel> m = test_support::viewModel(v);
    drawFrame(m->params, m->frame, *f.wire);
    *f.solid = *f.wire;
    ASSERT_TRUE(removeHiddenLinesOfFrame(m->params, m->frame, *f.solid, *f.tables)) << describe(v);
    const Drawing& d = *f.solid;
    for (int i = 0; i + 1 < d.polylineCount; ++i) {
      const int start = polylineStart(d, i);
      EXPECT_GE(d.ends[i] - start, 2) << describe(v) << ", piece " << i;
      for (int k = start; k + 1 < d.ends[i]; ++k) {
        const Point3 p = d.points[k];
        const Point3 q = d.points[k + 1];
        EXPECT_FALSE(p.x == q.x && p.y == q.y && p.z == q.z)
            << describe(v) << ", piece " << i << ": point " << k - start << " repeats, at (" << p.x
            << ", " << p.y << ", " << p.z << ")";
      }
    }
  }
}

// --- the pieces checked against a depth buffer of the faces ---------------------------------

// A depth buffer of its own over the square box of the wire frame (which a steep wave takes
// past the picture square): every face triangle rasterised at the pixel centres it covers
// (barycentric weights), keeping the nearest depth (the largest y) and which triangle that
// is. A sample is then compared with that triangle's plane at the sample's own place, not
// with the depth at the pixel's centre, which differs from it by the face's slope over
// half a pixel (much, for a face seen nearly edge on).
struct DepthBuffer {
  static constexpr int kSide = 1024;
  double x0 = 0.0;
  double z0 = 0.0;
  double pixel = 0.0;  // picture units a pixel
  std::vector<double> nearest = std::vector<double>(kSide * kSide, -INFINITY);
  std::vector<int> triangle = std::vector<int>(kSide * kSide, -1);

  int column(double x) const { return static_cast<int>(std::floor((x - x0) / pixel)); }
  int row(double z) const { return static_cast<int>(std::floor((z - z0) / pixel)); }
  double centreX(int c) const { return x0 + (c + 0.5) * pixel; }
  double centreZ(int r) const { return z0 + (r + 0.5) * pixel; }
  int nearestAt(double x, double z) const {
    const int c = column(x);
    const int r = row(z);
    if (c < 0 || r < 0 || c >= kSide || r >= kSide) return -1;
    return triangle[static_cast<size_t>(r) * kSide + static_cast<size_t>(c)];
  }
};

// The depth of the plane of triangle t at (x, z), inside it or not.
double planeDepth(const FaceTriangle& t, double x, double z) {
  const std::array<Point3, 3> p = {t.a, t.b, t.c};
  const double area = (p[1].x - p[0].x) * (p[2].z - p[0].z) - (p[1].z - p[0].z) * (p[2].x - p[0].x);
  double depth = 0.0;
  for (int k = 0; k < 3; ++k) {
    const Point3 u = p[(k + 1) % 3];
    const Point3 v = p[(k + 2) % 3];
    depth += ((v.x - u.x) * (z - u.z) - (v.z - u.z) * (x - u.x)) / area * p[k].y;
  }
  return depth;
}

void rasterise(const FaceTriangle& t, int index, DepthBuffer& b) {
  const std::array<Point3, 3> p = {t.a, t.b, t.c};
  const double area = (p[1].x - p[0].x) * (p[2].z - p[0].z) - (p[1].z - p[0].z) * (p[2].x - p[0].x);
  if (area == 0.0) return;
  const double minX = std::min({p[0].x, p[1].x, p[2].x});
  const double maxX = std::max({p[0].x, p[1].x, p[2].x});
  const double minZ = std::min({p[0].z, p[1].z, p[2].z});
  const double maxZ = std::max({p[0].z, p[1].z, p[2].z});
  const int c0 = std::max(0, b.column(minX));
  const int c1 = std::min(DepthBuffer::kSide - 1, b.column(maxX));
  const int r0 = std::max(0, b.row(minZ));
  const int r1 = std::min(DepthBuffer::kSide - 1, b.row(maxZ));
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      const double x = b.centreX(c);
      const double z = b.centreZ(r);
      std::array<double, 3> w{};
      bool inside = true;
      for (int k = 0; k < 3 && inside; ++k) {
        const Point3 u = p[(k + 1) % 3];
        const Point3 v = p[(k + 2) % 3];
        w[k] = ((v.x - u.x) * (z - u.z) - (v.z - u.z) * (x - u.x)) / area;
        inside = w[k] >= 0.0;
      }
      if (!inside) continue;
      const size_t at = static_cast<size_t>(r) * DepthBuffer::kSide + static_cast<size_t>(c);
      const double depth = w[0] * p[0].y + w[1] * p[1].y + w[2] * p[2].y;
      if (depth > b.nearest[at]) {
        b.nearest[at] = depth;
        b.triangle[at] = index;
      }
    }
  }
}

// How much nearer than a sample the nearest face must be to hide it.
constexpr double kBufferDepthTolerance = 1e-3;
// A sample lies on a kept piece when this close to one of its segments in the picture plane.
constexpr double kOnPiece = 1e-7;

double flatDistanceToSegment(Point3 a, Point3 b, Point3 q) {
  const double dx = b.x - a.x;
  const double dz = b.z - a.z;
  const double dd = dx * dx + dz * dz;
  const double t =
      dd == 0.0 ? 0.0 : std::clamp(((q.x - a.x) * dx + (q.z - a.z) * dz) / dd, 0.0, 1.0);
  return std::hypot(q.x - (a.x + t * dx), q.z - (a.z + t * dz));
}

struct PieceSegment {
  Point3 a;
  Point3 b;
};

// The segments of the solid drawing's pieces (the square left out) whose boxes come within
// kOnPiece of the box of p0 p1.
std::vector<PieceSegment> piecesNear(const Drawing& solid, Point3 p0, Point3 p1) {
  std::vector<PieceSegment> out;
  for (int i = 0; i + 1 < solid.polylineCount; ++i) {
    for (int k = polylineStart(solid, i); k + 1 < solid.ends[i]; ++k) {
      const Point3 a = solid.points[k];
      const Point3 b = solid.points[k + 1];
      if (std::max(a.x, b.x) >= std::min(p0.x, p1.x) - kOnPiece &&
          std::min(a.x, b.x) <= std::max(p0.x, p1.x) + kOnPiece &&
          std::max(a.z, b.z) >= std::min(p0.z, p1.z) - kOnPiece &&
          std::min(a.z, b.z) <= std::max(p0.z, p1.z) + kOnPiece) {
        out.push_back({a, b});
      }
    }
  }
  return out;
}

bool liesOnAPiece(const std::vector<PieceSegment>& pieces, Point3 q) {
  for (const PieceSegment& s : pieces) {
    if (flatDistanceToSegment(s.a, s.b, q) <= kOnPiece) return true;
  }
  return false;
}

struct Agreement {
  long samples = 0;
  long agree = 0;
};

// Samples every 0.004 along every polyline of the wire frame but the square: seen by the
// depth buffer of the frame's faces, and kept in the solid drawing.
Agreement agreementOf(const Drawing& wire, const Drawing& solid, const FaceTriangles& faces) {
  DepthBuffer buffer;
  double x1 = -INFINITY;
  double z1 = -INFINITY;
  buffer.x0 = buffer.z0 = INFINITY;
  for (int k = 0; k < polylineStart(wire, wire.polylineCount - 1); ++k) {
    buffer.x0 = std::min(buffer.x0, wire.points[k].x);
    buffer.z0 = std::min(buffer.z0, wire.points[k].z);
    x1 = std::max(x1, wire.points[k].x);
    z1 = std::max(z1, wire.points[k].z);
  }
  // A margin of a pixel, so that every point of the frame falls inside.
  buffer.pixel = std::max(x1 - buffer.x0, z1 - buffer.z0) / (DepthBuffer::kSide - 2);
  buffer.x0 -= buffer.pixel;
  buffer.z0 -= buffer.pixel;
  for (int i = 0; i < faces.count; ++i) rasterise(faces.triangles[i], i, buffer);
  Agreement a;
  for (int i = 0; i + 1 < wire.polylineCount; ++i) {
    for (int k = polylineStart(wire, i); k + 1 < wire.ends[i]; ++k) {
      const Point3 p0 = wire.points[k];
      const Point3 p1 = wire.points[k + 1];
      const int n =
          std::max(1, static_cast<int>(std::ceil(std::hypot(p1.x - p0.x, p1.z - p0.z) / 0.004)));
      const std::vector<PieceSegment> near = piecesNear(solid, p0, p1);
      for (int s = 0; s < n; ++s) {
        const double u = (s + 0.5) / n;
        const Point3 q{p0.x + u * (p1.x - p0.x), p0.y + u * (p1.y - p0.y),
                       p0.z + u * (p1.z - p0.z)};
        const int t = buffer.nearestAt(q.x, q.z);
        const bool seen =
            t < 0 || !(planeDepth(faces.triangles[t], q.x, q.z) > q.y + kBufferDepthTolerance);
        ++a.samples;
        if (seen == liesOnAPiece(near, q)) ++a.agree;
      }
    }
  }
  return a;
}

// The visible pieces agree with an independent depth buffer of the frame's own faces on
// at least 99 % of the samples along the wire frame's lines, from a gentle wave to the
// steepest, over a walk of 24 frames (every third looked at).
TEST(RemoveHiddenLinesOfFrame, AgreesWithADepthBufferOfTheFaces) {
  Frames f;
  for (const double amplitude : {1.0, 2.5, 5.0, 8.0}) {
    Agreement total;
    for (int frame = 1; frame <= 24; frame += 3) {
      const ChipView v{"walking", amplitude, 12.0, 30.0, 25.0, 16, frame, 24, 0};
      const std::unique_ptr<test_support::ChipModel> m = test_support::viewModel(v);
      drawFrame(m->params, m->frame, *f.wire);
      *f.solid = *f.wire;
      ASSERT_TRUE(removeHiddenLinesOfFrame(m->params, m->frame, *f.solid, *f.tables))
          << describe(v);
      const Agreement a = agreementOf(*f.wire, *f.solid, f.tables->faces);
      EXPECT_GE(a.agree, a.samples * 99 / 100)
          << describe(v) << ": " << a.agree << " of " << a.samples;
      total.samples += a.samples;
      total.agree += a.agree;
    }
    std::printf("amplitude %g: %ld of %ld samples agree (%.2f %%)\n", amplitude, total.agree,
                total.samples,
                100.0 * static_cast<double>(total.agree) / static_cast<double>(total.samples));
    EXPECT_GE(total.agree, total.samples * 99 / 100) << "amplitude " << amplitude;
  }
}

}  // namespace
}  // namespace tarvolk
