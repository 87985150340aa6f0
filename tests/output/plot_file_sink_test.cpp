#include "output/plot_file_sink.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "support/fault_folder.hpp"
#include "support/run_program.hpp"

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

class PlotFileSinkTest : public test_support::FaultFolderTest {};

// A run whose first frame file is not there yet (a first run) keeps its unchanged frames to
// a few workers; one over an earlier run's files, or over anything standing at that name,
// to none but the sink's own bound. Only the first frame's name counts.
TEST_F(PlotFileSinkTest, UnchangedFramesGetFewWorkersUnlessTheFirstFrameFileIsThere) {
  const struct {
    const char* what;
    const char* standing;  // a file made before the run, or nullptr
    int renderers;
  } cases[] = {
      {"an empty folder", nullptr, kUnchangedPlotRenderers},
      {"an earlier run's first frame", "TEST01.DAT", 1 << 20},
      {"only a later frame's file", "TEST02.DAT", kUnchangedPlotRenderers},
      {"an unpadded first name", "TEST1.DAT", kUnchangedPlotRenderers},
  };
  for (const auto& c : cases) {
    clearDirectory();
    if (c.standing != nullptr) test_support::writeFile(c.standing, "an earlier frame\n");
    DirectoryStore store;
    PlotFileSink sink(store);
    sink.beginRun(1000);
    EXPECT_EQ(sink.maxRenderersOfUnchangedFrames(), c.renderers) << c.what;
  }
}

}  // namespace
}  // namespace tarvolk
