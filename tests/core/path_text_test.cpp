/*
 * Checks baseName and folderOf against one table, where each row's folder followed by its base
 * gives the path back.
 */
#include "core/path_text.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace tarvolk {
namespace {

TEST(PathTextTest, ThePathSplitsAtItsLastSlash) {
  const struct {
    // The folder keeps its closing slash: "a//b" gives "a//" and "b", while "films/" leaves an
    // empty base.
    std::string_view path, base, folder;
  } kCases[] = {
      {"walk.gif", "walk.gif", ""},
      {"films/walk.gif", "walk.gif", "films/"},
      {"/tmp/a/b.svg", "b.svg", "/tmp/a/"},
      {"films/", "", "films/"},
      {"/", "", "/"},
      {"", "", ""},
      {"../x-%d.png", "x-%d.png", "../"},
      {"a//b", "b", "a//"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(baseName(c.path), c.base) << c.path;
    EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
  }
}

}  // namespace
}  // namespace tarvolk
