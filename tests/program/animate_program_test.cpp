// The executable with --animate: each frame of an animated run is, byte for byte, the frame
// of the same run with the setting fixed at its value for that frame (the values computed
// apart from the program, by python3 from the shapes' formulas), over every shape, keys,
// derived values that follow, a flat wave that starts moving, and the walking turntable;
// a frame that cannot be drawn refuses the run before any file; the usage errors; the
// config file's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image_files.hpp"
#include "support/option_parsing.hpp"
#include "support/option_runs.hpp"
#include "support/run_lines.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::expectRefusal;
using test_support::frameName;
using test_support::frameNames;
using test_support::joinedArgs;
using test_support::kRefusedStatus;
using test_support::kUsageStatus;
using test_support::listDirectory;
using test_support::ProgramOptions;
using test_support::ProgramResult;
using test_support::readFile;
using test_support::runTarvolk;
using test_support::runWithoutInput;
using test_support::TempDir;
using test_support::writeFile;

constexpr int kFrames = 6;

ProgramResult runIn(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.end(), {"--pictures", std::to_string(kFrames), "--pins", "16", "-q"});
  return runWithoutInput(dir, args);
}

struct FixedFrameCase {
  std::vector<std::string> base;  // the options of both runs
  std::string animate;            // --animate's value
  std::string option;             // the fixed run's option of the animated setting
  // Frame 1..kFrames's value, printed by python3 with '%.17g' from the shape's formula.
  std::vector<std::string> values;
};

// One animated run, then one fixed run per frame: frame k of the animated run must be frame
// k of the fixed run of the same frame count (whose phase, too, comes from k and N).
TEST(AnimateProgram, EachFrameIsTheFrameOfTheSettingFixedAtItsValue) {
  const FixedFrameCase cases[] = {
      // The walking chip on a turntable: loop.
      {{"--preset", "walking"}, "yaw=0:360:loop", "--yaw", {"0", "60", "120", "180", "240", "300"}},
      // ease, with the wave length, picture size and view offsets following the body.
      {{"--wave-amplitude", "0.5"},
       "body-length=10:14:ease",
       "--body-length",
       {"10", "10.416", "11.408000000000001", "12.592000000000001", "13.584", "14"}},
      // pingpong, the body width following the row spacing.
      {{"--preset", "walking"},
       "row-spacing=3:4:pingpong",
       "--row-spacing",
       {"3", "3.333333333333333", "3.6666666666666665", "4", "3.666666666666667",
        "3.333333333333333"}},
      // Four keys along a ramp.
      {{"--wave-amplitude", "1"},
       "pitch=0:30:60:45",
       "--pitch",
       {"0", "18.000000000000004", "36.000000000000007", "53.999999999999993", "53.999999999999993",
        "45"}},
      // A flat first frame: no frame may reuse the first one's drawing.
      {{"--yaw", "30", "--pitch", "25"},
       "wave-amplitude=0:1",
       "--wave-amplitude",
       {"0", "0.20000000000000001", "0.40000000000000002", "0.59999999999999998",
        "0.80000000000000004", "1"}},
      // A view offset on a flat wave, looping; the fixed yaw loses to nothing here.
      {{"--pitch", "20"},
       "view-offset-x=6.25:3:loop",
       "--view-offset-x",
       {"6.25", "5.708333333333333", "5.166666666666667", "4.625", "4.0833333333333339",
        "3.5416666666666665"}},
      // Three keys, ease, and the animation wins over the same setting given fixed.
      {{"--preset", "walking", "--pin-width", "0.3"},
       "pin-width=0.6:0.4:0.5:ease",
       "--pin-width",
       {"0.59999999999999998", "0.52959999999999996", "0.42079999999999995", "0.41039999999999999",
        "0.46479999999999999", "0.5"}},
  };
  for (const FixedFrameCase& c : cases) {
    const std::string context = joinedArgs(c.base) + " --animate " + c.animate;
    ASSERT_EQ(c.values.size(), static_cast<std::size_t>(kFrames)) << context;
    TempDir animated;
    std::vector<std::string> args = c.base;
    args.insert(args.end(), {"--animate", c.animate, "--jobs", "3"});
    const ProgramResult run = runIn(animated, args);
    ASSERT_EQ(run.exitCode, 0) << context << ": " << run.err;
    ASSERT_EQ(listDirectory(animated.path()), frameNames(1, kFrames)) << context;
    std::string previous;
    for (int k = 1; k <= kFrames; ++k) {
      TempDir fixed;
      std::vector<std::string> fixedArgs = c.base;
      fixedArgs.insert(fixedArgs.end(), {c.option, c.values[k - 1]});
      const ProgramResult one = runIn(fixed, fixedArgs);
      ASSERT_EQ(one.exitCode, 0) << context << ", frame " << k << ": " << one.err;
      const auto want = readFile(fixed.file(frameName(k)));
      const auto got = readFile(animated.file(frameName(k)));
      ASSERT_TRUE(want && got) << context << ", frame " << k;
      EXPECT_EQ(*got, *want) << context << ", frame " << k << " (" << c.option << " "
                             << c.values[k - 1] << ")";
      EXPECT_NE(*got, previous) << context << ": frame " << k << " repeats frame " << k - 1;
      previous = *got;
    }
  }
}

// Frame k's PNG of an animated run, named as the PNG format names it.
std::string pngName(int k) {
  std::string name = frameName(k);
  return name.replace(name.size() - 4, 4, ".PNG");
}

// Frame k's group of an SVG animation: from its opening tag to the end of that group.
std::string svgFrameGroup(const std::string& svg, int k) {
  const std::string open = "<g class=\"frame\" id=\"frame" + std::to_string(k) + "\"";
  const std::size_t start = svg.find(open);
  if (start == std::string::npos) return "";
  const std::size_t end = svg.find("</g>\n", start);
  return end == std::string::npos ? "" : svg.substr(start, end + 5 - start);
}

// A zoom: every picture of frame k is drawn at frame k's own picture size, as the run with
// that picture size fixed draws it, in the same number of pixels.
TEST(AnimateProgram, EachPictureOfAZoomIsThePictureOfItsPictureSizeFixed) {
  const FixedFrameCase cases[] = {
      {{},
       "picture-size=12.5:6",
       "--picture-size",
       {"12.5", "11.199999999999999", "9.9000000000000004", "8.5999999999999996",
        "7.2999999999999998", "6"}},
      {{"--preset", "walking"},
       "picture-size=10:14:loop",
       "--picture-size",
       {"10", "10.666666666666666", "11.333333333333334", "12", "12.666666666666666",
        "13.333333333333334"}},
      // The faces filled beneath the visible lines zoom with them.
      {{"--hidden-lines", "remove", "--fill", "#d0d0d0", "--preset", "walking"},
       "picture-size=6:12.5",
       "--picture-size",
       {"6", "7.2999999999999998", "8.5999999999999996", "9.9000000000000004",
        "11.199999999999999", "12.5"}},
      // The picture size follows the body length, which no --picture-size holds still.
      {{"--wave-amplitude", "0.5"},
       "body-length=10:14:ease",
       "--body-length",
       {"10", "10.416", "11.408000000000001", "12.592000000000001", "13.584", "14"}},
  };
  const std::vector<std::string> image = {"--size", "96"};
  for (const FixedFrameCase& c : cases) {
    const std::string context = joinedArgs(c.base) + " --animate " + c.animate;
    ASSERT_EQ(c.values.size(), static_cast<std::size_t>(kFrames)) << context;
    std::vector<std::string> args = c.base;
    args.insert(args.end(), image.begin(), image.end());
    args.insert(args.end(), {"--animate", c.animate, "--jobs", "3"});
    TempDir animated;
    std::vector<std::string> png = args;
    png.insert(png.end(), {"--format", "png"});
    const ProgramResult run = runIn(animated, png);
    ASSERT_EQ(run.exitCode, 0) << context << ": " << run.err;
    std::vector<std::string> svg = args;
    svg.insert(svg.end(), {"--format", "svg", "-o", "zoom.svg"});
    const ProgramResult svgRun = runIn(animated, svg);
    ASSERT_EQ(svgRun.exitCode, 0) << context << ": " << svgRun.err;
    const auto animatedSvg = readFile(animated.file("zoom.svg"));
    ASSERT_TRUE(animatedSvg) << context;
    std::string previous;
    for (int k = 1; k <= kFrames; ++k) {
      const std::string frame =
          context + ", frame " + std::to_string(k) + " (" + c.option + " " + c.values[k - 1] + ")";
      std::vector<std::string> fixedArgs = c.base;
      fixedArgs.insert(fixedArgs.end(), image.begin(), image.end());
      fixedArgs.insert(fixedArgs.end(), {c.option, c.values[k - 1]});
      TempDir fixed;
      std::vector<std::string> fixedPng = fixedArgs;
      fixedPng.insert(fixedPng.end(), {"--format", "png"});
      ASSERT_EQ(runIn(fixed, fixedPng).exitCode, 0) << frame;
      std::vector<std::string> fixedSvg = fixedArgs;
      fixedSvg.insert(fixedSvg.end(), {"--format", "svg", "-o", "one.svg"});
      ASSERT_EQ(runIn(fixed, fixedSvg).exitCode, 0) << frame;
      const auto want = readFile(fixed.file(pngName(k)));
      const auto got = readFile(animated.file(pngName(k)));
      ASSERT_TRUE(want && got) << frame;
      EXPECT_EQ(*got, *want) << frame;
      EXPECT_NE(*got, previous) << frame << " repeats frame " << k - 1;
      previous = *got;
      const auto fixedSvgText = readFile(fixed.file("one.svg"));
      ASSERT_TRUE(fixedSvgText) << frame;
      const std::string group = svgFrameGroup(*animatedSvg, k);
      EXPECT_FALSE(group.empty()) << frame;
      EXPECT_EQ(group, svgFrameGroup(*fixedSvgText, k)) << frame;
    }
  }
}

// A GIF stores a frame equal to the one before as a longer delay, and no other: a zoom that
// holds still over frames 3 and 4 (8 and 8) has five images, each the picture of its
// picture size, and the one held twice as long.
TEST(AnimateProgram, AZoomingGifMergesOnlyItsEqualFrames) {
  // python3: 12:8:8:10 over 6 frames, ramp -> 12, 9.6, 8, 8, 8.8, 10 ('%.17g').
  const std::vector<std::string> distinct = {"12", "9.5999999999999996", "8", "8.8000000000000007",
                                             "10"};
  const std::vector<std::string> image = {"--size",   "80",  "--delay", "10",
                                          "--format", "gif", "-o",      "zoom.gif"};
  TempDir animated;
  std::vector<std::string> args = image;
  args.insert(args.end(), {"--animate", "picture-size=12:8:8:10", "--jobs", "2"});
  const ProgramResult run = runIn(animated, args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const test_support::DecodedGif gif = test_support::decodeGif(animated.file("zoom.gif"));
  ASSERT_TRUE(gif.error.empty()) << gif.error;
  ASSERT_EQ(gif.images.size(), distinct.size());
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    EXPECT_EQ(gif.images[i].delay, i == 2 ? 20 : 10) << "image " << i;
    TempDir fixed;
    std::vector<std::string> fixedArgs = image;
    fixedArgs.insert(fixedArgs.end(), {"--picture-size", distinct[i]});
    ASSERT_EQ(runIn(fixed, fixedArgs).exitCode, 0) << distinct[i];
    const test_support::DecodedGif still = test_support::decodeGif(fixed.file("zoom.gif"));
    ASSERT_TRUE(still.error.empty() && !still.screens.empty()) << distinct[i] << still.error;
    EXPECT_EQ(gif.screens[i].pixels, still.screens.front().pixels)
        << "image " << i << " (--picture-size " << distinct[i] << ")";
  }
}

TEST(AnimateProgram, TheSameFramesWhateverTheJobsAndFromAListOrRepeatedOptions) {
  TempDir list;
  ASSERT_EQ(runIn(list, {"--animate", "yaw=0:360:loop,pitch=10:40", "--jobs", "1"}).exitCode, 0);
  TempDir repeated;
  ASSERT_EQ(runIn(repeated, {"--animate", "yaw=0:360:loop", "--animate=pitch=10:40", "--jobs", "4"})
                .exitCode,
            0);
  TempDir config;
  writeFile(config.file("turn.cfg"),
            "# a turntable, tilting\nanimate = yaw=0:360:loop\nanimate = pitch=10:40\n");
  ASSERT_EQ(runIn(config, {"--config", "turn.cfg"}).exitCode, 0);
  for (int k = 1; k <= kFrames; ++k) {
    const auto one = readFile(list.file(frameName(k)));
    ASSERT_TRUE(one) << "frame " << k;
    EXPECT_EQ(readFile(repeated.file(frameName(k))), one) << "frame " << k;
    EXPECT_EQ(readFile(config.file(frameName(k))), one) << "frame " << k;
  }
  EXPECT_NE(readFile(list.file(frameName(1))), readFile(list.file(frameName(2))));
}

struct RefusalCase {
  std::vector<std::string> args;
  int status;
  std::string line;
};

// Refused before the banner, with one line, and the folder (with an earlier frame file in
// it) left as it was.
TEST(AnimateProgram, UsageErrorsAndUndrawableFramesRefuseTheRunBeforeAnyFile) {
  const std::string settings =
      "; the settings that animate are body-length, row-spacing, body-width, body-thickness, "
      "pin-tip-length, pin-point-length, pin-width, pin-standoff, pin-shoulder-height, "
      "pin-tip-width, wave-amplitude, wave-length, phase-offset, yaw, pitch, picture-size, "
      "view-offset-x, view-offset-y, view-offset-z";
  const RefusalCase cases[] = {
      {{"--animate", "pins=4:8"},
       kUsageStatus,
       "--animate pins=4:8: 'pins' is a whole number, which does not animate" + settings},
      {{"--animate", "spine-density=2:4"},
       kUsageStatus,
       "--animate spine-density=2:4: 'spine-density' is a whole number, which does not "
       "animate" +
           settings},
      {{"--animate", "line-width=1:3"},
       kUsageStatus,
       "--animate line-width=1:3: 'line-width' is not a real setting of the model or the view "
       "(the picture's own settings and the run's stay the same for the whole run)" +
           settings},
      {{"--animate", "roll=1:3"},
       kUsageStatus,
       "--animate roll=1:3: no setting named 'roll'" + settings},
      {{"--animate", "yaw=0:90:0:loop"},
       kUsageStatus,
       "--animate yaw=0:90:0:loop: yaw: more than two values go with ramp or ease, not with "
       "loop"},
      {{"--animate", "yaw=0"},
       kUsageStatus,
       "--animate yaw=0: yaw: needs at least two values, as in NAME=FROM:TO[:SHAPE]"},
      {{"--animate", "yaw=0:9:spin"},
       kUsageStatus,
       "--animate yaw=0:9:spin: yaw: 'spin': not a number (the shapes are ramp, ease, loop, "
       "pingpong)"},
      {{"--animate", "yaw=0:1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16"},
       kUsageStatus,
       "--animate yaw=0:1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16: yaw: more than the 16 values a "
       "setting may go through"},
      {{"--animate", "yaw=0:1,,pitch=0:1"},
       kUsageStatus,
       "--animate yaw=0:1,,pitch=0:1: an empty animation: write NAME=FROM:TO[:SHAPE]"},
      {{"--animate", "yaw=0:90", "--animate", "pitch=0:9,yaw=1:2"},
       kUsageStatus,
       "--animate pitch=0:9,yaw=1:2: yaw is animated twice (a setting animates once a run)"},
      // python3: 10 + (-2 - 10) * (8/9) -> -0.6666666666666661
      {{"--animate", "body-length=10:-2", "--pictures", "10", "--pins", "0"},
       kRefusedStatus,
       "--animate body-length=10:-2: frame 9 has body length -0.6666666666666661: must be "
       "above 0"},
      // python3: 10 + (-2 - 10) * (4/9) -> 4.666666666666667, short of the 8 x 0.6 pins.
      {{"--animate", "body-length=10:-2", "--pictures", "10", "--pins", "16"},
       kRefusedStatus,
       "--animate body-length=10:-2: frame 5 has body length 4.666666666666667: cannot draw 16 "
       "pins: at most 14 fit on the body"},
      // The animation at fault is named, not the first of the list: the pins fit on a body
      // whatever the view.
      {{"--animate", "pitch=10:40,yaw=0:90,body-length=10:-2", "--pictures", "10", "--pins", "16"},
       kRefusedStatus,
       "--animate body-length=10:-2: frame 5 has body length 4.666666666666667: cannot draw 16 "
       "pins: at most 14 fit on the body"},
      // python3: 3 + (0.2 - 3) * 1 - 0.3 -> -0.09999999999999981; the derived value is named.
      {{"--animate", "row-spacing=3:0.2", "--pictures", "10", "--pins", "16"},
       kRefusedStatus,
       "--animate row-spacing=3:0.2: frame 10 has body width -0.09999999999999981 (row spacing "
       "- 0.3): must be above 0"},
      // A wave that grows too steep: the reason is the fixed amplitude's.
      {{"--animate", "wave-amplitude=1:12", "--pictures", "2", "--pins", "16"},
       kRefusedStatus,
       "--animate wave-amplitude=1:12: frame 2 has wave amplitude 12: the wave is too steep "
       "for the chord solver: with a wave length of 12 the amplitude may be at most 10.8037 "
       "either way (amplitude x pi / wave length at most sqrt(8))"},
      // Frame 1 is checked even before the frame count is known.
      {{"--animate", "pin-width=-1:1"},
       kRefusedStatus,
       "--animate pin-width=-1:1: frame 1 has pin width -1: must be above 0"},
      // A value no animation moves is refused as without one.
      {{"--spine-density", "3", "--animate", "yaw=0:9"},
       kRefusedStatus,
       "--spine-density 3: gives 45 spine points, but the spine needs an even number of "
       "points from 2 to 251, which an even spine density from 0 to 24 gives"},
  };
  for (const RefusalCase& c : cases) {
    const std::string context = joinedArgs(c.args);
    TempDir dir;
    writeFile(dir.file("TEST01.DAT"), "earlier\n");
    const ProgramResult result = runWithoutInput(dir, c.args);
    ASSERT_TRUE(result.exited) << context;
    expectRefusal(result, c.status, c.line, context);
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"TEST01.DAT"}) << context;
    EXPECT_EQ(readFile(dir.file("TEST01.DAT")), "earlier\n") << context;
  }
}

// With the frame count answered on standard input, every frame is checked after the
// dialogue, before the first frame file.
TEST(AnimateProgram, AFrameCountFromTheDialogueIsCheckedBeforeTheFirstFile) {
  TempDir dir;
  ProgramOptions options;
  options.workDir = dir.path();
  options.input = "10\n0\n";
  options.args = {"--animate", "body-length=10:-2"};
  const ProgramResult result = runTarvolk(options);
  EXPECT_EQ(result.exitCode, kRefusedStatus);
  EXPECT_EQ(result.err,
            "tarvolk: --animate body-length=10:-2: frame 9 has body length -0.6666666666666661: "
            "must be above 0\n");
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{});
}

TEST(AnimateProgram, AConfigFileLineIsReadAsTheOptionIsAndNamedInItsErrors) {
  TempDir dir;
  writeFile(dir.file("bad.cfg"), "yaw = 5\nanimate = yaw=0:1:wobble\n");
  const ProgramResult result = runWithoutInput(dir, {"--config", "bad.cfg"});
  expectRefusal(result, kUsageStatus,
                "bad.cfg:2: animate yaw=0:1:wobble: yaw: 'wobble': not a number (the shapes are "
                "ramp, ease, loop, pingpong)",
                "config");
}

}  // namespace
}  // namespace tarvolk
