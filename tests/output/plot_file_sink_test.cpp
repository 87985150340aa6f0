#include "output/plot_file_sink.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace tarvolk {

namespace {

struct NameCase {
  std::int64_t k;
  const char* name;
};

TEST(PlotFrameName, PadsToTwoDigitsThenGrows) {
  const NameCase cases[] = {
      {1, "TEST01.DAT"},
      {9, "TEST09.DAT"},
      {10, "TEST10.DAT"},
      {11, "TEST11.DAT"},
      {99, "TEST99.DAT"},
      {100, "TEST100.DAT"},
      {101, "TEST101.DAT"},
      {999, "TEST999.DAT"},
      {1000, "TEST1000.DAT"},
      {20000, "TEST20000.DAT"},
      {INT_MAX, "TEST2147483647.DAT"},
      {9999999999LL, "TEST9999999999.DAT"},
  };
  for (const NameCase& c : cases) {
    char name[kMaxFrameNameLength];
    std::memset(name, 'x', sizeof name);
    const int length = plotFrameName(c.k, name);
    EXPECT_STREQ(name, c.name) << "frame " << c.k;
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.name))) << "frame " << c.k;
  }
}

}  // namespace
}  // namespace tarvolk
