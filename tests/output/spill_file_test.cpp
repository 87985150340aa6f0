#include "output/spill_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::listDirectory;
using test_support::readFile;
using test_support::TempDir;

// open as the system's, but an O_TMPFILE open fails as on a file system without it.
int openWithoutTmpfile(const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::open(path, flags, mode);
}

FileCalls callsWithoutTmpfile() {
  FileCalls calls = posixFileCalls();
  calls.open = openWithoutTmpfile;
  return calls;
}

struct SpillCase {
  const char* what;
  FileCalls calls;
  std::size_t piece;  // the copy's buffer
};

// Whatever way the file is made, what is written comes back whole and in order, in pieces
// of any size, and no name is left in the folder, while the file is open or after.
TEST(SpillFile, GivesBackWhatWasWrittenAndLeavesNoName) {
  const SpillCase cases[] = {
      {"O_TMPFILE", posixFileCalls(), 7},
      {"O_TMPFILE, one piece", posixFileCalls(), 1 << 16},
      {"a file removed at once", callsWithoutTmpfile(), 5},
  };
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 37) % 251);
  for (const SpillCase& c : cases) {
    TempDir dir;
    const std::string into = dir.file("into");
    {
      SpillFile spill(c.calls);
      ASSERT_EQ(spill.open(dir.path()), 0) << c.what;
      EXPECT_EQ(spill.folder(), dir.path()) << c.what;
      ASSERT_TRUE(spill.output().write(bytes.substr(0, 1234))) << c.what;
      ASSERT_TRUE(spill.output().write(bytes.substr(1234))) << c.what;
      EXPECT_TRUE(listDirectory(dir.path()).empty()) << c.what;
      const int fd = ::open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      DescriptorOutput out(fd);
      std::string piece(c.piece, '\0');
      EXPECT_TRUE(spill.copyTo(out, piece)) << c.what;
      ::close(fd);
    }
    EXPECT_EQ(readFile(into).value_or(""), bytes) << c.what;
    const std::vector<std::string> left = listDirectory(dir.path());
    EXPECT_EQ(left, std::vector<std::string>{"into"}) << c.what;
  }
}

// A folder that is not there fails both ways of making the file with its error.
TEST(SpillFile, AMissingFolderFailsWithItsError) {
  TempDir dir;
  for (const FileCalls& calls : {posixFileCalls(), callsWithoutTmpfile()}) {
    SpillFile spill(calls);
    EXPECT_EQ(spill.open(dir.file("missing")), ENOENT);
  }
}

}  // namespace
}  // namespace tarvolk
