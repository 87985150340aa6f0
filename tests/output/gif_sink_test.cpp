#include "output/gif_sink.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "output/image_settings.hpp"
#include "support/colour_fixture.hpp"
#include "support/file_faults.hpp"
#include "support/image_checks.hpp"
#include "support/image_files.hpp"
#include "support/image_sink_runs.hpp"
#include "support/run_program.hpp"
#include "support/sink_runs.hpp"
#include "support/tool_run.hpp"

namespace tarvolk {

namespace {

// The file the animations are written to (the name a run without -o gives).
constexpr const char* kDefaultGifName = "tarvolk.gif";

using test_support::compareInk;
using test_support::DecodedGif;
using test_support::decodeGif;
using test_support::describe;
using test_support::drawingSegments;
using test_support::drawModelFrame;
using test_support::InkReport;
using test_support::listDirectory;
using test_support::newDrawing;
using test_support::readFile;
using test_support::runSink;
using test_support::ScopedChdir;
using test_support::Segment;
using test_support::SinkMaker;
using test_support::SinkRun;
using test_support::TempDir;
using test_support::walkingModel;

constexpr int kWalkingFrames = 24;
constexpr int kWalkingPins = 16;
// Of the dark pixels of a frame at least this share lies on its lines, and at least this
// share of the points along its lines has a dark pixel beside it.
constexpr double kMinDarkInsideShare = 0.995;
constexpr double kMinCoveredShare = 0.98;

// The pixels a frame's lines can reach: the bounding box of its segments, widened by the
// line's half width and a pixel of anti-aliasing, clipped to the image.
struct Box {
  int left = 0;
  int top = 0;
  int right = -1;  // inclusive
  int bottom = -1;

  void add(const std::vector<Segment>& segments, double lineWidth, int size) {
    const double reach = lineWidth / 2 + 1;
    for (const Segment& s : segments) {
      for (const auto& p : {s.a, s.b}) {
        const int l = std::max(0, static_cast<int>(p.c - reach));
        const int r = std::min(size - 1, static_cast<int>(p.c + reach));
        const int t = std::max(0, static_cast<int>(p.r - reach));
        const int b = std::min(size - 1, static_cast<int>(p.r + reach));
        if (right < left) {
          *this = Box{l, t, r, b};
        } else {
          left = std::min(left, l);
          top = std::min(top, t);
          right = std::max(right, r);
          bottom = std::max(bottom, b);
        }
      }
    }
  }
};

// Every test works in a fresh directory of its own; the runs go through the frame pipeline
// with the test's parameter as the job count.
class GifSinkTest : public ::testing::TestWithParam<int>, public test_support::SinkFolder {
 protected:
  // A sink of the default name and settings.
  SinkMaker gifMaker() const {
    return [](double pictureSize, const FileCalls& calls) {
      return std::make_unique<GifSink>(kDefaultGifName, ImageSettings{}, pictureSize, calls);
    };
  }
};

// The animation of the walking run, played frame by frame: every screen shows its frame's
// lines and nothing else, which also shows that each changed rectangle held every change.
TEST_P(GifSinkTest, WalkingRunPlaysItsFramesInALoop) {
  const auto m = walkingModel(kWalkingFrames, kWalkingPins);
  const ImageSettings settings;
  GifSink sink(kDefaultGifName, settings, m->pictureSize);
  const SinkRun run = runSink(*m, sink, GetParam());
  ASSERT_TRUE(run.ok) << run.err;
  EXPECT_EQ(run.out, "  file:  tarvolk.gif\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(files(), std::vector<std::string>{"tarvolk.gif"});

  const DecodedGif gif = decodeGif(dir.file("tarvolk.gif"));
  ASSERT_EQ(gif.error, "");
  EXPECT_EQ(gif.version, "GIF89a");
  EXPECT_EQ(gif.width, 480);
  EXPECT_EQ(gif.height, 480);
  EXPECT_EQ(gif.loopCount, 0) << "0 plays the animation forever";
  ASSERT_FALSE(gif.palette.empty());
  EXPECT_TRUE(std::all_of(gif.palette.begin(), gif.palette.end(), [](int g) { return g >= 0; }))
      << "the palette holds greys only";
  EXPECT_EQ(*std::min_element(gif.palette.begin(), gif.palette.end()), 0);
  EXPECT_EQ(*std::max_element(gif.palette.begin(), gif.palette.end()), 255);
  ASSERT_EQ(gif.images.size(), static_cast<std::size_t>(kWalkingFrames));

  const auto model = walkingModel(kWalkingFrames, kWalkingPins);
  auto before = newDrawing();
  auto frame = newDrawing();
  for (int k = 1; k <= kWalkingFrames; ++k) {
    const std::string context = "frame " + std::to_string(k);
    const test_support::GifImage& image = gif.images[k - 1];
    EXPECT_TRUE(image.hasControl) << context;
    EXPECT_EQ(image.delay, 10) << context;
    EXPECT_EQ(image.disposal, 1) << context << ": each image stays until the next covers it";
    EXPECT_FALSE(image.localPalette) << context;

    drawModelFrame(*model, k, *frame);
    const auto segments = drawingSegments(*frame, 480, m->pictureSize, 1.0);
    const InkReport ink = compareInk(gif.screens[k - 1], segments, 1.0);
    EXPECT_GE(ink.darkInsideShare(), kMinDarkInsideShare) << context << ": " << describe(ink);
    EXPECT_GE(ink.coveredShare(), kMinCoveredShare) << context << ": " << describe(ink);
    EXPECT_EQ(ink.strayPixels, 0) << context << ": " << describe(ink);

    if (k == 1) {
      EXPECT_TRUE(image.left == 0 && image.top == 0 && image.width == 480 && image.height == 480)
          << context << ": the first image covers the screen";
    } else {
      // Only what this frame or the one before drew can change; the border never does.
      Box reach;
      reach.add(segments, 1.0, 480);
      reach.add(drawingSegments(*before, 480, m->pictureSize, 1.0), 1.0, 480);
      EXPECT_GE(image.left, 1) << context;
      EXPECT_GE(image.top, 1) << context;
      EXPECT_LE(image.left + image.width, 479) << context;
      EXPECT_LE(image.top + image.height, 479) << context;
      EXPECT_GE(image.left, reach.left) << context;
      EXPECT_GE(image.top, reach.top) << context;
      EXPECT_LE(image.left + image.width - 1, reach.right) << context;
      EXPECT_LE(image.top + image.height - 1, reach.bottom) << context;
    }
    std::swap(before, frame);
  }
}

// A flat body gives the same frame every time: one image, shown for all their delays, and
// the screen shows the frame.
TEST_P(GifSinkTest, EqualFramesAreOneImageShownForAllTheirTime) {
  const auto m = test_support::flatModel(5, kWalkingPins);
  GifSink sink(kDefaultGifName, ImageSettings{}, m->pictureSize);
  const SinkRun run = runSink(*m, sink, GetParam());
  ASSERT_TRUE(run.ok) << run.err;
  const DecodedGif gif = decodeGif(dir.file("tarvolk.gif"));
  ASSERT_EQ(gif.error, "");
  ASSERT_EQ(gif.images.size(), 1u);
  EXPECT_EQ(gif.images[0].delay, 50);
  EXPECT_TRUE(gif.images[0].width == 480 && gif.images[0].height == 480);
  auto frame = newDrawing();
  drawModelFrame(*m, 1, *frame);
  const InkReport ink =
      compareInk(gif.screens[0], drawingSegments(*frame, 480, m->pictureSize, 1.0), 1.0);
  EXPECT_GE(ink.darkInsideShare(), kMinDarkInsideShare) << describe(ink);
  EXPECT_GE(ink.coveredShare(), kMinCoveredShare) << describe(ink);
}

// Only neighbours merge: frames A A B B B A are three images, A for two delays, B for three,
// A again for one, each screen showing its frame.
TEST_P(GifSinkTest, OnlyEqualNeighboursMerge) {
  const auto m = walkingModel(kWalkingFrames, kWalkingPins);
  auto a = newDrawing();
  auto b = newDrawing();
  drawModelFrame(*m, 1, *a);
  drawModelFrame(*m, 7, *b);
  const Drawing* const order[] = {a.get(), a.get(), b.get(), b.get(), b.get(), a.get()};
  {
    GifSink sink(kDefaultGifName, ImageSettings{}, m->pictureSize);
    std::int64_t k = 0;
    for (const Drawing* d : order) ASSERT_FALSE(sink.put(++k, *d).failed()) << "frame " << k;
    ASSERT_EQ(sink.finish().stored, "tarvolk.gif");
  }
  const DecodedGif gif = decodeGif(dir.file("tarvolk.gif"));
  ASSERT_EQ(gif.error, "");
  ASSERT_EQ(gif.images.size(), 3u);
  const int kDelays[] = {20, 30, 10};
  const Drawing* const kShown[] = {a.get(), b.get(), a.get()};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string context = "image " + std::to_string(i + 1);
    EXPECT_EQ(gif.images[i].delay, kDelays[i]) << context;
    const InkReport ink =
        compareInk(gif.screens[i], drawingSegments(*kShown[i], 480, m->pictureSize, 1.0), 1.0);
    EXPECT_GE(ink.darkInsideShare(), kMinDarkInsideShare) << context << ": " << describe(ink);
    EXPECT_GE(ink.coveredShare(), kMinCoveredShare) << context << ": " << describe(ink);
    EXPECT_EQ(ink.strayPixels, 0) << context << ": " << describe(ink);
  }
}

// A still longer than one GIF delay holds (65535 hundredths): the time goes on in images of
// one unchanged pixel, and adds up to the frames' time.
TEST_P(GifSinkTest, StillLongerThanADelayHoldsKeepsItsTime) {
  const auto m = test_support::flatModel(5, kWalkingPins);
  ImageSettings settings;
  settings.size = 64;
  settings.delay = 40000;
  GifSink sink(kDefaultGifName, settings, m->pictureSize);
  ASSERT_TRUE(runSink(*m, sink, GetParam()).ok);
  const DecodedGif gif = decodeGif(dir.file("tarvolk.gif"));
  ASSERT_EQ(gif.error, "");
  ASSERT_GE(gif.images.size(), 2u);
  int total = 0;
  for (std::size_t i = 0; i < gif.images.size(); ++i) {
    const std::string context = "image " + std::to_string(i + 1);
    total += gif.images[i].delay;
    EXPECT_LE(gif.images[i].delay, kMaxFrameDelay) << context;
    if (i == 0) continue;
    EXPECT_TRUE(gif.images[i].width == 1 && gif.images[i].height == 1) << context;
    EXPECT_TRUE(gif.screens[i].pixels == gif.screens[0].pixels) << context;
  }
  EXPECT_EQ(total, 5 * 40000);
}

// A still whose frames add up to at most the longest GIF delay (65535 hundredths) is one
// image shown for all of it; one hundredth more and it is split in two, the first image
// holding as many whole frames as fit. Frames x delay: 2 x 32767 = 65534, 3 x 21845 and
// 5 x 13107 = 65535, 2 x 32768 = 65536 (one frame per image, as two do not fit).
TEST_P(GifSinkTest, StillAtTheLongestDelayStaysOneImage) {
  struct Case {
    int frames;
    int delay;
    std::vector<int> delays;  // of the images, in order
  };
  const Case kCases[] = {
      {2, 32767, {65534}},        {3, 21845, {65535}},        {5, 13107, {65535}},
      {2, 32768, {32768, 32768}}, {3, 21846, {43692, 21846}},
  };
  for (const Case& c : kCases) {
    const std::string context =
        std::to_string(c.frames) + " frames of " + std::to_string(c.delay) + " hundredths";
    const auto m = test_support::flatModel(c.frames, kWalkingPins);
    ImageSettings settings;
    settings.size = 64;
    settings.delay = c.delay;
    {
      GifSink sink(kDefaultGifName, settings, m->pictureSize);
      ASSERT_TRUE(runSink(*m, sink, GetParam()).ok) << context;
    }
    const DecodedGif gif = decodeGif(dir.file("tarvolk.gif"));
    ASSERT_EQ(gif.error, "") << context;
    ASSERT_EQ(gif.images.size(), c.delays.size()) << context;
    for (std::size_t i = 0; i < c.delays.size(); ++i) {
      EXPECT_EQ(gif.images[i].delay, c.delays[i]) << context << ", image " << i + 1;
    }
  }
}

// Over a transparent background every image is whole and cleared after it is shown, and
// equal neighbours still merge: frames A A B B B A are three whole images of 2, 3 and 1
// delays, each screen its frame (the same for both A's); and a still longer than a delay
// holds goes on in whole images, not one pixel, as the image before is cleared.
TEST_P(GifSinkTest, OverATransparentBackgroundEqualFramesStillMerge) {
  constexpr int kSide = 96;
  const auto m = walkingModel(kWalkingFrames, kWalkingPins);
  auto a = newDrawing();
  auto b = newDrawing();
  drawModelFrame(*m, 1, *a);
  drawModelFrame(*m, 7, *b);
  struct Case {
    const char* what;
    int delay;
    std::vector<const Drawing*> order;
    std::vector<int> delays;     // of the images written
    std::vector<int> shownFrom;  // the index in order each image shows
  };
  const Case kCases[] = {
      {"A A B B B A",
       10,
       {a.get(), a.get(), b.get(), b.get(), b.get(), a.get()},
       {20, 30, 10},
       {0, 2, 5}},
      // 40000 + 40000 passes 65535: each frame's time goes on in an image of its own.
      {"a still past one delay",
       40000,
       {a.get(), a.get(), a.get()},
       {40000, 40000, 40000},
       {0, 0, 0}},
  };
  for (const Case& c : kCases) {
    ImageSettings settings;
    settings.size = kSide;
    settings.delay = c.delay;
    settings.colours.background = std::nullopt;
    {
      GifSink sink(kDefaultGifName, settings, m->pictureSize);
      std::int64_t k = 0;
      for (const Drawing* d : c.order) {
        ASSERT_FALSE(sink.put(++k, *d).failed()) << c.what << ", frame " << k;
      }
      ASSERT_EQ(sink.finish().stored, "tarvolk.gif") << c.what;
    }
    const DecodedGif gif = decodeGif(dir.file("tarvolk.gif"));
    ASSERT_EQ(gif.error, "") << c.what;
    ASSERT_EQ(gif.images.size(), c.delays.size()) << c.what;
    // Each screen against the one of its drawing alone, from a sink of one frame.
    for (std::size_t i = 0; i < c.delays.size(); ++i) {
      const std::string context = std::string(c.what) + ", image " + std::to_string(i + 1);
      const test_support::GifImage& image = gif.images[i];
      EXPECT_EQ(image.delay, c.delays[i]) << context;
      EXPECT_TRUE(image.left == 0 && image.top == 0 && image.width == kSide &&
                  image.height == kSide)
          << context << ": every image whole";
      EXPECT_EQ(image.disposal, 2) << context << ": restore to background";
      EXPECT_GE(image.transparent, 0) << context;
      {
        GifSink alone("alone.gif", settings, m->pictureSize);
        ASSERT_FALSE(alone.put(1, *c.order[c.shownFrom[i]]).failed()) << context;
        ASSERT_EQ(alone.finish().stored, "alone.gif") << context;
      }
      const DecodedGif expected = decodeGif(dir.file("alone.gif"));
      ASSERT_EQ(expected.error, "") << context;
      ASSERT_EQ(expected.screens.size(), 1u) << context;
      EXPECT_TRUE(gif.screens[i].pixels == expected.screens[0].pixels)
          << context << ": the screen is not its frame's";
    }
  }
}

// The settings reach the file: image size, line width and delay.
TEST_P(GifSinkTest, TakesItsSizeLineWidthAndDelayFromTheSettings) {
  struct Case {
    int size;
    double lineWidth;
    int delay;
  };
  const Case kCases[] = {{200, 3.0, 7}, {64, 0.5, 1}, {333, 1.5, 250}};
  for (const Case& c : kCases) {
    std::ostringstream context;
    context << "size " << c.size << ", line width " << c.lineWidth << ", delay " << c.delay;
    const auto m = walkingModel(3, 8);
    ImageSettings settings;
    settings.size = c.size;
    settings.lineWidth = c.lineWidth;
    settings.delay = c.delay;
    GifSink sink(kDefaultGifName, settings, m->pictureSize);
    const SinkRun run = runSink(*m, sink, GetParam());
    ASSERT_TRUE(run.ok) << context.str() << ": " << run.err;
    const DecodedGif gif = decodeGif(dir.file("tarvolk.gif"));
    ASSERT_EQ(gif.error, "") << context.str();
    EXPECT_EQ(gif.width, c.size) << context.str();
    EXPECT_EQ(gif.height, c.size) << context.str();
    ASSERT_EQ(gif.images.size(), 3u) << context.str();
    const auto model = walkingModel(3, 8);
    auto frame = newDrawing();
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(gif.images[k - 1].delay, c.delay) << context.str() << ", frame " << k;
      drawModelFrame(*model, k, *frame);
      const InkReport ink =
          compareInk(gif.screens[k - 1],
                     drawingSegments(*frame, c.size, m->pictureSize, c.lineWidth), c.lineWidth);
      EXPECT_GE(ink.darkInsideShare(), kMinDarkInsideShare)
          << context.str() << ", frame " << k << ": " << describe(ink);
      EXPECT_EQ(ink.strayPixels, 0) << context.str() << ", frame " << k << ": " << describe(ink);
      // Lines thinner than half a pixel are too faint to count as dark everywhere.
      if (c.lineWidth >= 1.0) {
        EXPECT_GE(ink.coveredShare(), kMinCoveredShare)
            << context.str() << ", frame " << k << ": " << describe(ink);
      } else {
        EXPECT_GT(ink.darkPixels, 0) << context.str() << ", frame " << k;
      }
    }
  }
}

TEST_P(GifSinkTest, RunWithoutFramesMakesNoFile) {
  test_support::expectNoFileWithoutFrames(kWalkingPins, gifMaker());
}

TEST_P(GifSinkTest, WritesUnderTheGivenName) {
  ASSERT_EQ(::mkdir("out", 0777), 0);
  const auto m = walkingModel(2, kWalkingPins);
  GifSink sink("out/walk.gif", ImageSettings{}, m->pictureSize);
  const SinkRun run = runSink(*m, sink, GetParam());
  ASSERT_TRUE(run.ok) << run.err;
  EXPECT_EQ(run.out, "  file:  out/walk.gif\n");
  EXPECT_EQ(listDirectory(dir.file("out")), std::vector<std::string>{"walk.gif"});
  EXPECT_EQ(decodeGif(dir.file("out/walk.gif")).images.size(), 2u);
}

// A sink given up before finish (the run stopped elsewhere) leaves nothing behind.
TEST_P(GifSinkTest, SinkDroppedBeforeFinishLeavesNothing) {
  const auto m = walkingModel(4, kWalkingPins);
  auto frame = newDrawing();
  {
    GifSink sink(kDefaultGifName, ImageSettings{}, m->pictureSize);
    for (int k = 1; k <= 3; ++k) {
      drawModelFrame(*m, k, *frame);
      ASSERT_FALSE(sink.put(k, *frame).failed()) << "frame " << k;
    }
  }
  EXPECT_TRUE(files().empty());
}

// Every way the file can fail, provoked for real: one error line, no "file:" line, and
// the name keeps what it held before, with no temporary file beside it.
TEST_P(GifSinkTest, FailureLeavesOneErrorAndTheEarlierFile) {
  test_support::expectFaultsKeepTheEarlierFile("tarvolk.gif", kWalkingFrames, kWalkingPins,
                                               gifMaker(), test_support::singleFileFaults());
}

TEST_P(GifSinkTest, FolderInTheWayFailsTheRename) {
  test_support::expectAFolderInTheWayStays("tarvolk.gif", 3, kWalkingPins, gifMaker());
}

INSTANTIATE_TEST_SUITE_P(Jobs, GifSinkTest, ::testing::Values(1, 4),
                         [](const auto& param) { return "jobs" + std::to_string(param.param); });

// ImageMagick reads the same animation: as many images as frames, each of the screen's
// size, the delay, and the loop.
TEST(GifSinkIdentify, ImageMagickSeesTheFramesTheDelayAndTheLoop) {
  const std::string identify = TARVOLK_IDENTIFY;
  if (!test_support::isExecutableFile(identify))
    GTEST_SKIP() << "ImageMagick's identify is not installed";
  TempDir dir;
  const auto m = walkingModel(kWalkingFrames, kWalkingPins);
  ImageSettings settings;
  settings.delay = 12;
  {
    GifSink sink(dir.file("tarvolk.gif"), settings, m->pictureSize);
    ASSERT_TRUE(runSink(*m, sink, 4).ok);
  }
  const auto frames =
      test_support::runTool({identify, "-format", "%T %W %H\\n", "tarvolk.gif"}, dir.path(), 60);
  ASSERT_EQ(frames.exitStatus, 0) << frames.err;
  std::string expected;
  for (int k = 0; k < kWalkingFrames; ++k) expected += "12 480 480\n";
  EXPECT_EQ(frames.out, expected);

  const auto first =
      test_support::runTool({identify, "-verbose", "tarvolk.gif[0]"}, dir.path(), 60);
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_NE(first.out.find("Iterations: 0\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("Geometry: 480x480+0+0\n"), std::string::npos) << first.out;
}

// A GIF renderer holds a whole image of 4 bytes a pixel and the palette levels of its two
// frames in flight (1 byte a pixel each): the sink allows as many as 48 MiB hold, two at
// 2048 pixels (24 MiB each), one above.
TEST(GifSinkMemory, AllowsAsManyRenderersAsTheirPixelsFitIn48MiB) {
  const struct {
    int size;
    int renderers;  // floor(48 MiB / (6 * size * size)), at least 1
  } cases[] = {
      {32, 8192}, {480, 36}, {2048, 2}, {2049, 1}, {4096, 1},
  };
  for (const auto& c : cases) {
    ImageSettings settings;
    settings.size = c.size;
    const GifSink sink("memory.gif", settings, 12.5);
    EXPECT_EQ(sink.maxRenderers(), c.renderers) << "size " << c.size;
  }
}

// The animations in colours, frames handed over one by one: frame 1 the hand-made picture,
// frame 2 the same without its upper line, so that a player must clear what frame 1 drew
// there.
class GifColourTest : public ::testing::Test, public test_support::SinkFolder {
 protected:
  void writeTwoFrames(const PictureColours& colours) {
    ImageSettings settings;
    settings.size = test_support::kFixtureSize;
    settings.lineWidth = test_support::lineWidthSettingFor(1.0, test_support::kFixtureSize);
    settings.colours = colours;
    GifSink sink(kDefaultGifName, settings, test_support::kFixturePictureSize);
    const test_support::ColourFixture fixture = test_support::makeColourFixture();
    ASSERT_FALSE(sink.put(1, *fixture.drawing, fixture.faces.get()).failed());
    Drawing& second = *fixture.drawing;
    second.polylineCount = 1;  // the line across the square only
    second.pointCount = second.ends[0];
    ASSERT_FALSE(sink.put(2, second, fixture.faces.get()).failed());
    ASSERT_EQ(sink.finish().stored, kDefaultGifName);
  }
};

// ImageMagick plays each animation (-coalesce): frame 1 in its colours, every pixel either
// transparent or opaque over a transparent background, and in frame 2 the upper line is
// gone, the background or transparent where it was.
TEST_F(GifColourTest, ImageMagickPlaysTheColoursAndTheTransparency) {
  const std::string convert = test_support::imageMagickConvert();
  if (convert.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  for (const test_support::ColourCase& c : test_support::colourCases()) {
    writeTwoFrames(c.colours);
    std::string error;
    const auto frames = test_support::decodeWithImageMagick(convert, dir.file(kDefaultGifName),
                                                            test_support::kFixtureSize, error);
    ASSERT_EQ(frames.size(), 2u) << c.what << ": " << error;
    test_support::expectFixtureColours(frames[0], c.colours, 0, std::string(c.what) + ", frame 1",
                                       true);
    for (const auto& frame : frames) {
      for (std::size_t i = 3; i < frame.rgba.size(); i += 4) {
        ASSERT_TRUE(frame.rgba[i] == 0 || frame.rgba[i] == 255)
            << c.what << ": alpha " << int{frame.rgba[i]} << " at byte " << i;
      }
    }
    for (int column = 20; column <= 80; column += 10) {
      for (const int row : {7, 8}) {
        const std::uint8_t* px = frames[1].at(column, row);
        const std::string where = std::string(c.what) + ", frame 2, pixel (" +
                                  std::to_string(column) + ", " + std::to_string(row) + ")";
        if (c.colours.background) {
          const Colour b = *c.colours.background;
          const std::uint8_t expected[4] = {b.r, b.g, b.b, 255};
          EXPECT_EQ(test_support::describePixel(px), test_support::describePixel(expected))
              << where;
        } else {
          EXPECT_EQ(px[3], 0) << where << ": " << test_support::describePixel(px);
        }
      }
    }
  }
}

// gifsicle reads the palette's size, the transparent index and the disposal: the smallest
// power of two for the levels in use, a transparent index and "restore to background"
// only over a transparent background.
TEST_F(GifColourTest, GifsicleReadsThePaletteAndTheTransparentIndex) {
  const std::string gifsicle = TARVOLK_GIFSICLE;
  if (!test_support::isExecutableFile(gifsicle)) GTEST_SKIP() << "gifsicle is not installed";
  const Colour red{255, 0, 0};
  PictureColours clear;
  clear.background.reset();
  PictureColours clearFilled = clear;
  clearFilled.fill = red;
  PictureColours filled;
  filled.fill = red;
  PictureColours colour;
  colour.line = red;
  const struct {
    const char* what;
    PictureColours colours;
    int paletteSize;
    int transparent;  // -1: none
  } cases[] = {
      // Lines to the background: 4 levels.
      {"black on white", PictureColours{}, 4, -1},
      {"red on white", colour, 4, -1},
      // Lines, the fill and the background, with two levels between each two: 9.
      {"filled", filled, 16, -1},
      // Lines and a level toward the matte, the transparent entry: 3.
      {"transparent", clear, 4, 2},
      // Lines and fill, each with a level toward the matte, two levels between them: 6.
      {"transparent, filled", clearFilled, 8, 6},
  };
  for (const auto& c : cases) {
    writeTwoFrames(c.colours);
    const auto info = test_support::runTool({gifsicle, "--info", kDefaultGifName}, dir.path(), 30);
    ASSERT_EQ(info.exitStatus, 0) << c.what << ": " << info.err;
    const std::string& out = info.out;
    EXPECT_NE(out.find("global color table [" + std::to_string(c.paletteSize) + "]"),
              std::string::npos)
        << c.what << ":\n"
        << out;
    if (c.transparent < 0) {
      EXPECT_EQ(out.find("transparent"), std::string::npos) << c.what << ":\n" << out;
      EXPECT_EQ(out.find("disposal background"), std::string::npos) << c.what << ":\n" << out;
      continue;
    }
    const std::string transparent = "transparent " + std::to_string(c.transparent);
    int images = 0;
    for (std::size_t at = out.find("+ image #"); at != std::string::npos;
         at = out.find("+ image #", at + 1)) {
      ++images;
      const std::string block = out.substr(at, out.find("+ image #", at + 1) - at);
      EXPECT_NE(block.find("101x101"), std::string::npos) << c.what << ": a whole frame\n" << block;
      EXPECT_NE(block.find(transparent), std::string::npos) << c.what << ":\n" << block;
      EXPECT_NE(block.find("disposal background"), std::string::npos) << c.what << ":\n" << block;
    }
    EXPECT_EQ(images, 2) << c.what << ":\n" << out;
  }
}

// The pixels of a walking animation in colours: over a transparent background none is
// half transparent, and the frames hold the fill.
TEST_F(GifColourTest, AWalkingRunInColoursHoldsTheFill) {
  const std::string convert = test_support::imageMagickConvert();
  if (convert.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  ImageSettings settings;
  settings.size = 160;
  settings.colours.background.reset();
  settings.colours.fill = Colour{0xd0, 0xd0, 0xd0};
  const auto m = walkingModel(4, kWalkingPins);
  GifSink sink(kDefaultGifName, settings, m->pictureSize);
  const SinkRun run = runSink(*m, sink, 3);
  ASSERT_TRUE(run.ok) << run.err;
  std::string error;
  const auto frames =
      test_support::decodeWithImageMagick(convert, dir.file(kDefaultGifName), 160, error);
  ASSERT_EQ(frames.size(), 4u) << error;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    int fill = 0;
    int transparent = 0;
    for (std::size_t i = 0; i < frames[k].rgba.size(); i += 4) {
      const std::uint8_t* px = frames[k].rgba.data() + i;
      fill += px[0] == 0xd0 && px[1] == 0xd0 && px[2] == 0xd0 && px[3] == 255 ? 1 : 0;
      transparent += px[3] == 0 ? 1 : 0;
      ASSERT_TRUE(px[3] == 0 || px[3] == 255) << "frame " << k + 1 << ", byte " << i;
    }
    EXPECT_GT(fill, 500) << "frame " << k + 1;
    EXPECT_GT(transparent, 160 * 160 / 2) << "frame " << k + 1;
  }
}

}  // namespace
}  // namespace tarvolk
