// Files in memory: every sink writes through them the bytes it writes into the file system,
// under the same names; the bound on the bytes fails a write as a full disk does, leaving
// nothing; and a thread outside a scope reaches neither memory nor the file system.
#include "output/memory_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <functional>
#include <map>

#include "output/frame_store.hpp"
#include "output/gif_writer.hpp"
#include "output/png_writer.hpp"
#include "output/svg_writer.hpp"
#include "support/run_program.hpp"
#include "support/sink_runs.hpp"

namespace tarvolk {
namespace {

using test_support::listDirectory;
using test_support::readFile;
using test_support::runSink;
using test_support::ScopedChdir;
using test_support::TempDir;
using test_support::walkingModel;

constexpr int kFrames = 6;
constexpr int kPins = 16;

// A sink of one format, writing through the calls (and, for the plot data, the store).
struct Format {
  const char* name;
  std::function<std::unique_ptr<FrameSink>(FileCalls, FrameStore&)> make;
};

const ImageSettings kSmall{96, 1.5, 7};

const Format kFormats[] = {
    {"svg", [](FileCalls c,
               FrameStore&) { return std::make_unique<SvgSink>("walk.svg", kSmall, 12.5, c); }},
    {"gif", [](FileCalls c,
               FrameStore&) { return std::make_unique<GifSink>("walk.gif", kSmall, 12.5, c); }},
    {"png", [](FileCalls c, FrameStore&) { return std::make_unique<PngSink>(kSmall, 12.5, c); }},
    {"dat", [](FileCalls, FrameStore& s) { return std::make_unique<PlotFileSink>(s); }},
};

std::map<std::string, std::string> filesOf(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : listDirectory(dir))
    files[name] = readFile(dir + "/" + name).value_or("");
  return files;
}

TEST(MemoryFilesTest, EverySinkWritesTheBytesItWritesIntoFiles) {
  for (const Format& format : kFormats) {
    TempDir dir;
    {
      const ScopedChdir into(dir.path());
      DirectoryStore store;
      const auto sink = format.make(posixFileCalls(), store);
      const auto model = walkingModel(kFrames, kPins);
      ASSERT_TRUE(runSink(*model, *sink).ok) << format.name;
    }
    const auto onDisk = filesOf(dir.path());
    ASSERT_FALSE(onDisk.empty()) << format.name;

    TempDir untouched;
    const ScopedChdir into(untouched.path());
    MemoryFiles memory(std::size_t{64} << 20);
    {
      const MemoryFiles::Scope scope(memory);
      DirectoryStore store(MemoryFiles::calls());
      const auto sink = format.make(MemoryFiles::calls(), store);
      const auto model = walkingModel(kFrames, kPins);
      const auto run = runSink(*model, *sink);
      ASSERT_TRUE(run.ok) << format.name << ": " << run.err;
    }
    std::map<std::string, std::string> inMemory(memory.completed().begin(),
                                                memory.completed().end());
    EXPECT_EQ(inMemory.size(), memory.completed().size()) << format.name << ": a name twice";
    EXPECT_TRUE(inMemory == onDisk) << format.name;
    EXPECT_EQ(memory.openFiles(), 0u) << format.name << ": a temporary file is left";
    EXPECT_TRUE(listDirectory(untouched.path()).empty()) << format.name << " wrote into the folder";
  }
}

TEST(MemoryFilesTest, TheBoundFailsTheWriteAndLeavesNothing) {
  for (const Format& format : kFormats) {
    TempDir untouched;
    const ScopedChdir into(untouched.path());
    MemoryFiles memory(2000);  // less than any of these runs
    test_support::SinkRun run;
    {
      const MemoryFiles::Scope scope(memory);
      DirectoryStore store(MemoryFiles::calls());
      const auto sink = format.make(MemoryFiles::calls(), store);
      const auto model = walkingModel(kFrames, kPins);
      run = runSink(*model, *sink);
    }
    EXPECT_FALSE(run.ok) << format.name;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << format.name << ": " << run.err;
    EXPECT_TRUE(memory.overflowed()) << format.name;
    EXPECT_EQ(memory.openFiles(), 0u) << format.name;
    EXPECT_LE(memory.bytes(), 2000u) << format.name;
    EXPECT_TRUE(listDirectory(untouched.path()).empty()) << format.name;
  }
}

TEST(MemoryFilesTest, OutsideAScopeEveryCallFails) {
  TempDir untouched;
  const ScopedChdir into(untouched.path());
  const FileCalls& calls = MemoryFiles::calls();
  errno = 0;
  EXPECT_EQ(calls.open("TEST01.DAT", O_WRONLY | O_CREAT | O_EXCL, 0644), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(calls.rename("a", "b"), -1);
  EXPECT_EQ(calls.unlink("a"), -1);
  SvgSink sink("walk.svg", kSmall, 12.5, calls);
  const auto model = walkingModel(kFrames, kPins);
  const auto run = runSink(*model, sink);
  EXPECT_FALSE(run.ok);
  EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
  EXPECT_TRUE(listDirectory(untouched.path()).empty());
}

TEST(MemoryFilesTest, ANameCompletedAgainTakesTheNewContent) {
  MemoryFiles memory(1000);
  const MemoryFiles::Scope scope(memory);
  const FileCalls& calls = MemoryFiles::calls();
  for (const char* content : {"first", "second!"}) {
    const int fd = calls.open(".a.tmp", O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(calls.open(".a.tmp", O_WRONLY | O_CREAT | O_EXCL, 0644), -1) << "O_EXCL";
    EXPECT_EQ(calls.write(fd, content, std::strlen(content)),
              static_cast<ssize_t>(std::strlen(content)));
    EXPECT_EQ(calls.close(fd), 0);
    EXPECT_EQ(calls.rename(".a.tmp", "a"), 0);
  }
  ASSERT_EQ(memory.completed().size(), 1u);
  EXPECT_EQ(memory.completed().front().second, "second!");
  EXPECT_EQ(memory.bytes(), 7u);
}

}  // namespace
}  // namespace tarvolk
