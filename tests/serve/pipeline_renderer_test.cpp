// A render in memory: its answer is bounded, and the refusal says the bound as it was set.
#include "serve/pipeline_renderer.hpp"

#include <gtest/gtest.h>

#include "serve/preview_request.hpp"

namespace tarvolk {
namespace {

// A render whose client stays.
const std::atomic<bool> kStays{false};

CheckedPreview checked(const QueryItems& query) {
  auto request = readPreviewRequest(query, previewParameters());
  EXPECT_TRUE(std::holds_alternative<PreviewRequest>(request));
  auto result = checkPreview(std::get<PreviewRequest>(request), previewParameters(), ServeLimits{});
  EXPECT_TRUE(std::holds_alternative<CheckedPreview>(result));
  return std::get<CheckedPreview>(result);
}

TEST(PipelineRendererTest, AnAnswerPastTheBoundIs413NamingTheBound) {
  // The walking GIF of 24 frames is about 120 KB, its plot data as tar about 350 KB.
  const struct {
    std::size_t bound;
    const char* message;
  } kCases[] = {{1000, "the answer would be larger than 1000 bytes"},
                {std::size_t{64} << 10, "the answer would be larger than 64 KiB"},
                {100000, "the answer would be larger than 100000 bytes"}};
  const CheckedPreview gif =
      checked({{"preset", "walking"}, {"pictures", "24"}, {"pins", "16"}, {"format", "gif"}});
  PipelineRenderer renderer;
  for (const auto& c : kCases) {
    const Rendered r = renderer.render(gif, c.bound, kStays);
    ASSERT_TRUE(r.problem) << c.bound;
    EXPECT_EQ(r.problem->status, 413) << c.bound;
    EXPECT_EQ(r.problem->message, c.message);
    EXPECT_EQ(r.bytes, "") << c.bound;
  }
  const Rendered whole = renderer.render(gif, std::size_t{1} << 20, kStays);
  ASSERT_FALSE(whole.problem) << whole.problem->message;
  EXPECT_EQ(whole.bytes.rfind("GIF89a", 0), 0u);
  const CheckedPreview tar =
      checked({{"preset", "walking"}, {"pictures", "24"}, {"pins", "16"}, {"format", "dat"}});
  const Rendered archive = renderer.render(tar, std::size_t{1} << 20, kStays);
  ASSERT_FALSE(archive.problem) << archive.problem->message;
  const Rendered overArchive = renderer.render(tar, std::size_t{2} << 20 >> 3, kStays);
  ASSERT_TRUE(overArchive.problem);
  EXPECT_EQ(overArchive.problem->message, "the answer would be larger than 256 KiB");
}

}  // namespace
}  // namespace tarvolk
