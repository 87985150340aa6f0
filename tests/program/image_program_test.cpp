// The tarvolk executable writing pictures: the walking GIF of one command, PNGs in the
// folder of -C, the SVG under its -o name, the refusals of the output options before any
// file, and real failures of the file (a folder in the way, the file-size limit).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/frame_checks.hpp"
#include "support/image_checks.hpp"
#include "support/image_files.hpp"
#include "support/md5.hpp"
#include "support/option_parsing.hpp"
#include "support/option_runs.hpp"
#include "support/run_program.hpp"
#include "support/sink_runs.hpp"
#include "support/tool_run.hpp"

namespace tarvolk {
namespace {

using test_support::compareInk;
using test_support::DecodedGif;
using test_support::decodeGif;
using test_support::describe;
using test_support::drawingSegments;
using test_support::drawModelFrame;
using test_support::expectRefusal;
using test_support::InkReport;
using test_support::joinedArgs;
using test_support::kRefusedStatus;
using test_support::kUsageStatus;
using test_support::listDirectory;
using test_support::newDrawing;
using test_support::ProgramOptions;
using test_support::ProgramResult;
using test_support::ProgramRun;
using test_support::readFile;
using test_support::runTarvolk;
using test_support::runWithoutInput;
using test_support::TempDir;

const std::string kBanner = "  This is TARVOLK Version 1.0 by Emblor \n\n";
constexpr double kMinDarkInsideShare = 0.995;
constexpr double kMinCoveredShare = 0.98;

// The command of the animation's issue: one looping GIF of the 24 walking frames, and one
// "file:" line for it.
TEST(ImageProgram, WalkingPresetWritesOneLoopingGif) {
  TempDir dir;
  const ProgramResult result = runWithoutInput(
      dir, {"--preset", "walking", "--pictures", "24", "--pins", "16", "--format", "gif"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, kBanner + "  file:  tarvolk.gif\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"tarvolk.gif"});

  const DecodedGif gif = decodeGif(dir.file("tarvolk.gif"));
  ASSERT_EQ(gif.error, "");
  EXPECT_EQ(gif.width, 480);
  EXPECT_EQ(gif.height, 480);
  EXPECT_EQ(gif.loopCount, 0);
  ASSERT_EQ(gif.images.size(), 24u);
  const auto model = test_support::walkingModel(24, 16);
  auto frame = newDrawing();
  for (int k = 1; k <= 24; ++k) {
    EXPECT_EQ(gif.images[k - 1].delay, 10) << "frame " << k;
    drawModelFrame(*model, k, *frame);
    const InkReport ink =
        compareInk(gif.screens[k - 1], drawingSegments(*frame, 480, 12.5, 1.0), 1.0);
    EXPECT_GE(ink.darkInsideShare(), kMinDarkInsideShare) << "frame " << k << ": " << describe(ink);
    EXPECT_GE(ink.coveredShare(), kMinCoveredShare) << "frame " << k << ": " << describe(ink);
    EXPECT_EQ(ink.strayPixels, 0) << "frame " << k << ": " << describe(ink);
  }

  const std::string identify = TARVOLK_IDENTIFY;
  if (test_support::isExecutableFile(identify)) {
    const auto seen =
        test_support::runTool({identify, "-format", "%T %W %H\\n", "tarvolk.gif"}, dir.path(), 60);
    std::string expected;
    for (int k = 0; k < 24; ++k) expected += "10 480 480\n";
    EXPECT_EQ(seen.out, expected) << seen.err;
  }
}

// A later run with fewer frames makes an animation of its own frames only.
TEST(ImageProgram, ALaterShorterRunReplacesTheAnimation) {
  TempDir dir;
  for (const char* frames : {"24", "10"}) {
    const ProgramResult result =
        runWithoutInput(dir, {"--preset", "walking", "--pictures", frames, "--pins", "16",
                              "--format", "gif", "--size", "96"});
    ASSERT_TRUE(result.exited);
    ASSERT_EQ(result.exitCode, 0) << frames << ": " << result.err;
  }
  const DecodedGif gif = decodeGif(dir.file("tarvolk.gif"));
  ASSERT_EQ(gif.error, "");
  EXPECT_EQ(gif.images.size(), 10u);
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"tarvolk.gif"});
}

TEST(ImageProgram, PngPicturesLandInTheFolderOfDashC) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
  const ProgramResult result =
      runWithoutInput(dir, {"-C", "out", "--preset", "walking", "--pictures", "3", "--pins", "16",
                            "--format", "png", "--size", "200", "--line-width", "2"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            kBanner + "  file:  TEST01.PNG\n  file:  TEST02.PNG\n  file:  TEST03.PNG\n");
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"out"});
  EXPECT_EQ(listDirectory(dir.file("out")),
            (std::vector<std::string>{"TEST01.PNG", "TEST02.PNG", "TEST03.PNG"}));
  const auto model = test_support::walkingModel(3, 16);
  auto frame = newDrawing();
  drawModelFrame(*model, 2, *frame);
  std::string error;
  const test_support::GreyImage image = test_support::readPng(dir.file("out/TEST02.PNG"), error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(image.width, 200);
  const InkReport ink = compareInk(image, drawingSegments(*frame, 200, 12.5, 2.0), 2.0);
  EXPECT_GE(ink.darkInsideShare(), kMinDarkInsideShare) << describe(ink);
  EXPECT_GE(ink.coveredShare(), kMinCoveredShare) << describe(ink);
  EXPECT_EQ(ink.strayPixels, 0) << describe(ink);
}

TEST(ImageProgram, SvgGoesToItsOutputName) {
  TempDir dir;
  const ProgramResult result =
      runWithoutInput(dir, {"--preset", "walking", "--pictures", "24", "--pins", "16", "--format",
                            "svg", "-o", "walk.svg", "--size", "240", "--delay", "20"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, kBanner + "  file:  walk.svg\n");
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"walk.svg"});
  const std::string text = readFile(dir.file("walk.svg")).value_or("");
  int groups = 0;
  for (std::size_t at = text.find("<g class=\"frame\""); at != std::string::npos;
       at = text.find("<g class=\"frame\"", at + 1)) {
    ++groups;
  }
  EXPECT_EQ(groups, 24);
  EXPECT_NE(text.find(" width=\"240\" height=\"240\""), std::string::npos);
  EXPECT_NE(text.find("dur=\"4.80s\""), std::string::npos) << "24 frames of 0.2 s";
  const std::string xmllint = TARVOLK_XMLLINT;
  if (test_support::isExecutableFile(xmllint)) {
    EXPECT_EQ(test_support::runTool({xmllint, "--noout", "walk.svg"}, dir.path(), 60).exitStatus,
              0);
  }
}

TEST(ImageProgram, FormatDatWritesThePlotDataFilesOfOld) {
  TempDir dir;
  const ProgramResult result =
      runWithoutInput(dir, {"--format", "dat", "--pictures", "1", "--pins", "16"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, kBanner + "  file:  TEST01.DAT\n");
  const auto text = readFile(dir.file("TEST01.DAT"));
  ASSERT_TRUE(text.has_value());
  test_support::expectDefaultFrameText(*text, "TEST01.DAT");
}

// A bad output option ends the program before the banner, the questions and any file.
TEST(ImageProgram, OutputOptionsAreCheckedBeforeAnything) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;
  };
  const Case kCases[] = {
      {{"--format", "jpg"},
       kUsageStatus,
       "--format jpg: not one of dat, gif, png, svg, webp, mp4, webm, glb"},
      {{"--format", "png", "-o", "x.png"},
       kUsageStatus,
       "--output x.png: --format png writes a file per frame: give a name with %d for the frame "
       "number (as in walk-%03d.png)"},
      {{"--format", "gif", "-o", "x.svg"},
       kUsageStatus,
       "--output x.svg: the name ends in .svg, but the format is gif"},
      {{"-o", "x.dat"},
       kUsageStatus,
       "--output x.dat: only with --format gif, png, svg, webp, mp4, webm or glb (the format is "
       "dat)"},
      {{"--format", "gif", "--size", "480px"}, kUsageStatus, "--size 480px: not an integer"},
      {{"--format", "gif", "--size", "20"},
       kRefusedStatus,
       "--size 20: the pictures' size must lie between 32 and 4096 pixels"},
      {{"--format", "svg", "--delay", "0"},
       kRefusedStatus,
       "--delay 0: the delay must lie between 1 and 65535 hundredths of a second"},
      {{"--format", "png", "--line-width", "40"},
       kRefusedStatus,
       "--line-width 40: the line width must lie between 0.1 and 16 pixels"},
      {{"--format", "png", "--color", "teal"},
       kUsageStatus,
       "--color teal: not a colour: #rrggbb, #rgb or one of black, white, grey, gray, silver, "
       "red, orange, yellow, green, cyan, blue, navy, purple, magenta, brown, pink"},
      {{"--fill", "#d0d0d0"},
       kUsageStatus,
       "--fill #d0d0d0: only with --format gif, png, svg, webp, mp4, webm or glb (the format is "
       "dat)"},
      {{"--format", "svg", "--matte", "white"},
       kUsageStatus,
       "--matte white: only with --format gif or mp4 (the format is svg)"},
  };
  for (const Case& c : kCases) {
    const std::string context = "'" + joinedArgs(c.args) + "'";
    TempDir dir;
    const ProgramResult result = runWithoutInput(dir, c.args);
    ASSERT_TRUE(result.exited) << context;
    expectRefusal(result, c.status, c.line, context);
    EXPECT_TRUE(listDirectory(dir.path()).empty()) << context;
  }
}

// A file that cannot be completed: one error line, status 1, no "file:" line, and nothing
// left in the folder but what was there.
TEST(ImageProgram, AFailedAnimationLeavesOneErrorAndNoFile) {
  struct Case {
    const char* format;
    const char* name;
    bool folderInTheWay;  // else the file-size limit stops the writes
    std::string line;
  };
  const Case kCases[] = {
      {"gif", "tarvolk.gif", true, "cannot create tarvolk.gif: Is a directory"},
      {"svg", "tarvolk.svg", true, "cannot create tarvolk.svg: Is a directory"},
      {"gif", "tarvolk.gif", false, "cannot write tarvolk.gif: File too large"},
      {"svg", "tarvolk.svg", false, "cannot write tarvolk.svg: File too large"},
      {"webp", "tarvolk.webp", true, "cannot create tarvolk.webp: Is a directory"},
      {"mp4", "tarvolk.mp4", true, "cannot create tarvolk.mp4: Is a directory"},
      {"webm", "tarvolk.webm", true, "cannot create tarvolk.webm: Is a directory"},
      {"webp", "tarvolk.webp", false, "cannot write tarvolk.webp: File too large"},
      {"mp4", "tarvolk.mp4", false, "cannot write tarvolk.mp4: File too large"},
      {"webm", "tarvolk.webm", false, "cannot write tarvolk.webm: File too large"},
  };
  for (const Case& c : kCases) {
    const std::string context =
        std::string(c.format) + (c.folderInTheWay ? ", folder in the way" : ", size limit");
    TempDir dir;
    if (c.folderInTheWay) {
      ASSERT_EQ(::mkdir(dir.file(c.name).c_str(), 0755), 0);
    }
    ProgramOptions options;
    options.workDir = dir.path();
    options.unreadableInput = true;
    options.args = {"--preset", "walking", "--pictures", "24",
                    "--pins",   "16",      "--format",   c.format};
    if (!c.folderInTheWay) options.fileSizeLimit = 20000;
    const ProgramResult result = runTarvolk(options);
    ASSERT_TRUE(result.exited) << context << ": ended by signal " << result.signal;
    EXPECT_EQ(result.exitCode, 1) << context;
    EXPECT_EQ(result.err, "tarvolk: " + c.line + "\n") << context;
    // A folder at the name is refused before the run begins; a full file fails in the run.
    EXPECT_EQ(result.out, c.folderInTheWay ? "" : kBanner) << context;
    const std::vector<std::string> expected =
        c.folderInTheWay ? std::vector<std::string>{c.name} : std::vector<std::string>{};
    EXPECT_EQ(listDirectory(dir.path()), expected) << context;
  }
}

// The files in a folder, each with the MD5 of its bytes.
std::map<std::string, std::string> digestsIn(const TempDir& dir) {
  std::map<std::string, std::string> digests;
  for (const std::string& name : listDirectory(dir.path())) {
    digests[name] = test_support::md5Hex(readFile(dir.file(name)).value_or("(unreadable)"));
  }
  return digests;
}

// The name of a file while the program writes it: .NAME.tmp-XXXXXXXX.
bool isTemporaryName(const std::string& name) {
  return name.size() > 1 && name[0] == '.' && name.find(".tmp-") != std::string::npos;
}

// Waits until dir holds a temporary file of at least minBytes; false after the time is up.
bool waitForTemporaryFile(const TempDir& dir, off_t minBytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& name : listDirectory(dir.path())) {
      struct stat info {};
      if (isTemporaryName(name) && ::stat(dir.file(name).c_str(), &info) == 0 &&
          info.st_size >= minBytes) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// A run ended by SIGINT, SIGTERM or SIGHUP while its file is being written leaves no
// temporary file and no partial file: an animation's folder holds the earlier run's
// animation, unchanged; a picture folder the earlier run's pictures and the complete new
// pictures made before the signal. The GIF is written by threads of its own besides those
// that compute the frames (--jobs 8); a video's by its codec's threads too.
TEST(ImageProgram, AnInterruptedRunLeavesNoTemporaryFile) {
  constexpr int kEarlierFrames = 3;
  const char* const kFormats[] = {"gif", "svg", "png", "webp", "mp4", "webm"};
  const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  const char* const kJobs[] = {"1", "8"};
  for (const char* format : kFormats) {
    for (const int signal : kSignals) {
      for (const char* jobs : kJobs) {
        const std::string context =
            std::string(format) + ", " + strsignal(signal) + ", --jobs " + jobs;
        TempDir dir;
        const ProgramResult first = runWithoutInput(
            dir, {"--preset", "walking", "--pictures", std::to_string(kEarlierFrames), "--pins",
                  "16", "--format", format});
        ASSERT_TRUE(first.exited && first.exitCode == 0) << context << ": " << first.err;
        const std::map<std::string, std::string> earlier = digestsIn(dir);
        ASSERT_FALSE(earlier.empty()) << context;

        ProgramOptions options;
        options.workDir = dir.path();
        options.unreadableInput = true;
        options.args = {"--preset", "walking",  "--pictures", "2000",   "--pins",
                        "16",       "--format", format,       "--jobs", jobs};
        ProgramRun run(options);
        // An animation's file is killed in the middle of its writes; a picture's whenever
        // one is seen, as each lives for a moment only, and a WebP's, which is written
        // whole at the end, while it is empty.
        const bool animation = std::string(format) != "png";
        const bool writtenAsItGoes = animation && std::string(format) != "webp";
        ASSERT_TRUE(waitForTemporaryFile(dir, writtenAsItGoes ? 1 : 0))
            << context << ": no temporary file appeared";
        ASSERT_EQ(::kill(run.pid(), signal), 0) << context;
        const ProgramResult result = run.wait();
        ASSERT_TRUE(result.signaled) << context << ": the run was not ended in the middle, exit "
                                     << result.exitCode << ", " << result.err;
        EXPECT_EQ(result.signal, signal) << context;

        const std::map<std::string, std::string> left = digestsIn(dir);
        if (animation) {
          EXPECT_EQ(left, earlier) << context;
          continue;
        }
        for (const auto& [name, digest] : earlier) {
          EXPECT_EQ(left.count(name), 1u) << context << ": " << name << " is gone";
        }
        for (const auto& [name, digest] : left) {
          EXPECT_FALSE(isTemporaryName(name)) << context << ": left " << name;
          const auto before = earlier.find(name);
          if (before != earlier.end() && before->second == digest) continue;
          std::string error;
          EXPECT_EQ(test_support::readPng(dir.file(name), error).width, 480)
              << context << ": " << name
              << " is neither the earlier picture nor a complete one: " << error;
        }
      }
    }
  }
}

// Frames computed by any number of threads reach the file in frame order: every job count
// writes the same bytes.
TEST(ImageProgram, EveryJobCountWritesTheSameBytes) {
  // Each format with the options it is written with: the WebP lossless and lossy (whose
  // encoder runs a thread of its own for each frame).
  const std::vector<std::string> kFormats[] = {
      {"gif"}, {"svg"}, {"png"}, {"webp"}, {"webp", "--quality", "60"}, {"mp4"}, {"webm"}};
  const char* const kJobs[] = {"1", "2", "8"};
  // Black on white, and a solid chip in colours on a transparent background, whose faces
  // each worker builds for its own frames.
  const std::vector<std::string> kLooks[] = {
      {},
      {"--hidden-lines", "remove", "--fill", "#d0d0d0", "--background", "none", "--color", "navy"},
  };
  for (const std::vector<std::string>& written : kFormats) {
    const std::string& format = written.front();
    for (const std::vector<std::string>& look : kLooks) {
      std::map<std::string, std::string> single;
      for (const char* jobs : kJobs) {
        const std::string context = joinedArgs(written) + ", --jobs " + jobs +
                                    (look.empty() ? "" : ", " + joinedArgs(look));
        TempDir dir;
        std::vector<std::string> args = {"--preset", "walking", "--pictures", "24",      "--pins",
                                         "16",       "--jobs",  jobs,         "--format"};
        args.insert(args.end(), written.begin(), written.end());
        args.insert(args.end(), look.begin(), look.end());
        const ProgramResult result = runWithoutInput(dir, args);
        ASSERT_TRUE(result.exited) << context;
        ASSERT_EQ(result.exitCode, 0) << context << ": " << result.err;
        const std::map<std::string, std::string> files = digestsIn(dir);
        EXPECT_EQ(files.size(), format == "png" ? 24u : 1u) << context;
        if (single.empty()) {
          single = files;
        } else {
          EXPECT_EQ(files, single) << context << " against --jobs 1";
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarvolk
