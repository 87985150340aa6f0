// The console's lines: an error line after everything on standard output, the usage error
// with its pointer to --help, a text that cannot be written, and the change of folder.
#include "run/console.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::flushedContent;
using test_support::TempConsole;
using test_support::TempDir;

TEST(Console, AnErrorLineFollowsEverythingWrittenToOut) {
  TempConsole console("");
  std::fputs("  file:  TEST01.DAT\n", console.console.out);
  // The temporary file behind out shows only what has been flushed, so an empty result means the
  // line still waits in the stream's buffer. Without this check the test would also pass if
  // reportError left the flushing to chance.
  ASSERT_EQ(flushedContent(console.console.out), "") << "the fixture must hold the line back";
  reportError(console.console, "cannot %s %s: %s", "write", "TEST02.DAT", "No space left");
  EXPECT_EQ(flushedContent(console.console.out), "  file:  TEST01.DAT\n");
  EXPECT_EQ(flushedContent(console.console.err),
            "tarvolk: cannot write TEST02.DAT: No space left\n");
}

TEST(Console, AUsageErrorPointsToTheHelp) {
  TempConsole console("");
  reportUsageError(console.console, "--yaw 30x: not a number");
  EXPECT_EQ(flushedContent(console.console.err),
            "tarvolk: --yaw 30x: not a number\nTry 'tarvolk --help' for more information.\n");
  EXPECT_EQ(console.out(), "");
}

TEST(Console, ShowTextWritesAllOrReportsTheFailure) {
  TempConsole console("");
  EXPECT_TRUE(showText(console.console, "tarvolk 1.0\n"));
  EXPECT_EQ(flushedContent(console.console.out), "tarvolk 1.0\n");
  EXPECT_EQ(console.err(), "");

  // A stream opened for reading only refuses every write.
  TempDir dir;
  test_support::writeFile(dir.file("read-only"), "");
  std::FILE* readOnly = std::fopen(dir.file("read-only").c_str(), "r");
  ASSERT_NE(readOnly, nullptr);
  // The copy shares err with the fixture and differs only in out, so the failure report still
  // lands where console.err() reads it.
  Console failing = console.console;
  failing.out = readOnly;
  // The refused write sets errno to EBADF, and the report checked below must carry that reason.
  EXPECT_FALSE(showText(failing, std::string(10000, 'x')));
  std::fclose(readOnly);
  EXPECT_EQ(console.err(),
            "tarvolk: cannot write standard output: " + std::string(std::strerror(EBADF)) + "\n");
}

TEST(Console, EnterDirectoryChangesFolderOrSaysWhyNot) {
  TempDir dir;
  test_support::ScopedChdir back(dir.path());
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
  test_support::writeFile(dir.file("file"), "");
  TempConsole console("");
  // An empty name counts as success and leaves the working folder as it was: the relative name
  // "out" on the next line is still found in the test's folder.
  EXPECT_TRUE(enterDirectory(console.console, ""));
  EXPECT_TRUE(enterDirectory(console.console, "out"));
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // Only the last four characters are compared, so the spelling of the path above "out" does not
  // matter.
  EXPECT_EQ(std::string(cwd).substr(std::string(cwd).size() - 4), "/out");
  EXPECT_EQ(console.err(), "");

  // Both failures add to the same err in call order: a missing name gives ENOENT, a regular file
  // gives ENOTDIR.
  EXPECT_FALSE(enterDirectory(console.console, dir.file("missing")));
  EXPECT_FALSE(enterDirectory(console.console, dir.file("file")));
  EXPECT_EQ(console.err(), "tarvolk: cannot change to folder '" + dir.file("missing") + "': " +
                               std::strerror(ENOENT) + "\ntarvolk: cannot change to folder '" +
                               dir.file("file") + "': " + std::strerror(ENOTDIR) + "\n");
}

}  // namespace
}  // namespace tarvolk
