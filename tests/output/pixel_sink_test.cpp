#include "output/pixel_sink.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "output/colour.hpp"
#include "output/image_settings.hpp"
#include "output/pixel_frames.hpp"
#include "output/raster.hpp"
#include "support/image_sink_runs.hpp"
#include "support/media_files.hpp"
#include "support/run_program.hpp"
#include "support/sink_runs.hpp"
#include "support/tool_run.hpp"

namespace tarvolk {
namespace {

// The files the encoded animations are written to (the names a run without -o gives).
constexpr const char* kDefaultWebpName = "tarvolk.webp";
constexpr const char* kDefaultMp4Name = "tarvolk.mp4";
constexpr const char* kDefaultWebmName = "tarvolk.webm";

using test_support::drawModelFrame;
using test_support::newDrawing;
using test_support::runSink;
using test_support::SinkMaker;
using test_support::SinkRun;
using test_support::toolPath;
using test_support::walkingModel;

constexpr int kPins = 16;

// One of the encoded formats: its file and how the sink is made.
struct Format {
  const char* name;
  const char* file;
  SinkMaker (*maker)(const ImageSettings& settings);
};

SinkMaker webpMaker(const ImageSettings& settings) {
  return [settings](double pictureSize, const FileCalls& calls) -> std::unique_ptr<FrameSink> {
    return std::make_unique<WebpSink>(kDefaultWebpName, settings, pictureSize, kLosslessWebp,
                                      calls);
  };
}

SinkMaker videoMaker(VideoFormat format, const char* name, const ImageSettings& settings) {
  return [=](double pictureSize, const FileCalls& calls) -> std::unique_ptr<FrameSink> {
    return std::make_unique<VideoSink>(name, settings, pictureSize, format,
                                       FrameRate{100, settings.delay}, kDefaultVideoQuality, calls);
  };
}

const Format kFormats[] = {
    {"webp", kDefaultWebpName, webpMaker},
    {"mp4", kDefaultMp4Name,
     [](const ImageSettings& s) { return videoMaker(VideoFormat::mp4, kDefaultMp4Name, s); }},
    {"webm", kDefaultWebmName,
     [](const ImageSettings& s) { return videoMaker(VideoFormat::webm, kDefaultWebmName, s); }},
};

void PrintTo(const Format& f, std::ostream* os) {
  *os << f.name;
}

class EncodedSinkTest : public ::testing::TestWithParam<Format>, public test_support::SinkFolder {
 protected:
  static ImageSettings smallSettings() {
    ImageSettings s;
    s.size = 120;
    return s;
  }
  std::unique_ptr<FrameSink> make(const ImageSettings& settings, double pictureSize) const {
    return GetParam().maker(settings)(pictureSize, posixFileCalls());
  }
};

// The walking run, on one worker and on four: one file under the format's name, announced
// once, holding every frame at the run's delay.
TEST_P(EncodedSinkTest, WalkingRunIsOneFileOfEveryFrame) {
  const std::string ffprobe = toolPath(TARVOLK_FFPROBE);
  const std::string webpmux = toolPath(TARVOLK_WEBPMUX);
  if (ffprobe.empty() || webpmux.empty()) GTEST_SKIP() << "ffprobe or webpmux is missing";
  constexpr int kFrames = 6;
  for (const int jobs : {1, 4}) {
    const auto m = walkingModel(kFrames, kPins);
    ImageSettings settings = smallSettings();
    settings.delay = 4;
    const auto sink = make(settings, m->pictureSize);
    const SinkRun run = runSink(*m, *sink, jobs);
    ASSERT_TRUE(run.ok) << jobs << " jobs: " << run.err;
    EXPECT_EQ(run.out, std::string("  file:  ") + GetParam().file + "\n") << jobs << " jobs";
    EXPECT_EQ(files(), std::vector<std::string>{GetParam().file}) << jobs << " jobs";
    if (std::strcmp(GetParam().name, "webp") == 0) {
      const auto info = test_support::webpInfo(webpmux, dir.file(GetParam().file));
      ASSERT_EQ(info.error, "") << jobs << " jobs";
      ASSERT_EQ(info.frames.size(), static_cast<std::size_t>(kFrames)) << jobs << " jobs";
      for (const auto& f : info.frames) EXPECT_EQ(f.duration, 40) << jobs << " jobs";
    } else {
      std::string error;
      auto probe = test_support::probeVideo(ffprobe, dir.file(GetParam().file), error);
      ASSERT_EQ(error, "") << jobs << " jobs";
      EXPECT_EQ(probe["nb_read_frames"], std::to_string(kFrames)) << jobs << " jobs";
      EXPECT_EQ(probe["r_frame_rate"], "25/1") << jobs << " jobs";
      EXPECT_EQ(probe["width"], "120") << jobs << " jobs";
    }
    ::unlink(GetParam().file);
  }
}

// A sink given up before finish (the run stopped elsewhere) leaves nothing behind.
TEST_P(EncodedSinkTest, SinkDroppedBeforeFinishLeavesNothing) {
  const auto m = walkingModel(4, kPins);
  auto frame = newDrawing();
  {
    const auto sink = make(smallSettings(), m->pictureSize);
    for (int k = 1; k <= 3; ++k) {
      drawModelFrame(*m, k, *frame);
      ASSERT_FALSE(sink->put(k, *frame).failed()) << "frame " << k;
    }
  }
  EXPECT_TRUE(files().empty());
}

// Every way the file can fail, provoked for real: one error line, no "file:" line, and the
// name keeps what it held before, with no temporary file beside it.
TEST_P(EncodedSinkTest, FailureLeavesOneErrorAndTheEarlierFile) {
  test_support::expectFaultsKeepTheEarlierFile(GetParam().file, 8, kPins,
                                               GetParam().maker(ImageSettings{}),
                                               test_support::singleFileFaults());
}

TEST_P(EncodedSinkTest, FolderInTheWayFailsTheRename) {
  test_support::expectAFolderInTheWayStays(GetParam().file, 3, kPins,
                                           GetParam().maker(smallSettings()));
}

TEST_P(EncodedSinkTest, NoFramesNoFile) {
  test_support::expectNoFileWithoutFrames(kPins, GetParam().maker(smallSettings()));
}

INSTANTIATE_TEST_SUITE_P(Formats, EncodedSinkTest, ::testing::ValuesIn(kFormats),
                         [](const auto& param) { return std::string(param.param.name); });

// The lossless WebP of a walking run holds the very pixels the PNG pictures show: each
// frame, decoded by dwebp and composed by the container's rules, equals the frame drawn by
// the same raster.
TEST(WebpSinkPixels, FramesAreThePicturesPixels) {
  const std::string webpmux = toolPath(TARVOLK_WEBPMUX);
  const std::string dwebp = toolPath(TARVOLK_DWEBP);
  if (webpmux.empty() || dwebp.empty()) GTEST_SKIP() << "webpmux or dwebp is missing";
  test_support::TempDir dir;
  constexpr int kFrames = 5;
  const auto m = walkingModel(kFrames, kPins);
  ImageSettings settings;
  settings.size = 160;
  {
    WebpSink sink(dir.file("walk.webp"), settings, m->pictureSize);
    ASSERT_TRUE(runSink(*m, sink, 2).ok);
  }
  std::string error;
  const auto shown = test_support::shownWebpFrames(webpmux, dwebp, dir.file("walk.webp"), error);
  ASSERT_EQ(error, "");
  const std::size_t frameBytes = 4u * 160 * 160;
  ASSERT_EQ(shown.size(), frameBytes * kFrames);
  const auto model = walkingModel(kFrames, kPins);
  Raster raster(settings, model->pictureSize);
  ASSERT_TRUE(raster.isReady());
  auto frame = newDrawing();
  std::vector<std::uint8_t> row(160);
  for (int k = 1; k <= kFrames; ++k) {
    drawModelFrame(*model, k, *frame);
    raster.draw(*frame);
    int wrong = 0;
    for (int r = 0; r < 160; ++r) {
      raster.readGreyRow(r, row.data());
      for (int c = 0; c < 160; ++c) {
        const std::uint8_t* p =
            &shown[static_cast<std::size_t>(k - 1) * frameBytes + 4u * (r * 160u + c)];
        if (p[0] != row[c] || p[1] != row[c] || p[2] != row[c] || p[3] != 255) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "frame " << k << ": pixels that differ from the picture";
  }
}

// Each renderer holds a whole image of 4 bytes a pixel, so an encoded sink allows as many
// renderers as 96 MiB of them; the frames it holds are its pixels, 1 byte a pixel in black
// on white and 4 in colours, within 64 MiB (but two). A video's sink, whose codec holds
// frames of its own, allows 16 MiB of renderers and 8 MiB of frames.
TEST(EncodedSinkMemory, RenderersAndHeldFramesFitTheirBudgets) {
  struct Budget {
    int renderers;
    int held;
  };
  const struct {
    int size;
    bool colours;
    Budget
        webp;  // floor(96 MiB / (4 * size * size)), at least 1; floor(64 MiB / frame), at least 2
    Budget
        video;  // floor(16 MiB / (4 * size * size)), at least 1; floor(8 MiB / frame), at least 2
  } cases[] = {
      {480, false, {109, 291}, {18, 36}}, {480, true, {109, 72}, {18, 9}},
      {2048, false, {6, 16}, {1, 2}},     {2048, true, {6, 4}, {1, 2}},
      {4096, false, {1, 4}, {1, 2}},      {4096, true, {1, 2}, {1, 2}},
  };
  for (const auto& c : cases) {
    ImageSettings settings;
    settings.size = c.size;
    if (c.colours) settings.colours.line = Colour{0, 0, 128};
    const std::string context =
        "size " + std::to_string(c.size) + (c.colours ? ", in colours" : ", black on white");
    const WebpSink webp("x.webp", settings, 12.5);
    EXPECT_EQ(webp.maxRenderers(), c.webp.renderers) << context << ", webp";
    EXPECT_EQ(webp.maxFramesHeld(), c.webp.held) << context << ", webp";
    for (const VideoFormat format : {VideoFormat::mp4, VideoFormat::webm}) {
      const VideoSink video("x.video", settings, 12.5, format, FrameRate{10, 1});
      EXPECT_EQ(video.maxRenderers(), c.video.renderers) << context << ", video";
      EXPECT_EQ(video.maxFramesHeld(), c.video.held) << context << ", video";
    }
  }
}

// Only a WebM over a transparent background asks its encoder for alpha; an MP4 lays the
// background over the matte, and an opaque background has no alpha to keep.
TEST(VideoSinkPixels, OnlyATransparentWebmAsksForAlpha) {
  const struct {
    VideoFormat format;
    bool transparent;
    bool alpha;
  } cases[] = {
      {VideoFormat::webm, true, true},
      {VideoFormat::webm, false, false},
      {VideoFormat::mp4, true, false},
      {VideoFormat::mp4, false, false},
  };
  for (const auto& c : cases) {
    ImageSettings settings;
    settings.size = 64;
    settings.colours.line = Colour{0, 0, 128};
    if (c.transparent) settings.colours.background = std::nullopt;
    const VideoSink sink("x.video", settings, 12.5, c.format, FrameRate{10, 1});
    EXPECT_EQ(sink.options().alpha, c.alpha) << (c.format == VideoFormat::mp4 ? "mp4" : "webm")
                                             << (c.transparent ? ", transparent" : ", opaque");
  }
}

// Over a transparent background the lossless WebP keeps the raster's RGBA (not
// premultiplied): every visible pixel as the raster reads it, the transparent ones
// transparent.
TEST(WebpSinkPixels, ATransparentBackgroundKeepsItsAlpha) {
  const std::string webpmux = toolPath(TARVOLK_WEBPMUX);
  const std::string dwebp = toolPath(TARVOLK_DWEBP);
  if (webpmux.empty() || dwebp.empty()) GTEST_SKIP() << "webpmux or dwebp is missing";
  constexpr int kFrames = 3;
  constexpr int kSide = 96;
  test_support::TempDir dir;
  const auto m = walkingModel(kFrames, kPins);
  ImageSettings settings;
  settings.size = kSide;
  settings.colours.line = Colour{0, 0, 128};
  settings.colours.background = std::nullopt;
  {
    WebpSink sink(dir.file("clear.webp"), settings, m->pictureSize);
    ASSERT_TRUE(runSink(*m, sink, 2).ok);
  }
  std::string error;
  const auto shown = test_support::shownWebpFrames(webpmux, dwebp, dir.file("clear.webp"), error);
  ASSERT_EQ(error, "");
  const std::size_t frameBytes = 4u * kSide * kSide;
  ASSERT_EQ(shown.size(), frameBytes * kFrames);
  Raster raster(settings, m->pictureSize);
  ASSERT_TRUE(raster.isReady());
  auto frame = newDrawing();
  std::vector<std::uint8_t> row(4 * kSide);
  for (int k = 1; k <= kFrames; ++k) {
    drawModelFrame(*m, k, *frame);
    raster.draw(*frame);
    int wrong = 0;
    int transparent = 0;
    int partial = 0;
    for (int r = 0; r < kSide; ++r) {
      raster.readRgbaRow(r, row.data());
      for (int c = 0; c < kSide; ++c) {
        const std::uint8_t* want = &row[4u * c];
        const std::uint8_t* got = &shown[(k - 1) * frameBytes + 4u * (r * kSide + c)];
        if (want[3] == 0) ++transparent;
        if (want[3] > 0 && want[3] < 255) ++partial;
        const bool same = got[3] == want[3] && (want[3] == 0 || std::equal(want, want + 3, got));
        if (!same) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "frame " << k;
    EXPECT_GT(transparent, kSide * kSide / 2) << "frame " << k << ": the background is clear";
    EXPECT_GT(partial, 0) << "frame " << k << ": the lines' edges are translucent";
  }
}

// An MP4 has no alpha: over a transparent background each picture is laid over the matte
// (white, or --matte's colour), so where the raster is transparent ffmpeg decodes the matte.
// (A WebM keeps the alpha instead: OnlyATransparentWebmAsksForAlpha, and the program's
// tests read it back.)
TEST(VideoSinkPixels, ATransparentBackgroundIsLaidOverTheMatte) {
  const std::string ffmpeg = toolPath(TARVOLK_FFMPEG);
  if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is missing";
  constexpr int kFrames = 2;
  constexpr int kSide = 96;
  const auto m = walkingModel(kFrames, kPins);
  struct Case {
    VideoFormat format;
    const char* file;
    std::optional<Colour> matte;
    Colour expected;
  };
  const Case kCases[] = {
      {VideoFormat::mp4, "clear.mp4", std::nullopt, kWhite},
      {VideoFormat::mp4, "red.mp4", Colour{255, 0, 0}, Colour{255, 0, 0}},
  };
  for (const Case& c : kCases) {
    ImageSettings settings;
    settings.size = kSide;
    settings.colours.line = Colour{0, 0, 128};
    settings.colours.background = std::nullopt;
    settings.colours.matte = c.matte;
    test_support::TempDir dir;
    {
      VideoSink sink(dir.file(c.file), settings, m->pictureSize, c.format, FrameRate{10, 1});
      ASSERT_TRUE(runSink(*m, sink, 2).ok) << c.file;
    }
    std::string error;
    const auto pictures = test_support::decodedPictures(ffmpeg, dir.file(c.file), "rgb24", error);
    ASSERT_EQ(error, "") << c.file;
    ASSERT_EQ(pictures.size(), 3u * kSide * kSide * kFrames) << c.file;
    // The clear pixels of the first frame whose whole 5 x 5 neighbourhood is clear, away
    // from the lines' colour bleeding through 4:2:0.
    Raster raster(settings, m->pictureSize);
    auto frame = newDrawing();
    drawModelFrame(*m, 1, *frame);
    raster.draw(*frame);
    std::vector<std::uint8_t> alpha(kSide * kSide);
    std::vector<std::uint8_t> row(4 * kSide);
    for (int r = 0; r < kSide; ++r) {
      raster.readRgbaRow(r, row.data());
      for (int col = 0; col < kSide; ++col) alpha[r * kSide + col] = row[4 * col + 3];
    }
    long sums[3] = {0, 0, 0};
    long count = 0;
    for (int r = 2; r < kSide - 2; ++r) {
      for (int col = 2; col < kSide - 2; ++col) {
        bool clear = true;
        for (int dr = -2; dr <= 2 && clear; ++dr) {
          for (int dc = -2; dc <= 2 && clear; ++dc) clear = alpha[(r + dr) * kSide + col + dc] == 0;
        }
        if (!clear) continue;
        ++count;
        for (int i = 0; i < 3; ++i) sums[i] += pictures[3u * (r * kSide + col) + i];
      }
    }
    ASSERT_GT(count, kSide * kSide / 4) << c.file;
    const int expected[3] = {c.expected.r, c.expected.g, c.expected.b};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(static_cast<double>(sums[i]) / static_cast<double>(count), expected[i], 12.0)
          << c.file << ", channel " << i;
    }
  }
}

// The still run: every frame the same picture, stored once. A WebP of one image is a
// still picture (libwebp writes no animation for it), which shows the same for ever.
TEST(WebpSinkStill, EqualFramesAreOneImage) {
  const std::string webpmux = toolPath(TARVOLK_WEBPMUX);
  if (webpmux.empty()) GTEST_SKIP() << "webpmux is missing";
  test_support::TempDir dir;
  const auto m = test_support::flatModel(48, kPins);
  {
    WebpSink sink(dir.file("still.webp"), ImageSettings{}, m->pictureSize);
    ASSERT_TRUE(runSink(*m, sink, 4).ok);
  }
  const auto run = test_support::runTool({webpmux, "-info", "still.webp"}, dir.path(), 60);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "Canvas size: 480 x 480\nNo features present.\n");
}

// A failure of the encoding library reaches the run's error line with the library's
// reason, and nothing is left: a still longer than a WebP timeline holds.
TEST(WebpSinkFailure, LibraryReasonIsTheErrorLine) {
  test_support::TempDir dir;
  test_support::ScopedChdir inDir(dir.path());
  const int frames = static_cast<int>(kMaxWebpMilliseconds / 655350) + 1;
  const auto m = test_support::flatModel(frames, kPins);
  ImageSettings settings;
  settings.size = 32;
  settings.delay = 65535;
  SinkRun run;
  {
    WebpSink sink(kDefaultWebpName, settings, m->pictureSize);
    run = runSink(*m, sink, 2);
  }
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "tarvolk: cannot encode tarvolk.webp: libwebp: the animation would last longer than "
            "a WebP timeline holds: 2147483647 ms\n");
  EXPECT_TRUE(test_support::listDirectory(dir.path()).empty());
}

}  // namespace
}  // namespace tarvolk
