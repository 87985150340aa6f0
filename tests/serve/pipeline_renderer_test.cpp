// A render in memory: its answer is bounded, and the refusal says the bound as it was set.
#include "serve/pipeline_renderer.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "serve/preview_request.hpp"
#include "support/run_program.hpp"
#include "support/tool_run.hpp"

namespace tarvolk {
namespace {

// A render whose client stays.
const std::atomic<bool> kStays{false};

// Takes a query through both steps before a render, reading and checking. The expectations do not
// stop the test; if a step refuses the query, std::get throws and the test fails there.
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

std::size_t padded(std::size_t size) {
  return (size + 511) / 512 * 512;
}

// The bounds are "at most": an answer exactly as large as the bound is given, one byte
// less refused. A GIF is one memory file (its bound is that of the files written); a tar's
// size comes from its files, each rendered alone: a 512-byte header and the content
// padded to 512 bytes each, and 1024 bytes of end.
TEST(PipelineRendererTest, AnAnswerExactlyAtTheBoundIsGivenAndOneByteOverIsRefused) {
  PipelineRenderer renderer;
  const QueryItems walking = {{"preset", "walking"}, {"pictures", "5"}, {"pins", "16"}};
  QueryItems gifQuery = walking;
  gifQuery.push_back({"format", "gif"});
  const CheckedPreview gif = checked(gifQuery);
  const Rendered gifAlone = renderer.render(gif, std::size_t{1} << 20, kStays);
  ASSERT_FALSE(gifAlone.problem);
  std::size_t tarSize = 1024;
  for (int k = 1; k <= 5; ++k) {
    QueryItems frame = walking;
    frame.push_back({"format", "dat"});
    frame.push_back({"frame", std::to_string(k)});
    const Rendered file = renderer.render(checked(frame), std::size_t{1} << 20, kStays);
    ASSERT_FALSE(file.problem) << "frame " << k;
    tarSize += 512 + padded(file.bytes.size());
  }
  QueryItems tarQuery = walking;
  tarQuery.push_back({"format", "dat"});
  const CheckedPreview tar = checked(tarQuery);
  const struct {
    const char* label;
    const CheckedPreview& preview;
    std::size_t size;
  } kCases[] = {{"gif, one memory file", gif, gifAlone.bytes.size()}, {"dat tar", tar, tarSize}};
  for (const auto& c : kCases) {
    const Rendered atBound = renderer.render(c.preview, c.size, kStays);
    ASSERT_FALSE(atBound.problem) << c.label << " of " << c.size << ": "
                                  << atBound.problem->message;
    EXPECT_EQ(atBound.bytes.size(), c.size) << c.label;
    const Rendered over = renderer.render(c.preview, c.size - 1, kStays);
    ASSERT_TRUE(over.problem) << c.label << " in " << c.size - 1 << " bytes";
    EXPECT_EQ(over.problem->status, 413) << c.label;
  }
}

// Whatever folders -o names, the archive's entries are the frame files' base names: an
// archive unpacked by Python's tarfile writes into its own folder only.
TEST(PipelineRendererTest, TarEntriesAreBaseNamesThatUnpackInsideTheirFolder) {
  const std::string python = "/usr/bin/python3";
  if (!test_support::isExecutableFile(python)) GTEST_SKIP() << "python3 is not installed";
  namespace fs = std::filesystem;
  test_support::TempDir dir;
  const std::string absolute = dir.path() + "/abs-%d.png";
  const struct {
    std::string pattern;
    std::vector<std::string> outside;  // what a slip would write, from the unpacking folder
  } kCases[] = {
      {"../x-%d.png", {"../x-1.png", "../x-3.png"}},
      {absolute, {dir.path() + "/abs-1.png"}},
      {"a/b/c-%d.png", {"a"}},
  };
  const std::vector<std::string> names[] = {
      {"x-1.png", "x-2.png", "x-3.png"},
      {"abs-1.png", "abs-2.png", "abs-3.png"},
      {"c-1.png", "c-2.png", "c-3.png"},
  };
  test_support::writeFile(dir.file("unpack.py"),
                          "import sys, tarfile\n"
                          "with tarfile.open(sys.argv[1]) as t:\n"
                          "    print('\\n'.join(t.getnames()))\n"
                          "    t.extractall(sys.argv[2])\n");
  PipelineRenderer renderer;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    const std::string folder = dir.file("unpacked" + std::to_string(i));
    fs::create_directory(folder);
    const Rendered archive = renderer.render(
        checked({{"format", "png"}, {"size", "32"}, {"pictures", "3"}, {"output", c.pattern}}),
        std::size_t{1} << 20, kStays);
    ASSERT_FALSE(archive.problem) << c.pattern << ": " << archive.problem->message;
    const std::string tarFile = dir.file("frames" + std::to_string(i) + ".tar");
    test_support::writeFile(tarFile, archive.bytes);
    const auto run =
        test_support::runTool({python, dir.file("unpack.py"), tarFile, folder}, dir.path(), 30);
    ASSERT_EQ(run.exitStatus, 0) << c.pattern << ": " << run.err;
    std::string expectedList;
    for (const std::string& name : names[i]) expectedList += name + "\n";
    EXPECT_EQ(run.out, expectedList) << c.pattern;
    std::vector<std::string> unpacked;
    for (const auto& entry : fs::directory_iterator(folder)) {
      unpacked.push_back(entry.path().filename().string());
    }
    std::sort(unpacked.begin(), unpacked.end());
    EXPECT_EQ(unpacked, names[i]) << c.pattern;
    for (const std::string& slip : c.outside) {
      const fs::path path = slip.front() == '/' ? fs::path(slip) : fs::path(folder) / slip;
      EXPECT_FALSE(fs::exists(path)) << c.pattern << " wrote " << path;
    }
  }
}

// A pattern that numbers a folder gives every frame file one base name: the archive, which
// keeps no folders, is refused rather than holding one name three times.
TEST(PipelineRendererTest, RepeatedBaseNamesAreRefused) {
  PipelineRenderer renderer;
  const Rendered archive = renderer.render(
      checked({{"format", "png"}, {"size", "32"}, {"pictures", "3"}, {"output", "f%d/walk.png"}}),
      std::size_t{1} << 20, kStays);
  ASSERT_TRUE(archive.problem);
  EXPECT_EQ(archive.problem->status, 422);
  EXPECT_EQ(archive.problem->parameter, "output");
  EXPECT_EQ(archive.bytes, "");
}

// The resident memory of this process, from /proc, in bytes.
std::size_t residentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// Renders of large archives on several threads at once, their answers dropped: the memory
// they took goes back to the system, not into the malloc arenas of their threads.
// Renders eight large archives at once in this process and exits 0 when its resident
// memory afterwards is within kLeftAtMost of what it was before, 1 (saying why) otherwise.
[[noreturn]] void renderLargeArchivesAndExit() {
  constexpr int kThreads = 8;
  constexpr std::size_t kLeftAtMost = std::size_t{24} << 20;
  PipelineRenderer renderer;
  const std::size_t before = residentBytes();
  std::vector<std::thread> threads;
  std::atomic<std::size_t> answered{0};
  std::atomic<bool> failed{false};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const CheckedPreview tar = checked({{"preset", "walking"},
                                          {"pictures", "120"},
                                          {"size", "1024"},
                                          {"format", "png"},
                                          {"yaw", std::to_string(i)}});
      const Rendered archive = renderer.render(tar, std::size_t{64} << 20, kStays);
      if (archive.problem) failed = true;
      answered += archive.bytes.size();
    });
  }
  for (std::thread& t : threads) t.join();
  const std::size_t after = residentBytes();
  const bool large = answered.load() > std::size_t{kThreads} * (2 << 20);
  if (!failed && large && after < before + kLeftAtMost) std::exit(0);
  std::fprintf(stderr, "%s resident %zu MiB before, %zu MiB after %zu MiB of answers\n",
               failed ? "a render failed;" : large ? "" : "the renders were not large;",
               before >> 20, after >> 20, answered.load() >> 20);
  std::exit(1);
}

// The memory large renders take is given back. Measured in a process of its own (the test
// binary started again for this test alone), so that what earlier tests left in this
// process's allocator does not count.
TEST(PipelineRendererTest, TheMemoryOfLargeRendersIsGivenBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory in its quarantine";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(renderLargeArchivesAndExit(), ::testing::ExitedWithCode(0), "");
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A long render (1000 large frames, some tens of seconds) whose client goes after a short
// while ends within about a frame, answering that it was given up, and spends little CPU
// after the flag: for the frames drawn by the pipeline and for the video encoder's threads.
TEST(PipelineRendererTest, ACancelledRenderEndsWithinAboutAFrame) {
  using namespace std::chrono_literals;
  const struct {
    const char* format;
    double cpuAfter;  // seconds of the process's CPU at most, from the flag to the end
  } kCases[] = {{"png", 1.0}, {"mp4", 3.0}};
  PipelineRenderer renderer;
  for (const auto& c : kCases) {
    const CheckedPreview preview = checked(
        {{"preset", "walking"}, {"pictures", "1000"}, {"size", "1024"}, {"format", c.format}});
    std::atomic<bool> gone{false};
    Rendered rendered;
    std::thread render([&] { rendered = renderer.render(preview, std::size_t{64} << 20, gone); });
    std::this_thread::sleep_for(500ms);
    const double cpuAtFlag = processCpuSeconds();
    const auto flagged = std::chrono::steady_clock::now();
    gone = true;
    render.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - flagged).count();
    const double cpu = processCpuSeconds() - cpuAtFlag;
    ASSERT_TRUE(rendered.problem) << c.format << ": the render ran to its end";
    EXPECT_EQ(rendered.problem->status, kCancelledStatus) << c.format;
    EXPECT_EQ(rendered.bytes, "") << c.format;
    EXPECT_LT(seconds, 2.0) << c.format;
    EXPECT_LT(cpu, c.cpuAfter) << c.format;
    RecordProperty(std::string(c.format) + "_seconds_after_cancel", std::to_string(seconds));
    RecordProperty(std::string(c.format) + "_cpu_seconds_after_cancel", std::to_string(cpu));
  }
}

// A preview's frame of cropped pictures is the frame of the whole run, cropped to all the
// frames: the same bytes as the command line's frame 3 of the run (an animation, so that the
// frames' drawings differ and frame 3 alone would give another rectangle); the SVG of the
// run has the same width and height.
TEST(PipelineRendererTest, ACroppedFrameIsCroppedAsInTheWholeRun) {
  const std::vector<std::string> look = {"--preset", "walking",   "--pictures", "4",     "--pins",
                                         "12",       "--animate", "yaw=0:120",  "--crop"};
  test_support::TempDir dir;
  test_support::ProgramOptions options;
  options.workDir = dir.path();
  options.args = look;
  for (const char* more : {"--format", "png", "-q"}) options.args.emplace_back(more);
  const test_support::ProgramResult run = test_support::runTarvolk(options);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string expected = test_support::readFile(dir.file("TEST03.PNG")).value_or("");
  ASSERT_GT(expected.size(), 24u);
  PipelineRenderer renderer;
  const QueryItems query = {{"preset", "walking"},
                            {"pictures", "4"},
                            {"pins", "12"},
                            {"animate", "yaw=0:120"},
                            {"crop", "yes"}};
  QueryItems frame = query;
  frame.push_back({"format", "png"});
  frame.push_back({"frame", "3"});
  const Rendered png = renderer.render(checked(frame), std::size_t{1} << 20, kStays);
  ASSERT_FALSE(png.problem) << png.problem->message;
  EXPECT_TRUE(png.bytes == expected) << "the preview's frame differs from the run's";
  // The PNG's width and height, big-endian after the signature and the IHDR's head.
  const auto word = [&](std::size_t at) {
    return (static_cast<unsigned char>(expected[at]) << 24 |
            static_cast<unsigned char>(expected[at + 1]) << 16 |
            static_cast<unsigned char>(expected[at + 2]) << 8 |
            static_cast<unsigned char>(expected[at + 3]));
  };
  const std::string size =
      "width=\"" + std::to_string(word(16)) + "\" height=\"" + std::to_string(word(20)) + "\"";
  EXPECT_LT(word(20), 480);
  QueryItems svgQuery = query;
  svgQuery.push_back({"format", "svg"});
  const Rendered svg = renderer.render(checked(svgQuery), std::size_t{1} << 20, kStays);
  ASSERT_FALSE(svg.problem) << svg.problem->message;
  EXPECT_NE(svg.bytes.find(size), std::string::npos) << size << "\n" << svg.bytes.substr(0, 300);
}

// A frame of the preview is the file of the whole run's frame, whatever the look asks of the
// workers: a fill shown under every line needs the faces built although no line is hidden.
TEST(PipelineRendererTest, APreviewFrameIsTheRunsFrameFile) {
  struct Case {
    const char* what;
    QueryItems query;
    const char* file;
  };
  const Case cases[] = {
      {"a fill under every line",
       {{"pictures", "2"}, {"pins", "16"}, {"format", "png"}, {"fill", "#ff0000"}},
       "TEST02.PNG"},
      {"a fill with the hidden lines removed",
       {{"preset", "walking"}, {"pictures", "3"}, {"pins", "12"}, {"format", "png"},
        {"fill", "#c08040"}, {"hidden-lines", "remove"}},
       "TEST02.PNG"},
      {"plot data", {{"preset", "walking"}, {"pictures", "3"}, {"pins", "12"}}, "TEST02.DAT"},
  };
  PipelineRenderer renderer;
  for (const Case& c : cases) {
    test_support::TempDir dir;
    test_support::ProgramOptions options;
    options.workDir = dir.path();
    for (const auto& [name, value] : c.query) {
      options.args.push_back("--" + name);
      options.args.push_back(value);
    }
    options.args.emplace_back("-q");
    const test_support::ProgramResult run = test_support::runTarvolk(options);
    ASSERT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
    const std::string expected = test_support::readFile(dir.file(c.file)).value_or("");
    ASSERT_FALSE(expected.empty()) << c.what;
    QueryItems frame = c.query;
    frame.push_back({"frame", "2"});
    const Rendered answer = renderer.render(checked(frame), std::size_t{1} << 20, kStays);
    ASSERT_FALSE(answer.problem) << c.what << ": " << answer.problem->message;
    EXPECT_TRUE(answer.bytes == expected) << c.what << ": the preview's frame differs from the run's";
  }
}

}  // namespace
}  // namespace tarvolk
