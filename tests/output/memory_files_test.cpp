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
#include "output/gif_sink.hpp"
#include "output/pixel_sink.hpp"
#include "output/plot_file_sink.hpp"
#include "output/png_sink.hpp"
#include "output/svg_sink.hpp"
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
    // The encoders go back into their files: the video muxers fill in sizes, and the MP4's
    // index is moved to the front, reading back what was written.
    {"webp",
     [](FileCalls c, FrameStore&) {
       return std::make_unique<WebpSink>("walk.webp", kSmall, 12.5, kLosslessWebp, c);
     }},
    {"mp4",
     [](FileCalls c, FrameStore&) {
       return std::make_unique<VideoSink>("walk.mp4", kSmall, 12.5, VideoFormat::mp4,
                                          FrameRate{25, 1}, kDefaultVideoQuality, c);
     }},
    {"webm",
     [](FileCalls c, FrameStore&) {
       return std::make_unique<VideoSink>("walk.webm", kSmall, 12.5, VideoFormat::webm,
                                          FrameRate{25, 1}, kDefaultVideoQuality, c);
     }},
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

// What the encoders' outputs do with a file: write at the position, seek anywhere from
// the start (past the end leaves zero bytes), read back without moving, see its size.
TEST(MemoryFilesTest, AFileIsWrittenAtItsPositionAndReadBack) {
  MemoryFiles memory(100);
  const MemoryFiles::Scope scope(memory);
  const FileCalls& calls = MemoryFiles::calls();
  const int fd = calls.open(".v.tmp", O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  struct Step {
    off_t seekTo;  // -1: write where the last write ended
    const char* bytes;
    const char* content;  // the whole file after the step
  };
  const Step kSteps[] = {
      {-1, "abcdef", "abcdef"},
      {2, "XY", "abXYef"},                                      // over the middle
      {-1, "Z", "abXYZf"},                                      // on from there
      {4, "1234", "abXY1234"},                                  // over the end and on
      {10, "!", std::string_view("abXY1234\0\0!", 11).data()},  // past the end
  };
  std::size_t size = 0;
  for (const Step& step : kSteps) {
    if (step.seekTo >= 0) {
      ASSERT_EQ(calls.lseek(fd, step.seekTo, SEEK_SET), step.seekTo);
    }
    const auto n = static_cast<ssize_t>(std::strlen(step.bytes));
    ASSERT_EQ(calls.write(fd, step.bytes, std::strlen(step.bytes)), n) << step.bytes;
    size = std::max(size, static_cast<std::size_t>(calls.lseek(fd, 0, SEEK_CUR)));
    char back[16] = {};
    ASSERT_EQ(calls.pread(fd, back, sizeof back, 0), static_cast<ssize_t>(size)) << step.bytes;
    EXPECT_EQ(std::string(back, size), std::string(step.content, size)) << step.bytes;
    struct stat status {};
    ASSERT_EQ(calls.fstat(fd, &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, static_cast<off_t>(size)) << step.bytes;
    EXPECT_EQ(memory.bytes(), size) << step.bytes << ": only growth counts";
  }
  char back[4] = {};
  EXPECT_EQ(calls.pread(fd, back, sizeof back, 9), 2) << "a read stops at the end";
  EXPECT_EQ(calls.pread(fd, back, sizeof back, 11), 0) << "nothing at the end";
  EXPECT_EQ(calls.lseek(fd, -3, SEEK_END), 8);
  EXPECT_EQ(calls.lseek(fd, -1, SEEK_SET), -1) << "before the start";
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(calls.lseek(fd, 0, SEEK_CUR), 8) << "a refused seek leaves the position";
  // A seek past the bound costs nothing; the write there would grow past it.
  ASSERT_EQ(calls.lseek(fd, 200, SEEK_SET), 200);
  EXPECT_EQ(calls.write(fd, "x", 1), -1);
  EXPECT_EQ(errno, EFBIG);
  EXPECT_TRUE(memory.overflowed());
  EXPECT_EQ(memory.bytes(), 11u);
  EXPECT_EQ(calls.close(fd), 0);
  EXPECT_EQ(calls.lseek(fd, 0, SEEK_SET), -1) << "a closed file";
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(calls.pread(fd, back, 1, 0), -1);
  struct stat status {};
  EXPECT_EQ(calls.fstat(fd, &status), -1);
}

}  // namespace
}  // namespace tarvolk
