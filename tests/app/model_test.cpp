/*
 * Checks that initParameters turns a zeroed Model into the built-in parameter set, with values
 * that depend on others, such as the spine point count, already worked out.
 */
#include "app/model.hpp"

#include <gtest/gtest.h>

namespace tarvolk {
namespace {

TEST(InitParameters, SetsTheBuiltInDefaultsAndDerivedValues) {
  Model m{};
  initParameters(m);
  EXPECT_EQ(m.frameCount, 10);
  EXPECT_EQ(m.pinCount, 16);
  EXPECT_EQ(m.spinePointCount, 36);
  EXPECT_EQ(m.bodyWidth, 3.0 - 0.3);
  EXPECT_EQ(m.pinPointLength, 1.0 + 0.2);
  EXPECT_EQ(m.waveLength, 12.0);
  EXPECT_EQ(m.pictureSize, 12.5);
  EXPECT_EQ(m.viewOffsetX, 6.25);
  EXPECT_EQ(m.viewOffsetY, 6.25);
  EXPECT_EQ(m.viewOffsetZ, 6.25);
}

}  // namespace
}  // namespace tarvolk
