// The tar archive of frame files, read back by the system's tar.
#include "serve/tar_archive.hpp"

#include <gtest/gtest.h>

#include "support/run_program.hpp"
#include "support/tool_run.hpp"

namespace tarvolk {
namespace {

TEST(TarArchiveTest, TheSystemsTarReadsTheFilesBack) {
  const std::string tar = "/usr/bin/tar";
  if (!test_support::isExecutableFile(tar)) GTEST_SKIP() << "tar is not installed";
  // Sizes on both sides of a block, and an empty file.
  const std::pair<std::string, std::string> kFiles[] = {
      {"TEST01.DAT", "1.000000  2.000000\n"},
      {"TEST02.DAT", std::string(512, 'x')},
      {"TEST03.DAT", std::string(513, '\0') + "end"},
      {"TEST100.DAT", ""},
  };
  std::string archive;
  for (const auto& [name, content] : kFiles) appendTarEntry(archive, name, content);
  appendTarEnd(archive);
  // Each file: a 512-byte header and its content padded to whole 512-byte blocks; then two
  // empty blocks, 1024 bytes.
  std::size_t size = 1024;
  for (const auto& [name, content] : kFiles) size += 512 + (content.size() + 511) / 512 * 512;
  EXPECT_EQ(size, 512 + 512 + 512 + 512 + 512 + 1024 + 512 + 0 + 1024) << "the rule, by hand";
  EXPECT_EQ(archive.size(), size);
  for (const auto& [name, content] : kFiles) {
    EXPECT_EQ(tarEntrySize(content.size()), 512 + (content.size() + 511) / 512 * 512) << name;
  }
  EXPECT_EQ(archive.size() % 512, 0u);
  test_support::TempDir dir;
  test_support::writeFile(dir.file("frames.tar"), archive);
  const auto list = test_support::runTool({tar, "-tvf", "frames.tar"}, dir.path(), 30);
  ASSERT_EQ(list.exitStatus, 0) << list.err;
  EXPECT_NE(list.out.find("-rw-r--r-- 0/0"), std::string::npos) << list.out;
  const auto extract = test_support::runTool({tar, "-xf", "frames.tar"}, dir.path(), 30);
  ASSERT_EQ(extract.exitStatus, 0) << extract.err;
  EXPECT_EQ(extract.err, "") << "tar warns of nothing, e.g. no checksum";
  for (const auto& [name, content] : kFiles) {
    EXPECT_EQ(test_support::readFile(dir.file(name)), content) << name;
  }
}

}  // namespace
}  // namespace tarvolk
