// The road from frame files to pictures: gnuplot's own reading of a frame, the animation
// script (scripts/animate.gp) on real runs, and the frames of the walking preset. The script
// and the program run as separate processes, each test in a directory of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolk {
namespace {

namespace fs = std::filesystem;

const char* const kProgram = TARVOLK_EXE;
const char* const kGnuplot = TARVOLK_GNUPLOT;
const std::string kScript = std::string(TARVOLK_SCRIPTS_DIR) + "/animate.gp";

// ImageMagick's reader, for a second look at the pictures where it is installed.
const char* const kIdentify = "/usr/bin/identify";

// The picture square every frame is drawn in, and the script's default picture size.
constexpr double kPictureSize = 12.5;
constexpr int kDefaultPixels = 480;

struct RunResult {
  int exitStatus = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, std::string_view text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

// Whether a program path names an executable file; gnuplot's is empty or "...-NOTFOUND"
// when the build found none.
bool isExecutable(const char* path) {
  return path[0] != '\0' && ::access(path, X_OK) == 0;
}

// A directory of its own for every test: the run directory, in which the programs write
// their frames and gnuplot its pictures, and beside it the files of the processes' standard
// streams, so that the run directory holds nothing the test did not ask for.
class AnimationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "tarvolk-animate-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << "cannot make a directory " << pattern;
    root_ = pattern;
    runDir = root_ / "run";
    fs::create_directory(runDir);
  }

  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  // Runs argv[0] with the arguments in the run directory, input as its standard input and
  // HOME in the test's directory, so that no start-up file of the user takes part.
  RunResult run(const std::vector<std::string>& argv, std::string_view input = {}) {
    const fs::path in = root_ / "stdin", out = root_ / "stdout", err = root_ / "stderr";
    writeFile(in, input);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const std::string home = root_.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int inFd = ::open(in.c_str(), O_RDONLY);
      const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (inFd < 0 || outFd < 0 || errFd < 0 || ::dup2(inFd, 0) < 0 || ::dup2(outFd, 1) < 0 ||
          ::dup2(errFd, 2) < 0 || ::chdir(runDir.c_str()) != 0 ||
          ::setenv("HOME", home.c_str(), 1) != 0) {
        ::_exit(126);
      }
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    RunResult result;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
      result.exitStatus = WEXITSTATUS(status);
    }
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
  }

  // A run of the program with the two answers, after the given options.
  RunResult runFrames(int frames, int pins, const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {kProgram};
    argv.insert(argv.end(), options.begin(), options.end());
    return run(argv, std::to_string(frames) + "\n" + std::to_string(pins) + "\n");
  }

  // A run of the walking preset with the two answers.
  RunResult runWalking(int frames, int pins) {
    return runFrames(frames, pins, {"--preset", "walking"});
  }

  // The script with the given variable settings, as a caller writes them after -e.
  RunResult runScript(const std::string& settings = {}) {
    if (settings.empty()) return run({kGnuplot, kScript});
    return run({kGnuplot, "-e", settings, kScript});
  }

  std::string frameText(int k) const {
    return readFile(runDir / ((k < 10 ? "TEST0" : "TEST") + std::to_string(k) + ".DAT"));
  }

  fs::path runDir;

 private:
  fs::path root_;
};

// The tests that run gnuplot; without it they are skipped, not passed.
class AnimateScriptTest : public AnimationTest {
 protected:
  void SetUp() override {
    if (!isExecutable(kGnuplot)) {
      GTEST_SKIP() << "gnuplot was not found when the tests were built (\"" << kGnuplot << "\")";
    }
    AnimationTest::SetUp();
  }
};

// What a GIF file holds, read from its block structure: the logical screen, one image
// descriptor (0x2C) per image, extensions (0x21) in between, the trailer (0x3B) at the end.
struct GifSummary {
  std::string problem;  // empty when the file is a complete GIF
  int width = 0;
  int height = 0;
  int images = 0;
  bool loops = false;       // has the application extension that repeats the images
  std::vector<int> delays;  // of the graphic control extensions, in 1/100 s
};

GifSummary readGif(std::string_view bytes) {
  GifSummary gif;
  std::size_t at = 0;
  auto byte = [&](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[i]));
  };
  auto word = [&](std::size_t i) { return static_cast<int>(byte(i) | byte(i + 1) << 8); };
  auto fail = [&](std::string why) {
    gif.problem = why + " at byte " + std::to_string(at);
    return gif;
  };
  // Skips a run of data sub-blocks (a size byte, that many bytes) up to its empty one.
  auto skipSubBlocks = [&]() {
    while (at < bytes.size()) {
      const unsigned size = byte(at++);
      if (size == 0) return true;
      at += size;
    }
    return false;
  };
  auto colourTableSize = [&](unsigned packed) {
    return (packed & 0x80) ? 3u * (2u << (packed & 7)) : 0u;
  };

  if (bytes.size() < 13 || bytes.substr(0, 3) != "GIF") return fail("no GIF header");
  gif.width = word(6);
  gif.height = word(8);
  at = 13 + colourTableSize(byte(10));
  while (at < bytes.size()) {
    const unsigned introducer = byte(at++);
    if (introducer == 0x3B) {
      if (at != bytes.size()) return fail("bytes after the trailer");
      return gif;
    }
    if (introducer == 0x21) {
      if (at + 1 >= bytes.size()) return fail("cut extension");
      const unsigned label = byte(at++);
      if (label == 0xF9 && byte(at) == 4 && at + 5 < bytes.size())
        gif.delays.push_back(word(at + 2));
      if (label == 0xFF && bytes.substr(at, 12) == std::string_view("\x0bNETSCAPE2.0"))
        gif.loops = true;
      if (!skipSubBlocks()) return fail("cut extension data");
    } else if (introducer == 0x2C) {
      if (at + 9 > bytes.size()) return fail("cut image descriptor");
      const unsigned packed = byte(at + 8);
      at += 9 + colourTableSize(packed) + 1;  // descriptor, local colours, LZW code size
      if (at > bytes.size() || !skipSubBlocks()) return fail("cut image data");
      ++gif.images;
    } else {
      return fail("unknown block " + std::to_string(introducer));
    }
  }
  return fail("no trailer");
}

// The one line gnuplot's GIF terminal itself writes on stderr when it closes an animation.
// It cannot be switched off from a script; anything else on stderr is a fault.
std::string animationNotice(int images) {
  return std::to_string(images) + " frames in animation sequence\n";
}

// --- gnuplot reads a frame file as the plot data it is meant to be ----------------------

// Each line "NAME VALUE" of what a gnuplot print wrote.
std::map<std::string, std::string> namedValues(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string name, value;
  while (lines >> name >> value) values[name] = value;
  return values;
}

TEST_F(AnimateScriptTest, GnuplotStatsReadsTheDefaultFrameAsOneBlockOfPointsAndBreaks) {
  ASSERT_EQ(runFrames(1, 16).exitStatus, 0);
  // The body's 485 points and the pins' 240 come before the square's five, whose first
  // point (0, 0) is therefore record 725 counted from 0. One block: no two breaks in a row.
  const RunResult stats = run(
      {kGnuplot, "-e",
       "stats 'TEST01.DAT' nooutput; set print '-'; "
       "do for [v in 'records invalid headers blank blocks columns index_min_x'] {"
       "  print v, sprintf('%d', value('STATS_'.v)) }; "
       "do for [v in 'min_x max_x min_y max_y'] { print v, sprintf('%.6f', value('STATS_'.v)) }"});
  EXPECT_EQ(stats.exitStatus, 0);
  EXPECT_EQ(stats.err, "");
  const std::map<std::string, std::string> expected = {
      {"records", "730"},     {"invalid", "0"},      {"headers", "0"},       {"blank", "41"},
      {"blocks", "1"},        {"columns", "2"},      {"index_min_x", "725"}, {"min_x", "0.000000"},
      {"max_x", "12.500000"}, {"min_y", "0.000000"}, {"max_y", "12.500000"}};
  EXPECT_EQ(namedValues(stats.out), expected) << stats.out;
}

// --- the script turns a run into an animated GIF ------------------------------------------

struct GifRun {
  const char* what;
  int frames;
  const char* settings;  // what the caller passes with -e
};

TEST_F(AnimateScriptTest, GifHoldsOneImagePerFrameOfTheRun) {
  // Three frames counted by the caller; 101 counted from the files present, which takes
  // the count past TEST99.DAT to TEST100.DAT and TEST101.DAT.
  const GifRun runs[] = {
      {"3 frames, frames=3", 3, "frames=3"},
      {"101 frames, counted", 101, ""},
  };
  for (const GifRun& r : runs) {
    SCOPED_TRACE(r.what);
    fs::remove_all(runDir);
    fs::create_directory(runDir);
    ASSERT_EQ(runFrames(r.frames, 16).exitStatus, 0);
    if (r.frames > 99) {
      ASSERT_TRUE(fs::exists(runDir / "TEST100.DAT"));
      ASSERT_TRUE(fs::exists(runDir / "TEST101.DAT"));
    }
    const RunResult script = runScript(r.settings);
    EXPECT_EQ(script.exitStatus, 0);
    EXPECT_EQ(script.err, animationNotice(r.frames));
    const GifSummary gif = readGif(readFile(runDir / "tarvolk.gif"));
    ASSERT_EQ(gif.problem, "");
    EXPECT_EQ(gif.images, r.frames);
    EXPECT_EQ(gif.width, kDefaultPixels);
    EXPECT_EQ(gif.height, kDefaultPixels);
    EXPECT_TRUE(gif.loops);
  }
}

// ImageMagick's reader sees as many images as the block walk does.
TEST_F(AnimateScriptTest, IdentifyCountsTheSameImages) {
  if (!isExecutable(kIdentify)) GTEST_SKIP() << "ImageMagick's " << kIdentify << " is missing";
  ASSERT_EQ(runWalking(5, 16).exitStatus, 0);
  ASSERT_EQ(runScript().exitStatus, 0);
  const GifSummary gif = readGif(readFile(runDir / "tarvolk.gif"));
  ASSERT_EQ(gif.problem, "");
  EXPECT_EQ(gif.images, 5);
  const RunResult listed = run({kIdentify, "-format", "%p %wx%h\n", "tarvolk.gif"});
  EXPECT_EQ(listed.exitStatus, 0) << listed.err;
  EXPECT_EQ(listed.out, "0 480x480\n1 480x480\n2 480x480\n3 480x480\n4 480x480\n");
}

TEST_F(AnimateScriptTest, GifNameSizeAndDelayAreTheCallers) {
  ASSERT_EQ(runFrames(4, 8).exitStatus, 0);
  const RunResult script = runScript("output='walk.gif'; size=200; delay=25");
  EXPECT_EQ(script.exitStatus, 0);
  EXPECT_EQ(script.err, animationNotice(4));
  EXPECT_FALSE(fs::exists(runDir / "tarvolk.gif"));
  const GifSummary gif = readGif(readFile(runDir / "walk.gif"));
  ASSERT_EQ(gif.problem, "");
  EXPECT_EQ(gif.images, 4);
  EXPECT_EQ(gif.width, 200);
  EXPECT_EQ(gif.height, 200);
  EXPECT_EQ(gif.delays, std::vector<int>(4, 25));
}

TEST_F(AnimateScriptTest, CountStopsAtTheFirstGapAndOtherNamesReachNoShell) {
  ASSERT_EQ(runFrames(3, 16).exitStatus, 0);
  const std::string frame = frameText(1);
  // A frame after a gap is not part of the run; names that a shell would run, if the
  // script ever handed a listed name to one, must stay plain names.
  writeFile(runDir / "TEST05.DAT", frame);
  const char* const hostile[] = {"TEST04.DAT;touch INJECTED1",
                                 "TEST$(touch INJECTED2).DAT",
                                 "TEST`touch INJECTED3`.DAT",
                                 "TEST'04'.DAT",
                                 "TEST 04.DAT",
                                 "TEST\n04.DAT"};
  for (const char* name : hostile) writeFile(runDir / name, frame);
  const RunResult script = runScript();
  EXPECT_EQ(script.exitStatus, 0);
  EXPECT_EQ(script.err, animationNotice(3));
  const GifSummary gif = readGif(readFile(runDir / "tarvolk.gif"));
  ASSERT_EQ(gif.problem, "");
  EXPECT_EQ(gif.images, 3);
  for (const char* touched : {"INJECTED1", "INJECTED2", "INJECTED3"}) {
    EXPECT_FALSE(fs::exists(runDir / touched)) << touched;
  }
}

struct Refusal {
  const char* what;
  int framesOfRun;  // 0: no run, the directory stays empty
  const char* settings;
  const char* message;
};

TEST_F(AnimateScriptTest, MissingFramesAreRefusedBeforeAnyPictureIsWritten) {
  const Refusal cases[] = {
      {"caller asks for more frames than the run wrote", 3, "frames=4", "TEST04.DAT not found"},
      {"no frame files at all", 0, "", "no frame files"},
      {"PNG of a frame that is not there", 2, "mode='png'; frame=3", "TEST03.DAT not found"},
      {"unknown mode", 2, "mode='jpeg'", "mode must be"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(runDir);
    fs::create_directory(runDir);
    if (c.framesOfRun > 0) {
      ASSERT_EQ(runFrames(c.framesOfRun, 16).exitStatus, 0);
    }
    const RunResult script = runScript(c.settings);
    EXPECT_EQ(script.exitStatus, 1);
    EXPECT_NE(script.err.find(c.message), std::string::npos) << script.err;
    EXPECT_FALSE(fs::exists(runDir / "tarvolk.gif"));
    EXPECT_FALSE(fs::exists(runDir / "tarvolk.png"));
  }
}

TEST_F(AnimateScriptTest, PngModeDrawsOneFrameWithoutAWord) {
  ASSERT_EQ(runFrames(2, 16).exitStatus, 0);
  const RunResult script = runScript("mode='png'; frame=2");
  EXPECT_EQ(script.exitStatus, 0);
  EXPECT_EQ(script.err, "");
  EXPECT_FALSE(fs::exists(runDir / "tarvolk.gif"));
  const std::string png = readFile(runDir / "tarvolk.png");
  // The signature, then the header chunk with the width and height as 32-bit big-endian.
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  auto be32 = [&](std::size_t i) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(png[i + k]);
    return v;
  };
  EXPECT_EQ(be32(16), static_cast<std::uint32_t>(kDefaultPixels));
  EXPECT_EQ(be32(20), static_cast<std::uint32_t>(kDefaultPixels));
}

// Nothing but black lines on white, and the frame's border square drawn as a square that
// fills the picture up to a small margin on every side.
TEST_F(AnimateScriptTest, PngIsBlackLinesOnWhiteFillingThePicture) {
  if (!isExecutable(kIdentify)) GTEST_SKIP() << "ImageMagick's " << kIdentify << " is missing";
  ASSERT_EQ(runFrames(1, 16).exitStatus, 0);
  ASSERT_EQ(runScript("mode='png'").exitStatus, 0);
  const RunResult colours = run({kIdentify, "-verbose", "tarvolk.png"});
  ASSERT_EQ(colours.exitStatus, 0) << colours.err;
  const std::size_t histogram = colours.out.find("Histogram:");
  const std::size_t end = colours.out.find("Colormap", histogram);
  ASSERT_NE(histogram, std::string::npos) << colours.out;
  const std::string used = colours.out.substr(histogram, end - histogram);
  EXPECT_NE(used.find("#000000"), std::string::npos) << used;
  EXPECT_NE(used.find("#FFFFFF"), std::string::npos) << used;
  EXPECT_EQ(std::count(used.begin(), used.end(), '#'), 2) << used;

  // The box around everything that is not background: "WxH+X+Y".
  const RunResult box = run({kIdentify, "-format", "%@", "tarvolk.png"});
  ASSERT_EQ(box.exitStatus, 0) << box.err;
  int w = 0, h = 0, x = 0, y = 0;
  ASSERT_EQ(std::sscanf(box.out.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y), 4) << box.out;
  constexpr int kMarginPixels = kDefaultPixels / 50;  // the script keeps 1 %
  EXPECT_EQ(w, h) << box.out;
  EXPECT_GE(w, kDefaultPixels - 2 * kMarginPixels) << box.out;
  EXPECT_LE(x, kMarginPixels) << box.out;
  EXPECT_LE(y, kMarginPixels) << box.out;
  EXPECT_GE(x + w, kDefaultPixels - kMarginPixels) << box.out;
  EXPECT_GE(y + h, kDefaultPixels - kMarginPixels) << box.out;
}

// --- the walking preset's frames -----------------------------------------------------------

// The numbers of a point line "x  z" as the writer makes them (six decimals, two blanks).
std::optional<std::pair<double, double>> pointOf(const std::string& line) {
  const std::size_t gap = line.find("  ");
  if (gap == std::string::npos || gap == 0) return std::nullopt;
  const std::string x = line.substr(0, gap), z = line.substr(gap + 2);
  auto sixDecimals = [](const std::string& s) {
    const std::size_t dot = s.find('.');
    return dot != std::string::npos && dot > 0 && s.size() - dot - 1 == 6 &&
           s.find_first_not_of("-0123456789.") == std::string::npos;
  };
  if (!sixDecimals(x) || !sixDecimals(z)) return std::nullopt;
  return std::make_pair(std::strtod(x.c_str(), nullptr), std::strtod(z.c_str(), nullptr));
}

class WalkingPresetTest : public AnimationTest {};

TEST_F(WalkingPresetTest, FramesDifferFromPhaseToPhaseInsideThePicture) {
  constexpr int kFrames = 8;
  constexpr int kPins = 16;
  const RunResult walking = runWalking(kFrames, kPins);
  ASSERT_EQ(walking.exitStatus, 0) << walking.err;
  EXPECT_EQ(walking.err, "");
  // The nine body polylines, four per pin position, and the square last.
  constexpr int kPolylines = 9 + 4 * (kPins / 2) + 1;
  const std::string square =
      "0.000000  0.000000\n0.000000  12.500000\n12.500000  12.500000\n"
      "12.500000  0.000000\n0.000000  0.000000\n";

  std::vector<std::string> frames;
  for (int k = 1; k <= kFrames; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const std::string text = frameText(k);
    ASSERT_FALSE(text.empty());
    frames.push_back(text);
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), square.size())), square);
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0, polylines = 1;
    while (std::getline(lines, line)) {
      ++lineNumber;
      if (line.empty()) {
        ++polylines;
        continue;
      }
      const auto point = pointOf(line);
      ASSERT_TRUE(point) << "line " << lineNumber << ": \"" << line << "\"";
      EXPECT_TRUE(point->first >= 0 && point->first <= kPictureSize)
          << "line " << lineNumber << ": " << line;
      EXPECT_TRUE(point->second >= 0 && point->second <= kPictureSize)
          << "line " << lineNumber << ": " << line;
    }
    EXPECT_EQ(polylines, kPolylines);
  }
  // The phases of one run are spread over one period of the wave: no two frames alike.
  for (std::size_t a = 0; a < frames.size(); ++a) {
    for (std::size_t b = a + 1; b < frames.size(); ++b) {
      EXPECT_NE(frames[a], frames[b]) << "frames " << a + 1 << " and " << b + 1;
    }
  }
}

}  // namespace
}  // namespace tarvolk
