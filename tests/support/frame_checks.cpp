/*
 * Checks a whole frame text by its line count, its number of empty lines, and its fixed first and
 * last lines.
 */
#include "support/frame_checks.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "support/plot_lines.hpp"

namespace tarvolk::test_support {

void expectDefaultFrameText(std::string_view text, const std::string& context) {
  // A failed ASSERT returns from this function only; the calling test goes on unless it checks for
  // fatal failures.
  ASSERT_TRUE(textEndsWithLineEnd(text)) << context << ": the last line is not ended";
  const std::vector<std::string_view> lines = splitLines(text);
  // Must be fatal: the loops below index lines by position and would read past the end of a
  // shorter text.
  ASSERT_EQ(lines.size(), 771u) << context;
  int breaks = 0;
  for (const std::string_view line : lines) breaks += line.empty() ? 1 : 0;
  EXPECT_EQ(breaks, 41) << context;
  for (std::size_t i = 0; i < kDefaultFrameOpening.size(); ++i) {
    EXPECT_EQ(lines[i], kDefaultFrameOpening[i]) << context << ", line " << i + 1;
  }
  const std::size_t start = lines.size() - kFrameClosing.size();
  for (std::size_t i = 0; i < kFrameClosing.size(); ++i) {
    EXPECT_EQ(lines[start + i], kFrameClosing[i]) << context << ", line " << start + i + 1;
  }
}

}  // namespace tarvolk::test_support
