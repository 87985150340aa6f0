// The run's choices of what it writes, run as a user runs them: --no-clobber keeps every
// file it finds and writes nothing then, --frame K writes the one file of the run of every
// frame, and --loop N says how often a GIF or WebP plays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/fifo_reader.hpp"
#include "support/image_files.hpp"
#include "support/media_files.hpp"
#include "support/option_runs.hpp"
#include "support/run_program.hpp"
#include "support/tool_run.hpp"

namespace tarvolk {
namespace {

using test_support::expectRefusal;
using test_support::listDirectory;
using test_support::ProgramResult;
using test_support::readFile;
using test_support::runWithoutInput;
using test_support::TempDir;

const std::string kBanner = "  This is TARVOLK Version 1.0 by Emblor \n\n";
const std::string kEarlier = "an earlier file, to be kept\n";

std::vector<std::string> joined(std::vector<std::string> args,
                                const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string keptLine(const std::string& name) {
  return "cannot create " + name + ": it exists, and --no-clobber keeps it";
}

// A name taken by an earlier file refuses the whole run before it writes anything: the
// earlier file keeps its bytes and nothing else appears, no temporary file either. An
// animation's name is looked at before the banner, the frame files' once the counts are
// known, after it.
TEST(RunChoicesProgram, NoClobberRefusesARunWhoseNameIsTaken) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* existing;  // the earlier file
    const char* link;      // a symbolic link to it the run is told to write, or nullptr
    const char* refused;   // the name in the line
    bool bannerFirst;
  };
  const Case cases[] = {
      {"a frame file",
       {"--pictures", "5", "--pins", "16", "-n"},
       "TEST03.DAT",
       nullptr,
       "TEST03.DAT",
       true},
      {"the last of 150 pictures",
       {"--pictures", "150", "--pins", "16", "--size", "32", "-o", "walk-%d.png", "--no-clobber"},
       "walk-150.png",
       nullptr,
       "walk-150.png",
       true},
      {"the one frame written",
       {"--pictures", "10", "--pins", "16", "--frame", "7", "-n"},
       "TEST07.DAT",
       nullptr,
       "TEST07.DAT",
       true},
      {"the animation",
       {"--pictures", "3", "--pins", "16", "--format", "gif", "-n"},
       "tarvolk.gif",
       nullptr,
       "tarvolk.gif",
       false},
      {"the file a link leads to",
       {"--pictures", "3", "--pins", "16", "-o", "link.svg", "-n"},
       "real.svg",
       "link.svg",
       "link.svg",
       false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test_support::writeFile(dir.file(c.existing), kEarlier);
    std::vector<std::string> listed = {c.existing};
    if (c.link != nullptr) {
      ASSERT_EQ(::symlink(c.existing, dir.file(c.link).c_str()), 0) << c.what;
      listed = {c.link, c.existing};
    }
    const ProgramResult result = runWithoutInput(dir, c.args);
    EXPECT_EQ(result.exitCode, 1) << c.what;
    EXPECT_EQ(result.err, "tarvolk: " + keptLine(c.refused) + "\n") << c.what;
    EXPECT_EQ(result.out, c.bannerFirst ? kBanner : "") << c.what;
    EXPECT_EQ(readFile(dir.file(c.existing)), kEarlier) << c.what;
    EXPECT_EQ(listDirectory(dir.path()), listed) << c.what << ": nothing written";
  }
}

// Only the names the run writes count: another frame's file, and the names of a run
// without the option, are no reason to refuse. A stream is written in place as ever.
TEST(RunChoicesProgram, NoClobberWritesWhereNothingStands) {
  TempDir dir;
  test_support::writeFile(dir.file("TEST03.DAT"), kEarlier);
  const ProgramResult seventh =
      runWithoutInput(dir, {"--pictures", "10", "--pins", "16", "--frame", "7", "-n"});
  EXPECT_EQ(seventh.exitCode, 0) << seventh.err;
  EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"TEST03.DAT", "TEST07.DAT"}));
  EXPECT_EQ(readFile(dir.file("TEST03.DAT")), kEarlier);

  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  auto received = test_support::readFifo(dir.file("fifo"));
  const ProgramResult streamed = runWithoutInput(
      dir, {"--pictures", "3", "--pins", "16", "--format", "svg", "-o", "fifo", "-n"});
  EXPECT_EQ(streamed.exitCode, 0) << streamed.err;
  const std::string bytes = received.get();
  EXPECT_EQ(bytes.rfind("<?xml", 0), 0u) << "the SVG went into the FIFO";
}

// --frame K writes frame K's file alone, under the name and with the bytes the run of every
// frame gives it: the name padded to the digits of the whole run's count.
TEST(RunChoicesProgram, OneFrameIsTheFileOfTheWholeRun) {
  struct Case {
    const char* what;
    std::vector<std::string> run;
    const char* frame;
    const char* name;
  };
  const Case cases[] = {
      {"plot data", {"--pictures", "10", "--pins", "16"}, "7", "TEST07.DAT"},
      {"a bent body's plot data",
       {"--preset", "walking", "--pictures", "12", "--pins", "24"},
       "12",
       "TEST12.DAT"},
      {"pictures of a pattern",
       {"--preset", "walking", "--pictures", "150", "--pins", "16", "--size", "32", "-o",
        "walk-%03d.png"},
       "7",
       "walk-007.png"},
      {"the first picture",
       {"--preset", "walking", "--pictures", "4", "--pins", "8", "--format", "png", "-j", "3"},
       "1",
       "TEST01.PNG"},
  };
  for (const Case& c : cases) {
    TempDir whole;
    const ProgramResult all = runWithoutInput(whole, c.run);
    ASSERT_EQ(all.exitCode, 0) << c.what << ": " << all.err;
    TempDir one;
    const ProgramResult alone = runWithoutInput(one, joined(c.run, {"--frame", c.frame}));
    ASSERT_EQ(alone.exitCode, 0) << c.what << ": " << alone.err;
    EXPECT_EQ(alone.out, kBanner + "  file:  " + c.name + "\n") << c.what;
    EXPECT_EQ(listDirectory(one.path()), std::vector<std::string>{c.name}) << c.what;
    const auto expected = readFile(whole.file(c.name));
    ASSERT_TRUE(expected) << c.what;
    EXPECT_TRUE(readFile(one.file(c.name)) == expected) << c.what << ": the bytes differ";
  }
}

TEST(RunChoicesProgram, AFrameOutsideTheRunOrOfAnAnimationIsRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* line;
  };
  const Case cases[] = {
      {{"--pictures", "10", "--pins", "16", "--frame", "11"},
       1,
       "--frame 11: the run has frames 1 to 10"},
      {{"--pictures", "0", "--pins", "16", "--frame", "1"}, 1, "--frame 1: the run has no frames"},
      {{"--pictures", "10", "--pins", "16", "--frame", "0"},
       1,
       "--frame 0: a frame number is 1 or more"},
      {{"--frame", "-3"}, 1, "--frame -3: a frame number is 1 or more"},
      {{"--frame", "x"}, 2, "--frame x: not an integer"},
      {{"--pictures", "10", "--pins", "16", "--frame", "3", "--format", "gif"},
       2,
       "--frame 3: --format gif is one animation of every frame; a frame alone is a dat or png"},
      {{"--frame", "2", "-o", "walk.webm"},
       2,
       "--frame 2: --format webm is one animation of every frame; a frame alone is a dat or png"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string context;
    for (const std::string& a : c.args) context += a + " ";
    expectRefusal(runWithoutInput(dir, c.args), c.status, c.line, context);
    EXPECT_TRUE(listDirectory(dir.path()).empty()) << context;
  }
  // A count from the dialogue is checked once it is answered, before any file.
  TempDir dir;
  test_support::ProgramOptions options;
  options.workDir = dir.path();
  options.input = "5\n16\n";
  options.args = {"--frame", "6"};
  const ProgramResult asked = test_support::runTarvolk(options);
  EXPECT_EQ(asked.exitCode, 1);
  EXPECT_EQ(asked.err, "tarvolk: --frame 6: the run has frames 1 to 5\n");
  EXPECT_TRUE(listDirectory(dir.path()).empty());
}

// --loop N: the plays in all. A GIF's NETSCAPE2.0 extension counts the plays after the
// first (0 forever), so N plays are N - 1 there and a single play has no extension; the
// WebP's ANIM chunk holds N itself.
TEST(RunChoicesProgram, TheLoopCountSaysHowOftenTheAnimationPlays) {
  const std::vector<std::string> kRun = {"--preset", "walking", "--pictures", "4",
                                         "--pins",   "8",       "--size",     "64"};
  struct GifCase {
    const char* loop;          // nullptr: the option left out
    int netscapeCount;         // -1: no extension
    const char* gifsicleLine;  // the loop line of gifsicle --info, "" for none
  };
  const GifCase gifCases[] = {
      {nullptr, 0, "loop forever"}, {"0", 0, "loop forever"}, {"1", -1, ""},
      {"2", 1, "loop count 1"},     {"3", 2, "loop count 2"}, {"65535", 65534, "loop count 65534"},
  };
  const std::string gifsicle = TARVOLK_GIFSICLE;
  for (const GifCase& c : gifCases) {
    const std::string context = std::string("gif --loop ") + (c.loop ? c.loop : "(none)");
    TempDir dir;
    std::vector<std::string> args = joined(kRun, {"--format", "gif"});
    if (c.loop != nullptr) args = joined(args, {"--loop", c.loop});
    const ProgramResult result = runWithoutInput(dir, args);
    ASSERT_EQ(result.exitCode, 0) << context << ": " << result.err;
    const test_support::DecodedGif gif = test_support::decodeGif(dir.file("tarvolk.gif"));
    ASSERT_EQ(gif.error, "") << context;
    EXPECT_EQ(gif.loopCount, c.netscapeCount) << context;
    EXPECT_EQ(gif.images.size(), 4u) << context;
    if (!test_support::isExecutableFile(gifsicle)) continue;
    const auto info = test_support::runTool({gifsicle, "--info", "tarvolk.gif"}, dir.path(), 60);
    std::string loopLine;
    for (std::size_t at = 0; at < info.out.size();) {
      const std::size_t end = std::min(info.out.find('\n', at), info.out.size());
      const std::string line = info.out.substr(at, end - at);
      if (line.find("loop") != std::string::npos) loopLine = line.substr(line.find("loop"));
      at = end + 1;
    }
    EXPECT_EQ(loopLine, c.gifsicleLine) << context << ": " << info.out;
  }

  const std::string webpmux = test_support::toolPath(TARVOLK_WEBPMUX);
  if (webpmux.empty()) GTEST_SKIP() << "webpmux is missing";
  struct WebpCase {
    const char* loop;
    int loopCount;
  };
  const WebpCase webpCases[] = {{nullptr, 0}, {"0", 0}, {"1", 1}, {"5", 5}, {"65535", 65535}};
  for (const WebpCase& c : webpCases) {
    const std::string context = std::string("webp --loop ") + (c.loop ? c.loop : "(none)");
    TempDir dir;
    std::vector<std::string> args = joined(kRun, {"--format", "webp"});
    if (c.loop != nullptr) args = joined(args, {"--loop", c.loop});
    const ProgramResult result = runWithoutInput(dir, args);
    ASSERT_EQ(result.exitCode, 0) << context << ": " << result.err;
    const test_support::WebpInfo info = test_support::webpInfo(webpmux, dir.file("tarvolk.webp"));
    ASSERT_EQ(info.error, "") << context;
    EXPECT_TRUE(info.animation) << context;
    EXPECT_EQ(info.loopCount, c.loopCount) << context;
    EXPECT_EQ(info.frames.size(), 4u) << context;
  }
}

TEST(RunChoicesProgram, TheLoopCountIsForAGifOrAWebpWithinItsRange) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* line;
  };
  const Case cases[] = {
      {{"--format", "gif", "--loop", "65536"},
       1,
       "--loop 65536: the plays must lie between 0 (forever) and 65535"},
      {{"--format", "webp", "--loop", "-1"},
       1,
       "--loop -1: the plays must lie between 0 (forever) and 65535"},
      {{"--format", "svg", "--loop", "2"},
       2,
       "--loop 2: only with --format gif or webp (the format is svg)"},
      {{"--loop", "2"}, 2, "--loop 2: only with --format gif or webp (the format is dat)"},
      {{"--format", "gif", "--loop", "2x"}, 2, "--loop 2x: not an integer"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string context;
    for (const std::string& a : c.args) context += a + " ";
    expectRefusal(runWithoutInput(dir, joined({"--pictures", "2", "--pins", "16"}, c.args)),
                  c.status, c.line, context);
  }
}

// A config file carries a look, and how often the animation plays is part of it; which
// frame the run writes and whether it replaces files are about where it writes, as -o and
// -C are: the command line's only.
TEST(RunChoicesProgram, OnlyTheLoopCountMayStandInAConfigFile) {
  struct Case {
    const char* line;
    int status;
    const char* err;  // nullptr: the run succeeds
  };
  const Case cases[] = {
      {"loop = 3", 0, nullptr},
      {"frame = 2", 2,
       "walk.cfg:1: 'frame' can be given on the command line only, not in a config file"},
      {"no-clobber = yes", 2,
       "walk.cfg:1: 'no-clobber' can be given on the command line only, not in a config file"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test_support::writeFile(dir.file("walk.cfg"), std::string(c.line) + "\n");
    const ProgramResult result = runWithoutInput(
        dir, {"--config", "walk.cfg", "--format", "gif", "--pictures", "2", "--pins", "8"});
    if (c.err == nullptr) {
      EXPECT_EQ(result.exitCode, 0) << c.line << ": " << result.err;
      const test_support::DecodedGif gif = test_support::decodeGif(dir.file("tarvolk.gif"));
      EXPECT_EQ(gif.loopCount, 2) << c.line;
      continue;
    }
    expectRefusal(result, c.status, c.err, c.line);
  }
}

}  // namespace
}  // namespace tarvolk
