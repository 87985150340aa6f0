// The program's encoded formats, run as a user runs them: the lossless WebP of the walking
// run holds the PNG pictures' pixels, the videos hold every frame at the run's rate, the
// still run's GIF and WebP are one picture, and a 1,000-frame run of each format stays
// within a memory bound, and -o tells the format and leads the file to standard output or a
// FIFO.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "support/fifo_reader.hpp"
#include "support/image_checks.hpp"
#include "support/image_files.hpp"
#include "support/media_files.hpp"
#include "support/option_parsing.hpp"
#include "support/option_runs.hpp"
#include "support/run_program.hpp"
#include "support/tool_run.hpp"

namespace tarvolk {
namespace {

using test_support::listDirectory;
using test_support::ProgramResult;
using test_support::readFifo;
using test_support::readFile;
using test_support::runWithoutInput;
using test_support::TempDir;
using test_support::toolPath;

const std::string kBanner = "  This is TARVOLK Version 1.0 by Emblor \n\n";
const std::vector<std::string> kWalking = {"--preset", "walking", "--pictures",
                                           "24",       "--pins",  "16"};

std::vector<std::string> walkingWith(std::vector<std::string> more) {
  std::vector<std::string> args = kWalking;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The walking run's PNG pictures, TEST01.PNG to TEST24.PNG, as greys; error says why when
// the run or a picture failed.
std::vector<test_support::GreyImage> walkingPictures(std::string& error) {
  TempDir pictures;
  const ProgramResult made = runWithoutInput(pictures, walkingWith({"--format", "png"}));
  if (!made.exited || made.exitCode != 0) {
    error = "the PNG run failed: " + made.err;
    return {};
  }
  std::vector<test_support::GreyImage> images;
  for (int k = 1; k <= 24 && error.empty(); ++k) {
    const std::string name = std::string("TEST") + (k < 10 ? "0" : "") + std::to_string(k) + ".PNG";
    images.push_back(test_support::readPng(pictures.file(name), error));
    if (!error.empty()) error = name + ": " + error;
  }
  return images;
}

// The walking run's WebP with more options, as webpmux lists it and as a player shows it,
// frame after frame in RGBA; error says why when the run or a tool failed.
struct ShownWebp {
  test_support::WebpInfo info;
  std::vector<std::uint8_t> rgba;
};
ShownWebp walkingWebp(const std::vector<std::string>& more, std::string& error) {
  TempDir animation;
  std::vector<std::string> args = walkingWith({"--format", "webp"});
  args.insert(args.end(), more.begin(), more.end());
  const ProgramResult result = runWithoutInput(animation, args);
  if (!result.exited || result.exitCode != 0 || result.out != kBanner + "  file:  tarvolk.webp\n") {
    error = "the WebP run failed: " + result.out + result.err;
    return {};
  }
  if (listDirectory(animation.path()) != std::vector<std::string>{"tarvolk.webp"}) {
    error = "the run left other files than tarvolk.webp";
    return {};
  }
  ShownWebp shown;
  const std::string webpmux = toolPath(TARVOLK_WEBPMUX);
  shown.info = test_support::webpInfo(webpmux, animation.file("tarvolk.webp"));
  error = shown.info.error;
  if (error.empty()) {
    shown.rgba = test_support::shownWebpFrames(webpmux, toolPath(TARVOLK_DWEBP),
                                               animation.file("tarvolk.webp"), error);
  }
  return shown;
}

// The lossless WebP, the default and --quality 100, shows frame by frame exactly the pixels
// of the run's PNG pictures (webpmux and dwebp decode it, cairo's PNG reader the pictures),
// every frame VP8L, each for the delay.
TEST(EncodedProgram, WalkingWebpHoldsThePicturesPixels) {
  if (toolPath(TARVOLK_WEBPMUX).empty() || toolPath(TARVOLK_DWEBP).empty()) {
    GTEST_SKIP() << "webpmux or dwebp is missing";
  }
  struct Case {
    std::vector<std::string> args;
    int milliseconds;  // each frame's duration: ten per hundredth of --delay
  };
  const Case kCases[] = {
      {{}, 100},
      {{"--quality", "100"}, 100},
      {{"--quality", "100", "--delay", "7"}, 70},
  };
  std::string error;
  const auto pictures = walkingPictures(error);
  ASSERT_EQ(error, "");
  for (const Case& c : kCases) {
    const std::string context = "--format webp " + test_support::joinedArgs(c.args);
    const ShownWebp webp = walkingWebp(c.args, error);
    ASSERT_EQ(error, "") << context;
    EXPECT_EQ(webp.info.loopCount, 0) << context;
    ASSERT_EQ(webp.info.frames.size(), 24u) << context;
    for (std::size_t k = 0; k < webp.info.frames.size(); ++k) {
      EXPECT_EQ(webp.info.frames[k].duration, c.milliseconds) << context << ", frame " << k + 1;
      EXPECT_EQ(webp.info.frames[k].compression, "lossless") << context << ", frame " << k + 1;
    }
    const std::size_t frameBytes = 4u * 480 * 480;
    ASSERT_EQ(webp.rgba.size(), 24 * frameBytes) << context;
    for (std::size_t k = 0; k < pictures.size(); ++k) {
      const auto& png = pictures[k].pixels;
      ASSERT_EQ(png.size(), 480u * 480) << "picture " << k + 1;
      int wrong = 0;
      for (std::size_t i = 0; i < png.size(); ++i) {
        const std::uint8_t* p = &webp.rgba[k * frameBytes + 4 * i];
        if (p[0] != png[i] || p[1] != png[i] || p[2] != png[i] || p[3] != 255) ++wrong;
      }
      EXPECT_EQ(wrong, 0) << context << ", frame " << k + 1 << ": pixels unlike its PNG";
    }
  }
}

// The peak signal-to-noise ratio in decibels of a shown RGBA frame against a grey picture,
// over the three colours (an opaque frame's alpha is checked apart).
double greyPsnr(const std::uint8_t* rgba, const std::vector<std::uint8_t>& grey) {
  double squares = 0;
  for (std::size_t i = 0; i < grey.size(); ++i) {
    for (int channel = 0; channel < 3; ++channel) {
      const double d = static_cast<double>(rgba[4 * i + channel]) - static_cast<double>(grey[i]);
      squares += d * d;
    }
  }
  const double mean = squares / (3.0 * static_cast<double>(grey.size()));
  return mean == 0 ? std::numeric_limits<double>::infinity()
                   : 10 * std::log10(255.0 * 255.0 / mean);
}

// A quality below 100 makes every frame lossy, each for the delay, and every shown frame
// opaque and close to its own PNG picture: above a floor that rises with the quality, so
// that a quality lost on the way to the encoder shows. A frame shown from a neighbouring
// picture scores about 17 dB against it; lines on white at Q 20 keep above 30 dB.
TEST(EncodedProgram, LossyWalkingWebpStaysCloseToThePictures) {
  if (toolPath(TARVOLK_WEBPMUX).empty() || toolPath(TARVOLK_DWEBP).empty()) {
    GTEST_SKIP() << "webpmux or dwebp is missing";
  }
  struct Case {
    std::vector<std::string> args;
    int milliseconds;
    double minPsnr;  // decibels
  };
  const Case kCases[] = {
      {{"--quality", "99"}, 100, 50},
      {{"--quality", "75", "--delay", "13"}, 130, 40},
      {{"--quality", "20", "--fps", "4"}, 250, 30},
  };
  std::string error;
  const auto pictures = walkingPictures(error);
  ASSERT_EQ(error, "");
  for (const Case& c : kCases) {
    const std::string context = "--format webp " + test_support::joinedArgs(c.args);
    const ShownWebp webp = walkingWebp(c.args, error);
    ASSERT_EQ(error, "") << context;
    ASSERT_EQ(webp.info.frames.size(), 24u) << context;
    for (std::size_t k = 0; k < webp.info.frames.size(); ++k) {
      EXPECT_EQ(webp.info.frames[k].duration, c.milliseconds) << context << ", frame " << k + 1;
      EXPECT_EQ(webp.info.frames[k].compression, "lossy") << context << ", frame " << k + 1;
    }
    const std::size_t frameBytes = 4u * 480 * 480;
    ASSERT_EQ(webp.rgba.size(), 24 * frameBytes) << context;
    for (std::size_t k = 0; k < pictures.size(); ++k) {
      const std::uint8_t* shown = &webp.rgba[k * frameBytes];
      int translucent = 0;
      for (std::size_t i = 0; i < frameBytes; i += 4) translucent += shown[i + 3] != 255;
      EXPECT_EQ(translucent, 0) << context << ", frame " << k + 1;
      const double psnr = greyPsnr(shown, pictures[k].pixels);
      EXPECT_GE(psnr, c.minPsnr) << context << ", frame " << k + 1;
    }
  }
}

// The WebP against img2webp's of the run's PNG frames: lossless no larger than `img2webp
// -lossless -min_size`, lossy the bytes of `img2webp -lossy -q Q`, whose settings (method
// 4, the change rectangle chosen by its area) it takes to stay within img2webp's time.
TEST(EncodedProgram, WebpMatchesImg2webpOfThePngFrames) {
  const std::string img2webp = toolPath(TARVOLK_IMG2WEBP);
  if (img2webp.empty()) GTEST_SKIP() << "img2webp is missing";
  struct Case {
    std::vector<std::string> look;
    const char* quality;  // nullptr: lossless
  };
  const std::vector<std::string> kFilledTransparent = {"--hidden-lines", "remove",       "--fill",
                                                       "grey",           "--background", "none"};
  const Case kCases[] = {
      {{}, nullptr},
      {kFilledTransparent, nullptr},
      {{}, "75"},
      {{"--background", "none"}, "40"},
  };
  for (const Case& c : kCases) {
    const std::string context = test_support::joinedArgs(c.look) + ", quality " +
                                (c.quality == nullptr ? "lossless" : c.quality);
    TempDir dir;
    std::vector<std::string> png = walkingWith(c.look);
    png.insert(png.end(), {"--format", "png", "-o", "w-%03d.png"});
    ASSERT_EQ(runWithoutInput(dir, png).exitCode, 0) << context;
    std::vector<std::string> webp = walkingWith(c.look);
    webp.insert(webp.end(), {"--format", "webp", "-o", "tarvolk.webp"});
    std::vector<std::string> tool = {img2webp};
    if (c.quality == nullptr) {
      tool.insert(tool.end(), {"-lossless", "-min_size"});
    } else {
      webp.insert(webp.end(), {"--quality", c.quality});
      tool.insert(tool.end(), {"-lossy", "-q", c.quality});
    }
    tool.insert(tool.end(), {"-d", "100"});
    for (int k = 1; k <= 24; ++k) {
      tool.push_back(std::string("w-0") + (k < 10 ? "0" : "") + std::to_string(k) + ".png");
    }
    tool.insert(tool.end(), {"-o", "img2webp.webp"});
    const ProgramResult ours = runWithoutInput(dir, webp);
    ASSERT_EQ(ours.exitCode, 0) << context << ": " << ours.err;
    const auto theirs = test_support::runTool(tool, dir.path(), 120);
    ASSERT_EQ(theirs.exitStatus, 0) << context << ": " << theirs.err;
    const auto ourBytes = readFile(dir.file("tarvolk.webp"));
    const auto theirBytes = readFile(dir.file("img2webp.webp"));
    ASSERT_TRUE(ourBytes && theirBytes) << context;
    if (c.quality == nullptr) {
      EXPECT_LE(ourBytes->size(), theirBytes->size()) << context;
    } else {
      EXPECT_TRUE(*ourBytes == *theirBytes)
          << context << ": " << ourBytes->size() << " bytes against " << theirBytes->size();
    }
  }
}

// The videos: codec, profile, 4:2:0, every frame, the rate of --delay or --fps and the
// duration it gives, an odd size padded to even, the MP4's index first, and the name of -o.
TEST(EncodedProgram, VideosHoldEveryFrameAtTheRunsRate) {
  const std::string ffprobe = toolPath(TARVOLK_FFPROBE);
  if (ffprobe.empty()) GTEST_SKIP() << "ffprobe is missing";
  struct Case {
    std::vector<std::string> args;
    const char* file;
    const char* codec;
    const char* profile;
    const char* rate;
    double seconds;
    int side;
  };
  const Case kCases[] = {
      {{"--format", "mp4"}, "tarvolk.mp4", "h264", "High", "10/1", 2.4, 480},
      {{"--format", "mp4", "--delay", "4", "--size", "101", "-o", "odd.mp4"},
       "odd.mp4",
       "h264",
       "High",
       "25/1",
       0.96,
       102},
      {{"--format", "webm"}, "tarvolk.webm", "vp9", "Profile 0", "10/1", 2.4, 480},
      {{"--format", "webm", "--fps", "12.5", "--size", "240"},
       "tarvolk.webm",
       "vp9",
       "Profile 0",
       "25/2",
       1.92,
       240},
  };
  for (const Case& c : kCases) {
    const std::string context = test_support::joinedArgs(c.args);
    TempDir dir;
    const ProgramResult result = runWithoutInput(dir, walkingWith(c.args));
    ASSERT_TRUE(result.exited) << context;
    ASSERT_EQ(result.exitCode, 0) << context << ": " << result.err;
    EXPECT_EQ(result.out, kBanner + "  file:  " + c.file + "\n") << context;
    EXPECT_EQ(result.err, "") << context;
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{c.file}) << context;
    std::string error;
    auto probe = test_support::probeVideo(ffprobe, dir.file(c.file), error);
    ASSERT_EQ(error, "") << context;
    EXPECT_EQ(probe["codec_name"], c.codec) << context;
    EXPECT_EQ(probe["profile"], c.profile) << context;
    EXPECT_EQ(probe["pix_fmt"], "yuv420p") << context;
    EXPECT_EQ(probe["width"], std::to_string(c.side)) << context;
    EXPECT_EQ(probe["height"], std::to_string(c.side)) << context;
    EXPECT_EQ(probe["nb_read_frames"], "24") << context;
    EXPECT_EQ(probe["r_frame_rate"], c.rate) << context;
    EXPECT_NEAR(std::atof(probe["format.duration"].c_str()), c.seconds, 0.02) << context;
    if (std::string(c.codec) == "h264") {
      const auto boxes = test_support::mp4TopLevelBoxes(*readFile(dir.file(c.file)), error);
      EXPECT_EQ(error, "") << context;
      std::vector<std::string> order;
      for (const auto& b : boxes) {
        if (b == "moov" || b == "mdat") order.push_back(b);
      }
      EXPECT_EQ(order, (std::vector<std::string>{"moov", "mdat"})) << context;
    }
  }
}

// -o NAME tells the encoded format by its extension; -o - (standard output, a regular file
// here) gets the same bytes as the file, and a FIFO, which cannot go back, gets the WebP
// whole, the WebM without a seek index and the MP4 fragmented (moof boxes after an empty
// moov), each still every frame as ffprobe reads them.
TEST(EncodedProgram, TheNameTellsTheFormatAndStreamsCarryIt) {
  const std::string ffprobe = toolPath(TARVOLK_FFPROBE);
  if (ffprobe.empty()) GTEST_SKIP() << "ffprobe is missing";
  const std::vector<std::string> kShort = {"--preset", "walking", "--pictures", "6", "--pins",
                                           "8",        "--size",  "96",         "-q"};
  struct Case {
    const char* format;
    const char* codec;  // nullptr: not a video
  };
  const Case kCases[] = {{"webp", nullptr}, {"mp4", "h264"}, {"webm", "vp9"}};
  for (const Case& c : kCases) {
    const std::string file = std::string("walk.") + c.format;
    TempDir dir;
    std::vector<std::string> named = kShort;
    named.insert(named.end(), {"-o", file});
    const ProgramResult byName = runWithoutInput(dir, named);
    ASSERT_EQ(byName.exitCode, 0) << file << ": " << byName.err;
    const std::string fileBytes = readFile(dir.file(file)).value_or("");
    ASSERT_FALSE(fileBytes.empty()) << file;

    std::vector<std::string> toStdout = kShort;
    toStdout.insert(toStdout.end(), {"--format", c.format, "-o", "-"});
    const ProgramResult out = runWithoutInput(dir, toStdout);
    ASSERT_EQ(out.exitCode, 0) << c.format << " -o -: " << out.err;
    EXPECT_EQ(out.err, "") << c.format;
    EXPECT_TRUE(out.out == fileBytes) << c.format << ": standard output differs from the file";

    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    auto received = readFifo(dir.file("fifo"));
    std::vector<std::string> toFifo = kShort;
    toFifo.insert(toFifo.end(), {"--format", c.format, "-o", "fifo"});
    const ProgramResult fifo = runWithoutInput(dir, toFifo);
    ASSERT_EQ(fifo.exitCode, 0) << c.format << " -o fifo: " << fifo.err;
    const std::string streamed = received.get();
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"fifo", file}))
        << c.format << ": nothing beside the file and the FIFO";
    if (c.codec == nullptr) {
      EXPECT_TRUE(streamed == fileBytes) << c.format << ": the FIFO's bytes differ from the file's";
      continue;
    }
    const std::string copy = dir.file(std::string("streamed.") + c.format);
    test_support::writeFile(copy, streamed);
    for (const std::string& path : {dir.file(file), copy}) {
      std::string error;
      auto probe = test_support::probeVideo(ffprobe, path, error);
      ASSERT_EQ(error, "") << path;
      EXPECT_EQ(probe["codec_name"], c.codec) << path;
      EXPECT_EQ(probe["nb_read_frames"], "6") << path;
      EXPECT_EQ(probe["width"], "96") << path;
    }
    if (std::string(c.format) != "mp4") continue;
    std::string error;
    const auto fileBoxes = test_support::mp4TopLevelBoxes(fileBytes, error);
    ASSERT_EQ(error, "");
    const auto streamBoxes = test_support::mp4TopLevelBoxes(streamed, error);
    ASSERT_EQ(error, "");
    const auto has = [](const std::vector<std::string>& boxes, const char* type) {
      return std::find(boxes.begin(), boxes.end(), type) != boxes.end();
    };
    EXPECT_FALSE(has(fileBoxes, "moof")) << "the file has its index in front, unfragmented";
    EXPECT_TRUE(has(streamBoxes, "moof")) << "the FIFO's MP4 is fragmented";
    ASSERT_FALSE(streamBoxes.empty());
    EXPECT_TRUE(std::find(streamBoxes.begin(), streamBoxes.end(), "moov") <
                std::find(streamBoxes.begin(), streamBoxes.end(), "moof"))
        << "the fragmented MP4 starts with its index";
  }
}

// The walking GIF, decoded by ffmpeg's own GIF decoder, against the PNG pictures of the same
// run: 24 pictures, each nearest its own frame's PNG (four greys of cairo's fast
// anti-aliasing against the PNG's fine one differ only along the lines), each shown for
// the delay (ImageMagick's identify): merging equal frames leaves a run of distinct frames
// as it was.
TEST(EncodedProgram, WalkingGifShowsThePicturesInTurn) {
  const std::string ffmpeg = toolPath(TARVOLK_FFMPEG);
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is missing";
  TempDir pictures;
  TempDir animation;
  ASSERT_EQ(runWithoutInput(pictures, walkingWith({"--format", "png"})).exitCode, 0);
  ASSERT_EQ(runWithoutInput(animation, walkingWith({"--format", "gif"})).exitCode, 0);
  const auto run =
      test_support::runTool({ffmpeg, "-v", "error", "-i", "tarvolk.gif", "-fps_mode", "passthrough",
                             "-f", "rawvideo", "-pix_fmt", "gray", "frames.grey"},
                            animation.path(), 120);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const auto grey = readFile(animation.file("frames.grey"));
  ASSERT_TRUE(grey);
  constexpr std::size_t kPixels = 480 * 480;
  ASSERT_EQ(grey->size(), 24 * kPixels);
  std::vector<test_support::GreyImage> pngs;
  for (int k = 1; k <= 24; ++k) {
    const std::string name = std::string("TEST") + (k < 10 ? "0" : "") + std::to_string(k) + ".PNG";
    std::string error;
    pngs.push_back(test_support::readPng(pictures.file(name), error));
    ASSERT_EQ(error, "") << name;
    ASSERT_EQ(pngs.back().pixels.size(), kPixels) << name;
  }
  for (std::size_t k = 0; k < 24; ++k) {
    std::vector<double> errors;
    for (const auto& png : pngs) {
      double sum = 0;
      for (std::size_t i = 0; i < kPixels; ++i) {
        sum += std::abs(int{static_cast<unsigned char>((*grey)[k * kPixels + i])} -
                        int{png.pixels[i]});
      }
      errors.push_back(sum / kPixels);
    }
    const auto nearest = std::min_element(errors.begin(), errors.end()) - errors.begin();
    EXPECT_EQ(nearest, static_cast<std::ptrdiff_t>(k)) << "GIF picture " << k + 1;
    EXPECT_LT(errors[k], 2.0) << "GIF picture " << k + 1 << ": mean difference from its PNG";
  }
  const std::string identify = TARVOLK_IDENTIFY;
  if (!test_support::isExecutableFile(identify)) return;
  const auto seen =
      test_support::runTool({identify, "-format", "%T ", "tarvolk.gif"}, animation.path(), 60);
  std::string expected;
  for (int k = 0; k < 24; ++k) expected += "10 ";
  EXPECT_EQ(seen.out, expected) << seen.err;
}

// The built-in run's 48 frames are one picture: the GIF holds one image shown for all of
// their time, in at most 0.7 of the 3,236 bytes of 48 images; the WebP is one still image.
TEST(EncodedProgram, TheStillRunIsOnePicture) {
  const std::vector<std::string> still = {"--pictures", "48", "--pins", "16"};
  TempDir dir;
  std::vector<std::string> gif = still;
  gif.insert(gif.end(), {"--format", "gif"});
  ASSERT_EQ(runWithoutInput(dir, gif).exitCode, 0);
  const auto bytes = readFile(dir.file("tarvolk.gif"));
  ASSERT_TRUE(bytes);
  EXPECT_LE(bytes->size(), 3236u * 7 / 10);
  const test_support::DecodedGif decoded = test_support::decodeGif(dir.file("tarvolk.gif"));
  ASSERT_EQ(decoded.error, "");
  ASSERT_EQ(decoded.images.size(), 1u);
  EXPECT_EQ(decoded.images[0].delay, 480);
  const std::string identify = TARVOLK_IDENTIFY;
  if (test_support::isExecutableFile(identify)) {
    const auto seen =
        test_support::runTool({identify, "-format", "%T %W %H\\n", "tarvolk.gif"}, dir.path(), 60);
    EXPECT_EQ(seen.out, "480 480 480\n") << seen.err;
  }

  const std::string webpmux = toolPath(TARVOLK_WEBPMUX);
  if (webpmux.empty()) return;
  std::vector<std::string> webp = still;
  webp.insert(webp.end(), {"--format", "webp"});
  ASSERT_EQ(runWithoutInput(dir, webp).exitCode, 0);
  const auto info = test_support::runTool({webpmux, "-info", "tarvolk.webp"}, dir.path(), 60);
  EXPECT_EQ(info.out, "Canvas size: 480 x 480\nNo features present.\n") << info.err;
}

// A long run's memory: the pictures of the frames in flight, the encoders' working room
// and, for the WebP, the encoded frames (WebPAnimEncoder assembles the file at the end).
// Each format's 1,000-frame walking run at 480 pixels stays below kBoundKilobytes.
TEST(EncodedProgram, ThousandFrameRunsStayWithinTheirMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine say nothing of the program's";
#endif
  constexpr long kBoundKilobytes = 256 * 1024;
  for (const char* format : {"gif", "webp", "mp4", "webm"}) {
    TempDir dir;
    const ProgramResult result = runWithoutInput(
        dir, {"--preset", "walking", "--pictures", "1000", "--pins", "16", "--format", format});
    ASSERT_TRUE(result.exited) << format;
    ASSERT_EQ(result.exitCode, 0) << format << ": " << result.err;
    EXPECT_GT(result.peakKilobytes, 0) << format;
    EXPECT_LT(result.peakKilobytes, kBoundKilobytes) << format;
    std::cout << format << ": 1000 frames, peak " << result.peakKilobytes << " KiB\n";
  }
}

// At 2,048 pixels the videos' codecs hold a bounded number of frames (libx264's look-ahead
// and frame threads, libvpx's none looked ahead) and the sink few of its own: a run stays
// under 400 MiB, where each took 0.7 to 1 GB before. At 4,096 pixels the WebM stays under
// 1.2 GiB: libvpx clears a token buffer of some 800 MB for the worst frame there, whose
// pages of zeros the encoder gives back (1,305 MiB before).
TEST(EncodedProgram, LargeVideosStayWithinTheirMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine say nothing of the program's";
#endif
  struct Case {
    const char* format;
    const char* size;
    const char* frames;
    long boundKilobytes;
  };
  const Case kCases[] = {
      {"mp4", "2048", "30", 400 * 1024},
      {"webm", "2048", "30", 400 * 1024},
      {"webm", "4096", "10", 1024 * 1024 * 12 / 10},  // 1.2 GiB
  };
  for (const Case& c : kCases) {
    const std::string context = std::string(c.format) + " at " + c.size + " px";
    TempDir dir;
    const ProgramResult result =
        runWithoutInput(dir, {"--preset", "walking", "--pictures", c.frames, "--pins", "16",
                              "--size", c.size, "--format", c.format});
    ASSERT_TRUE(result.exited) << context;
    ASSERT_EQ(result.exitCode, 0) << context << ": " << result.err;
    EXPECT_GT(result.peakKilobytes, 0) << context;
    EXPECT_LT(result.peakKilobytes, c.boundKilobytes) << context;
    std::cout << context << ", " << c.frames << " frames: peak " << result.peakKilobytes
              << " KiB\n";
  }
}

// The mean PSNR of the video's luma against the PNG pictures, as ffmpeg's psnr filter
// gives it, or a negative number with error set.
double meanPsnr(const std::string& ffmpeg, const TempDir& dir, const std::string& video,
                std::string& error) {
  const auto run = test_support::runTool(
      {ffmpeg, "-v", "info", "-i", video, "-framerate", "10", "-i", "walk-%03d.png", "-lavfi",
       "[0:v]format=gray[a];[1:v]format=gray[b];[a][b]psnr", "-f", "null", "-"},
      dir.path(), 120);
  const auto at = run.err.find("average:");
  if (run.exitStatus != 0 || at == std::string::npos) {
    error = "ffmpeg's psnr: " + run.err.substr(run.err.size() > 400 ? run.err.size() - 400 : 0);
    return -1;
  }
  return std::strtod(run.err.c_str() + at + std::strlen("average:"), nullptr);
}

// The default WebM (crf 40) is no larger than FFmpeg's own libvpx-vp9 at crf 40 of the
// same PNG pictures (its defaults otherwise, 4:2:0), and no worse against them.
TEST(EncodedProgram, TheWebmIsAsGoodAsFfmpegsForItsSize) {
  const std::string ffmpeg = toolPath(TARVOLK_FFMPEG);
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is missing";
  TempDir dir;
  ASSERT_EQ(runWithoutInput(dir, walkingWith({"--format", "png", "-o", "walk-%03d.png"})).exitCode,
            0);
  ASSERT_EQ(runWithoutInput(dir, walkingWith({"--format", "webm", "-o", "ours.webm"})).exitCode, 0);
  const auto made = test_support::runTool(
      {ffmpeg, "-v", "error", "-y", "-framerate", "10", "-i", "walk-%03d.png", "-c:v", "libvpx-vp9",
       "-pix_fmt", "yuv420p", "-crf", "40", "-b:v", "0", "theirs.webm"},
      dir.path(), 300);
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  const auto ours = readFile(dir.file("ours.webm"));
  const auto theirs = readFile(dir.file("theirs.webm"));
  ASSERT_TRUE(ours && theirs);
  EXPECT_LE(ours->size(), theirs->size());
  std::string error;
  const double ourPsnr = meanPsnr(ffmpeg, dir, "ours.webm", error);
  ASSERT_EQ(error, "");
  const double theirPsnr = meanPsnr(ffmpeg, dir, "theirs.webm", error);
  ASSERT_EQ(error, "");
  EXPECT_GE(ourPsnr, theirPsnr) << "ours " << ours->size() << " bytes, theirs " << theirs->size();
}

// Over a transparent background the WebM keeps the alpha (libvpx's decoder reads it back:
// the corners, outside the chip, are transparent), and the MP4 lays it over its matte.
TEST(EncodedProgram, ATransparentBackgroundIsAlphaInAWebmAndTheMatteInAnMp4) {
  const std::string ffmpeg = toolPath(TARVOLK_FFMPEG);
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is missing";
  struct Case {
    const char* format;
    std::vector<std::string> look;
    int alpha;  // at the corners, as decoded
    int grey;   // of an opaque corner
  };
  const Case kCases[] = {
      {"webm", {"--background", "none"}, 0, 0},
      {"webm", {"--background", "#404040"}, 255, 64},
      {"mp4", {"--background", "none"}, 255, 255},
      {"mp4", {"--background", "none", "--matte", "#202020"}, 255, 32},
  };
  for (const Case& c : kCases) {
    std::string context = c.format;
    for (const std::string& word : c.look) context += " " + word;
    TempDir dir;
    std::vector<std::string> args = {"--format", c.format, "--size",  "64",
                                     "--border", "none",   "--color", "red"};
    args.insert(args.end(), c.look.begin(), c.look.end());
    const std::string file = std::string("tarvolk.") + c.format;
    ASSERT_EQ(runWithoutInput(dir, walkingWith(args)).exitCode, 0) << context;
    std::string error;
    const auto rgba =
        test_support::decodedPictures(ffmpeg, dir.file(file), "rgba", error,
                                      std::string(c.format) == "webm" ? "libvpx-vp9" : nullptr);
    ASSERT_EQ(error, "") << context;
    ASSERT_EQ(rgba.size(), 24u * 64 * 64 * 4) << context;
    for (const std::size_t pixel :
         {std::size_t{0}, std::size_t{63}, std::size_t{63 * 64}, std::size_t{64 * 64 - 1}}) {
      const std::size_t at = pixel * 4;
      EXPECT_NEAR(rgba[at + 3], c.alpha, 8) << context << ", pixel " << pixel;
      if (c.alpha == 255) {
        EXPECT_NEAR(rgba[at + 1], c.grey, 8) << context << ", pixel " << pixel;
      }
    }
  }
}

// The page, written into dir, opened by headless Chromium with `video` (a file in dir) after
// its '#', autoplay allowed, given virtualMs of virtual time, and its DOM as it then stands
// in the result's output.
test_support::ToolResult playedPage(const std::string& chromium, const TempDir& dir,
                                    const char* page, const std::string& video, int virtualMs) {
  test_support::writeFile(dir.file("page.html"), page);
  return test_support::runTool(
      {chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
       "--no-first-run", "--allow-file-access-from-files",
       "--autoplay-policy=no-user-gesture-required", "--user-data-dir=" + dir.file("profile"),
       "--virtual-time-budget=" + std::to_string(virtualMs), "--dump-dom",
       "file://" + dir.file("page.html") + "#" + video},
      dir.path(), 120);
}

// A page that plays the WebM named after its '#', draws the first frame the player
// presents into a canvas, and records in the body's data-log the alpha of its top-left
// pixel: "alpha <a>". Chromium's virtual clock runs ahead of its decoder and the page is
// dumped once nothing is pending, so the page steps the clock 10 ms at a time with real
// work between the steps until it has said what it saw (as the player page below does).
constexpr const char* kAlphaPage =
    R"(<!DOCTYPE html><html><body><video id="v" muted autoplay></video><canvas id="c"></canvas>
<script>
const v = document.getElementById('v');
let said = false;
const say = (what) => { said = true; document.body.setAttribute('data-log', what); };
function pace() {
  if (said) return;
  let x = 0;
  for (let i = 0; i < 2000000; ++i) x += i;
  setTimeout(pace, 10);
}
v.requestVideoFrameCallback(() => {
  v.pause();
  const c = document.getElementById('c');
  c.width = v.videoWidth;
  c.height = v.videoHeight;
  const g = c.getContext('2d');
  g.clearRect(0, 0, c.width, c.height);
  g.drawImage(v, 0, 0);
  say('alpha ' + g.getImageData(1, 1, 1, 1).data[3]);
});
v.addEventListener('error', () => say('error ' + (v.error ? v.error.code : '')));
v.src = location.hash.slice(1);
pace();
</script></body></html>
)";

// Chromium shows the WebM of a transparent background with its alpha: drawn into a canvas,
// a corner outside the chip is transparent; over an opaque background it is opaque.
TEST(EncodedProgram, ChromiumShowsTheWebmsAlpha) {
  const std::string chromium = TARVOLK_CHROMIUM;
  if (!test_support::isExecutableFile(chromium)) GTEST_SKIP() << "Chromium is not installed";
  struct Case {
    const char* background;
    const char* log;
  };
  const Case kCases[] = {
      {"none", "data-log=\"alpha 0\""},
      {"white", "data-log=\"alpha 255\""},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    ASSERT_EQ(runWithoutInput(dir, walkingWith({"--format", "webm", "--size", "120", "--border",
                                                "none", "--background", c.background}))
                  .exitCode,
              0)
        << c.background;
    const auto run = playedPage(chromium, dir, kAlphaPage, "tarvolk.webm", 30000);
    if (!run.started || run.timedOut || run.exitStatus != 0) {
      GTEST_SKIP() << "Chromium cannot run here (exit " << run.exitStatus
                   << "): " << run.err.substr(run.err.size() > 400 ? run.err.size() - 400 : 0);
    }
    EXPECT_NE(run.out.find(c.log), std::string::npos)
        << "background " << c.background << ": " << run.out.substr(0, 2000);
  }
}

// A page that plays the video named after its '#' and records, in the body's data-log, the
// events up to the end: "ended <time> of <duration> <width>x<height>", or the error.
// Chromium's virtual clock runs ahead of its decoder; the page steps it 10 ms at a time
// with real work between the steps until the video has ended.
constexpr const char* kPlayerPage =
    R"(<!DOCTYPE html><html><body><video id="v" muted autoplay></video>
<script>
const v = document.getElementById('v');
const log = [];
const say = (what) => { log.push(what); document.body.setAttribute('data-log', log.join(';')); };
let ended = false;
function pace() {
  if (ended) return;
  let x = 0;
  for (let i = 0; i < 2000000; ++i) x += i;
  setTimeout(pace, 10);
}
v.addEventListener('ended', () => {
  ended = true;
  say('ended ' + v.currentTime.toFixed(2) + ' of ' + v.duration.toFixed(2) + ' ' + v.videoWidth + 'x' + v.videoHeight);
});
v.addEventListener('error', () => { ended = true; say('error ' + (v.error ? v.error.code : '')); });
v.src = location.hash.slice(1);
pace();
</script></body></html>
)";

// Headless Chromium plays the WebM and the MP4 of a walking run to their end, at their
// size and duration.
TEST(EncodedProgram, ChromiumPlaysTheVideosToTheirEnd) {
  const std::string chromium = TARVOLK_CHROMIUM;
  if (!test_support::isExecutableFile(chromium)) GTEST_SKIP() << "Chromium is not installed";
  for (const char* format : {"webm", "mp4"}) {
    TempDir dir;
    const std::string file = std::string("tarvolk.") + format;
    ASSERT_EQ(runWithoutInput(dir, walkingWith({"--format", format, "--size", "120"})).exitCode, 0)
        << format;
    const auto run = playedPage(chromium, dir, kPlayerPage, file, 60000);
    if (!run.started || run.timedOut || run.exitStatus != 0) {
      GTEST_SKIP() << "Chromium cannot run here (exit " << run.exitStatus
                   << "): " << run.err.substr(run.err.size() > 400 ? run.err.size() - 400 : 0);
    }
    EXPECT_NE(run.out.find("data-log=\"ended 2.40 of 2.40 120x120\""), std::string::npos)
        << format << ": " << run.out.substr(0, 2000);
  }
}

// The encoders are a module the program loads for their formats only: a copy of the
// program without it beside it writes a GIF as ever, and refuses a WebP with one line,
// leaving nothing.
TEST(EncodedProgram, TheEncoderModuleIsLoadedOnlyForItsFormats) {
  if (test_support::isExecutableFile(std::string(TARVOLK_MODULE_DIR) + "/tarvolk-encoders.so")) {
    GTEST_SKIP() << "an installed encoder module would be found";
  }
  TempDir dir;
  const std::string alone = dir.file("tarvolk");
  std::filesystem::copy_file(TARVOLK_EXE, alone);
  const std::vector<std::string> run = {alone, "--pictures", "2", "--pins", "16", "--format"};
  std::vector<std::string> gif = run;
  gif.push_back("gif");
  const auto made = test_support::runTool(gif, dir.path(), 60);
  EXPECT_EQ(made.exitStatus, 0) << made.err;
  EXPECT_EQ(made.out, kBanner + "  file:  tarvolk.gif\n");
  std::vector<std::string> webp = run;
  webp.push_back("webp");
  const auto refused = test_support::runTool(webp, dir.path(), 60);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.out, kBanner);
  EXPECT_EQ(refused.err,
            "tarvolk: cannot encode tarvolk.webp: the encoders cannot be loaded: the encoder "
            "module tarvolk-encoders.so is neither beside the program nor in " TARVOLK_MODULE_DIR
            "\n");
  EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"tarvolk", "tarvolk.gif"}));
}

}  // namespace
}  // namespace tarvolk
