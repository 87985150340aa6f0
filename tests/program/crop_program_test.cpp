// The tarvolk executable with --crop: every picture format keeps the one rectangle that holds
// all frames' drawings and a margin. The rectangle is worked out here from the plot-data
// files of the same run (the points every picture draws), mapped to pixels as a picture of
// --size maps the picture square, and checked against each format's width and height, the
// SVG's viewBox, and the square picture's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/image_checks.hpp"
#include "support/image_files.hpp"
#include "support/media_files.hpp"
#include "support/option_runs.hpp"
#include "support/plot_lines.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::GreyImage;
using test_support::readFile;
using test_support::runWithoutInput;
using test_support::TempDir;
using test_support::toolPath;

// The margin on every side, as a part of the drawings' longer side.
constexpr double kMargin = 0.04;

std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

std::string frameName(const char* stem, int k, const char* extension) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%02d%s", stem, k, extension);
  return name;
}

struct Window {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

std::string describe(const Window& w) {
  return "{" + std::to_string(w.left) + ", " + std::to_string(w.top) + ", " +
         std::to_string(w.width) + ", " + std::to_string(w.height) + "}";
}

// One look of the run, at a picture size.
struct Look {
  const char* what;
  std::vector<std::string> options;  // the model and the view, the counts
  int size;                          // --size
  int frames;
};

// The rectangle the pictures of the look keep, from its plot-data files: each polyline but
// the last (the border square, whose far corner is the picture size) mapped as the pictures
// map it, scale (size - w) / picture size and inset w / 2 for lines w pixels wide (the
// default width: size / 480, one pixel at least), z upward; each point widened by w / 2;
// the union widened by the margin, rounded out and cut to the square. touches: a side of it
// is the square's edge.
struct Expected {
  Window window;
  bool touches = false;
  double margin = 0;
};

Expected expectedWindow(const Look& look) {
  TempDir dir;
  const auto run = runWithoutInput(dir, with(look.options, {"--format", "dat"}));
  EXPECT_EQ(run.exitCode, 0) << look.what << ": " << run.err;
  const double w = std::max(look.size / 480.0, 1.0);
  double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
  for (int k = 1; k <= look.frames; ++k) {
    const std::string path = dir.file(frameName("TEST", k, ".DAT"));
    const std::optional<std::string> text = readFile(path);
    EXPECT_TRUE(text.has_value()) << path;
    if (!text) continue;
    std::vector<std::vector<test_support::PlotPoint>> polylines;
    for (const auto& polyline : test_support::splitPolylines(*text)) {
      const auto points = test_support::parsePolyline(polyline);
      if (points && !points->empty()) polylines.push_back(*points);
    }
    EXPECT_GE(polylines.size(), 2u) << path;
    if (polylines.size() < 2) continue;
    double side = 0;
    for (const auto& p : polylines.back()) side = std::max({side, p.x, p.z});
    const double scale = (look.size - w) / side;
    for (std::size_t i = 0; i + 1 < polylines.size(); ++i) {
      for (const auto& p : polylines[i]) {
        const double column = w / 2 + p.x * scale;
        const double row = look.size - (w / 2 + p.z * scale);
        left = std::min(left, column - w / 2);
        right = std::max(right, column + w / 2);
        top = std::min(top, row - w / 2);
        bottom = std::max(bottom, row + w / 2);
      }
    }
  }
  Expected e;
  e.margin = kMargin * std::max(right - left, bottom - top);
  const auto cut = [&](double v) { return std::clamp(v, 0.0, static_cast<double>(look.size)); };
  const int l = static_cast<int>(cut(std::floor(left - e.margin)));
  const int r = static_cast<int>(cut(std::ceil(right + e.margin)));
  const int t = static_cast<int>(cut(std::floor(top - e.margin)));
  const int b = static_cast<int>(cut(std::ceil(bottom + e.margin)));
  e.window = Window{l, t, r - l, b - t};
  e.touches = l == 0 || t == 0 || r == look.size || b == look.size;
  return e;
}

// A video's sides: an odd one a pixel wider on the right or at the bottom, or on the left or
// top where the square ends.
Window evenWindow(Window w, int size) {
  if (w.width % 2 != 0) {
    if (w.left + w.width < size) {
      ++w.width;
    } else {
      --w.left;
      ++w.width;
    }
  }
  if (w.height % 2 != 0) {
    if (w.top + w.height < size) {
      ++w.height;
    } else {
      --w.top;
      ++w.height;
    }
  }
  return w;
}

const Look kLooks[] = {
    {"walking", {"--preset", "walking", "--pictures", "3", "--pins", "16"}, 480, 3},
    {"a turntable at an odd size",
     {"--preset", "walking", "--pictures", "4", "--pins", "12", "--animate", "yaw=0:120"},
     333,
     4},
    // The chip larger than its picture square: the drawing runs over the square's edges.
    {"the drawing over the edge",
     {"--preset", "walking", "--pictures", "2", "--pins", "16", "--picture-size", "8"},
     200,
     2},
    // A zoom: each frame is mapped from its own picture size, so the rectangle is the union
    // of frames of different scales (the plot data's border square gives each frame's).
    {"a zoom",
     {"--preset", "walking", "--pictures", "4", "--pins", "12", "--animate",
      "picture-size=30:14"},
     240,
     4},
};

std::vector<std::string> lookArgs(const Look& look) {
  return with(look.options, {"--size", std::to_string(look.size)});
}

// The PNGs of the look: cropped, and square, both without the border (which differs), and
// each cropped frame is the square frame's window, pixel for pixel; the drawing reaches
// within the margin (and a pixel of rounding) of every side that is not the square's edge.
TEST(CropProgram, ACroppedPngIsTheWindowOfTheSquarePngWhereTheDrawingsAre) {
  for (const Look& look : kLooks) {
    const Expected e = expectedWindow(look);
    const Window& w = e.window;
    EXPECT_TRUE(w.width < look.size || w.height < look.size) << look.what << ": nothing to crop";
    if (std::string(look.what) == "the drawing over the edge") {
      EXPECT_TRUE(e.touches) << look.what << ": " << describe(w);
    }
    TempDir dir;
    const auto base = with(lookArgs(look), {"--border", "none", "--format", "png"});
    const auto cropped = runWithoutInput(dir, with(base, {"--crop", "-o", "crop%02d.png"}));
    ASSERT_EQ(cropped.exitCode, 0) << look.what << ": " << cropped.err;
    const auto square = runWithoutInput(dir, with(base, {"-o", "square%02d.png"}));
    ASSERT_EQ(square.exitCode, 0) << look.what << ": " << square.err;
    for (int k = 1; k <= look.frames; ++k) {
      const std::string context = std::string(look.what) + ", frame " + std::to_string(k);
      std::string error;
      const GreyImage c = test_support::readPng(dir.file(frameName("crop", k, ".png")), error);
      ASSERT_EQ(error, "") << context;
      const GreyImage s = test_support::readPng(dir.file(frameName("square", k, ".png")), error);
      ASSERT_EQ(error, "") << context;
      ASSERT_EQ(c.width, w.width) << context << ": " << describe(w);
      ASSERT_EQ(c.height, w.height) << context << ": " << describe(w);
      ASSERT_EQ(s.width, look.size) << context;
      int differing = 0;
      for (int r = 0; r < c.height; ++r) {
        for (int col = 0; col < c.width; ++col) {
          if (c.at(col, r) != s.at(w.left + col, w.top + r)) ++differing;
        }
      }
      EXPECT_EQ(differing, 0) << context << ": pixels unlike the square's in " << describe(w);
    }
    // Where the drawings lie in the cropped pictures: the pixels that are not white in any
    // frame.
    int first = w.width, last = -1, firstRow = w.height, lastRow = -1;
    for (int k = 1; k <= look.frames; ++k) {
      std::string error;
      const GreyImage c = test_support::readPng(dir.file(frameName("crop", k, ".png")), error);
      for (int r = 0; r < c.height; ++r) {
        for (int col = 0; col < c.width; ++col) {
          if (c.at(col, r) == 255) continue;
          first = std::min(first, col);
          last = std::max(last, col);
          firstRow = std::min(firstRow, r);
          lastRow = std::max(lastRow, r);
        }
      }
    }
    const int most = static_cast<int>(std::ceil(e.margin)) + 1;
    const int gaps[] = {first, w.width - 1 - last, firstRow, w.height - 1 - lastRow};
    const bool atEdge[] = {w.left == 0, w.left + w.width == look.size, w.top == 0,
                           w.top + w.height == look.size};
    for (int side = 0; side < 4; ++side) {
      EXPECT_LE(gaps[side], most) << look.what << ", side " << side;
      if (!atEdge[side]) {
        EXPECT_GE(gaps[side], static_cast<int>(std::floor(e.margin)) - 1)
            << look.what << ", side " << side;
      }
    }
  }
}

// The animations keep the same rectangle: the GIF's screen, the SVG's width, height and
// viewBox, the WebP's canvas as they come; the videos' sides made even (ffprobe).
TEST(CropProgram, EveryAnimationHasTheWindowsSidesAndTheVideosEvenOnes) {
  const std::string ffprobe = toolPath(TARVOLK_FFPROBE);
  const std::string webpmux = toolPath(TARVOLK_WEBPMUX);
  bool someOdd = false;
  for (const Look& look : kLooks) {
    const Expected e = expectedWindow(look);
    const Window& w = e.window;
    const Window even = evenWindow(w, look.size);
    someOdd = someOdd || w.width % 2 != 0 || w.height % 2 != 0;
    TempDir dir;
    for (const char* format : {"gif", "svg", "webp", "mp4", "webm"}) {
      const std::string context = std::string(look.what) + ", " + format;
      const std::string name = std::string("walk.") + format;
      const auto run = runWithoutInput(dir, with(lookArgs(look), {"--crop", "-o", name}));
      ASSERT_EQ(run.exitCode, 0) << context << ": " << run.err;
      const std::string path = dir.file(name);
      int width = -1, height = -1;
      const std::string f = format;
      if (f == "gif") {
        const auto gif = test_support::decodeGif(path);
        ASSERT_EQ(gif.error, "") << context;
        width = gif.width;
        height = gif.height;
      } else if (f == "svg") {
        const std::string text = readFile(path).value_or("");
        const std::string head = "width=\"" + std::to_string(w.width) + "\" height=\"" +
                                 std::to_string(w.height) + "\" viewBox=\"0 0 " +
                                 std::to_string(w.width) + " " + std::to_string(w.height) + "\"";
        EXPECT_NE(text.find(head), std::string::npos) << context << ": " << text.substr(0, 300);
        continue;
      } else if (f == "webp") {
        if (webpmux.empty()) continue;
        const auto info = test_support::webpInfo(webpmux, path);
        ASSERT_EQ(info.error, "") << context;
        width = info.width;
        height = info.height;
      } else {
        if (ffprobe.empty()) continue;
        std::string error;
        const auto probe = test_support::probeVideo(ffprobe, path, error);
        ASSERT_EQ(error, "") << context;
        EXPECT_EQ(probe.at("width"), std::to_string(even.width)) << context;
        EXPECT_EQ(probe.at("height"), std::to_string(even.height)) << context;
        continue;
      }
      EXPECT_EQ(width, w.width) << context;
      EXPECT_EQ(height, w.height) << context;
    }
  }
  EXPECT_TRUE(someOdd) << "no look has an odd side for the videos to make even";
}

// With the border shown it runs along the cropped picture's edges: a line of one pixel
// centred half a pixel inside them covers the outermost rows and columns whole, black, but
// for the corner pixels, of which the round corners leave out a part: the straight line
// covers half of such a pixel and the corner's disc of radius 0.5 a quarter of pi x 0.25
// more, 0.89 of it, dark grey.
TEST(CropProgram, TheBorderGoesAroundTheCroppedPicture) {
  const Look& look = kLooks[0];
  TempDir dir;
  const auto run =
      runWithoutInput(dir, with(lookArgs(look), {"--crop", "--format", "png", "-o", "b%02d.png"}));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string error;
  const GreyImage c = test_support::readPng(dir.file("b01.png"), error);
  ASSERT_EQ(error, "");
  ASSERT_LT(c.height, look.size);
  int light = 0;
  for (int col = 1; col + 1 < c.width; ++col) {
    light += (c.at(col, 0) != 0) + (c.at(col, c.height - 1) != 0);
  }
  for (int r = 1; r + 1 < c.height; ++r) light += (c.at(0, r) != 0) + (c.at(c.width - 1, r) != 0);
  EXPECT_EQ(light, 0) << "edge pixels not black in " << c.width << " x " << c.height;
  const int right = c.width - 1, bottom = c.height - 1;
  for (const auto& [col, r] : {std::pair{0, 0}, {right, 0}, {0, bottom}, {right, bottom}}) {
    EXPECT_LT(c.at(col, r), 64) << "corner " << col << ", " << r;
  }
}

// A video's odd side is made even with one more pixel of the picture, not by the encoder's
// padding (a copy of the last row): the walking chip's rectangle is 249 rows high, so the
// video's is 250, with the border along its last row and the white margin in the row
// before it, where a padded row would have left the border twice.
TEST(CropProgram, AVideosEvenSideIsMadeOfThePictureNotOfPadding) {
  const std::string ffmpeg = toolPath(TARVOLK_FFMPEG);
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is missing";
  const Look& look = kLooks[0];
  const Window w = expectedWindow(look).window;
  ASSERT_EQ(w.height % 2, 1) << describe(w) << ": the look no longer has an odd height";
  const Window even = evenWindow(w, look.size);
  TempDir dir;
  const auto run =
      runWithoutInput(dir, with(lookArgs(look), {"--crop", "--quality", "100", "-o", "walk.mp4"}));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string error;
  const std::vector<std::uint8_t> pictures =
      test_support::decodedPictures(ffmpeg, dir.file("walk.mp4"), "gray", error);
  ASSERT_EQ(error, "");
  const auto bytes = static_cast<std::size_t>(even.width) * static_cast<std::size_t>(even.height);
  ASSERT_GE(pictures.size(), bytes) << describe(even);
  const auto at = [&](int c, int r) {
    return pictures[static_cast<std::size_t>(r) * even.width + c];
  };
  int lastDark = 0, beforeLight = 0;
  const int count = even.width / 2;
  for (int c = even.width / 4; c < even.width / 4 + count; ++c) {
    lastDark += at(c, even.height - 1) < 64;
    beforeLight += at(c, even.height - 2) > 192;
  }
  EXPECT_EQ(lastDark, count) << "the border is not along the last row";
  EXPECT_EQ(beforeLight, count) << "the row before the last is not the margin";
}

// One frame of the run is cropped as in the whole run, whatever the threads, and a config
// file's "crop = yes" is the option: each gives frame 3's bytes of the run of every frame.
TEST(CropProgram, AFrameAloneAndEveryJobCountCropAsTheWholeRun) {
  const Look& look = kLooks[1];
  TempDir dir;
  std::ofstream(dir.file("look.conf")) << "crop = yes\n";
  const auto base = with(lookArgs(look), {"--format", "png"});
  const auto whole = runWithoutInput(dir, with(base, {"--crop", "-j", "1", "-o", "whole%02d.png"}));
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const std::string expected = readFile(dir.file("whole03.png")).value_or("");
  ASSERT_FALSE(expected.empty());
  const struct {
    const char* what;
    std::vector<std::string> options;
  } kRuns[] = {
      {"four jobs", {"--crop", "-j", "4"}},
      {"--frame 3", {"--crop", "--frame", "3"}},
      {"--frame 3, four jobs", {"--crop", "--frame", "3", "-j", "4"}},
      {"the config file", {"--config", dir.file("look.conf")}},
  };
  int n = 0;
  for (const auto& c : kRuns) {
    const std::string pattern = "run" + std::to_string(++n) + "-%02d.png";
    const auto run = runWithoutInput(dir, with(with(base, c.options), {"-o", pattern}));
    ASSERT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
    char name[64];
    std::snprintf(name, sizeof name, pattern.c_str(), 3);
    EXPECT_TRUE(readFile(dir.file(name)) == expected) << c.what;
  }
}

// The formats that are no flat pictures refuse it as a usage error.
TEST(CropProgram, PlotDataAndTheSolidRefuseIt) {
  for (const char* format : {"dat", "glb"}) {
    TempDir dir;
    const auto run =
        runWithoutInput(dir, {"--pictures", "2", "--pins", "16", "--crop", "--format", format});
    test_support::expectRefusal(run, test_support::kUsageStatus,
                                std::string("--crop: only with --format gif, png, svg, webp, mp4 "
                                            "or webm (the format is ") +
                                    format + ")",
                                format);
    EXPECT_TRUE(test_support::listDirectory(dir.path()).empty()) << format;
  }
}

}  // namespace
}  // namespace tarvolk
