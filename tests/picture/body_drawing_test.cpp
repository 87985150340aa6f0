#include "picture/body_drawing.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "core/model.hpp"
#include "frame/frame.hpp"
#include "picture/drawing.hpp"
#include "picture/view.hpp"
#include "support/chip_model.hpp"

namespace tarvolk {
namespace {

TEST(BodyInset, IsHalfTheDepthBetweenTheRowsNotTakenByTheBody) {
  test_support::ChipModel m{};
  initParameters(m.params);
  EXPECT_NEAR(bodyInset(m.params), 0.15, 1e-15);
  m.params.bodyWidth = 2.0;
  EXPECT_NEAR(bodyInset(m.params), 0.5, 1e-15);
}

// With a view that maps model space onto itself the drawing keeps the depths, which the
// plot text never shows: every body point lies on exactly one of the four depth levels, and
// the pin lines lie at exactly 0 and rowSpacing.
TEST(DrawBody, EveryPointLiesOnOneOfTheFourDepthLevels) {
  const ViewTransform identity{};
  const struct {
    const char* what;
    double amplitude;
    int pins;
  } cases[] = {{"flat, 16 pins", 0.0, 16}, {"bent, 16 pins", 1.0, 16}, {"bent, no pins", 1.0, 0}};
  const auto m = std::make_unique<test_support::ChipModel>();
  const auto d = std::make_unique<Drawing>();
  for (const auto& c : cases) {
    *m = test_support::ChipModel{};
    initParameters(m->params);
    m->params.waveAmplitude = c.amplitude;
    m->params.pinCount = c.pins;
    startFrame(m->params, m->frame, 1);
    buildFrameGeometry(m->params, m->frame);
    clearDrawing(*d);
    drawBody(m->params, m->frame, identity, *d);
    ASSERT_EQ(d->polylineCount, 9) << c.what;
    const double inset = bodyInset(m->params);
    const std::set<double> levels = {0.0, inset, m->params.rowSpacing - inset,
                                     m->params.rowSpacing};
    for (int k = 0; k < d->pointCount; ++k) {
      EXPECT_EQ(levels.count(d->points[k].y), 1u)
          << c.what << ", point " << k << " at depth " << d->points[k].y;
    }
    // Polyline 3 runs along the near pin line first: outlineLast points at depth exactly 0.
    const int start = polylineStart(*d, 2);
    for (int k = start; k < start + m->frame.outlineLast; ++k) {
      EXPECT_EQ(d->points[k].y, 0.0) << c.what << ", point " << k;
      EXPECT_EQ(d->points[k].x, m->frame.outlineX[k - start + 1]) << c.what << ", point " << k;
    }
  }
}

}  // namespace
}  // namespace tarvolk
