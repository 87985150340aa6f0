#include "output/png_sink.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "output/image_settings.hpp"
#include "output/raster.hpp"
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

using test_support::compareInk;
using test_support::describe;
using test_support::describeFault;
using test_support::drawingSegments;
using test_support::drawModelFrame;
using test_support::faultLine;
using test_support::FaultyRun;
using test_support::GreyImage;
using test_support::InkReport;
using test_support::listDirectory;
using test_support::newDrawing;
using test_support::readFile;
using test_support::readPng;
using test_support::runSink;
using test_support::runWalkingFramesWithFault;
using test_support::SinkFault;
using test_support::SinkMaker;
using test_support::SinkRun;
using test_support::walkingModel;
using test_support::writeFile;

constexpr int kPins = 16;
// As for the GIF: the dark pixels lie on the frame's lines and cover them.
constexpr double kMinDarkInsideShare = 0.995;
constexpr double kMinCoveredShare = 0.98;
// The most a pixel, and the mean over the pixels on a line's edge, may differ from the exact
// coverage of the lines, in grey levels of 255.
constexpr double kMaxMeanEdgeError = 4.0;
constexpr int kMaxPixelError = 24;

class PngSinkTest : public ::testing::Test, public test_support::SinkFolder {};

// One picture per frame, named after it, of the settings' size, showing the frame's lines
// on a background that is pure white everywhere else.
TEST_F(PngSinkTest, EachFrameIsAPictureOfItsLines) {
  struct Case {
    int size;
    double lineWidth;
  };
  const Case kCases[] = {{480, 1.0}, {150, 2.5}, {1000, 4.0}};
  for (const Case& c : kCases) {
    std::ostringstream context;
    context << "size " << c.size << ", line width " << c.lineWidth;
    const int frames = 3;
    const auto m = walkingModel(frames, kPins);
    ImageSettings settings;
    settings.size = c.size;
    settings.lineWidth = test_support::lineWidthSettingFor(c.lineWidth, c.size);
    PngSink sink(settings, m->pictureSize);
    const SinkRun run = runSink(*m, sink);
    ASSERT_TRUE(run.ok) << context.str() << ": " << run.err;
    EXPECT_EQ(run.out, "  file:  TEST01.PNG\n  file:  TEST02.PNG\n  file:  TEST03.PNG\n")
        << context.str();
    EXPECT_EQ(files(), (std::vector<std::string>{"TEST01.PNG", "TEST02.PNG", "TEST03.PNG"}))
        << context.str();

    const auto model = walkingModel(frames, kPins);
    auto frame = newDrawing();
    for (int k = 1; k <= frames; ++k) {
      const std::string name = "TEST0" + std::to_string(k) + ".PNG";
      std::string error;
      const GreyImage image = readPng(dir.file(name), error);
      ASSERT_EQ(error, "") << context.str() << ", " << name;
      EXPECT_EQ(image.width, c.size) << context.str() << ", " << name;
      EXPECT_EQ(image.height, c.size) << context.str() << ", " << name;
      drawModelFrame(*model, k, *frame);
      const InkReport ink = compareInk(
          image, drawingSegments(*frame, c.size, m->pictureSize, c.lineWidth), c.lineWidth);
      EXPECT_GE(ink.darkInsideShare(), kMinDarkInsideShare)
          << context.str() << ", " << name << ": " << describe(ink);
      EXPECT_GE(ink.coveredShare(), kMinCoveredShare)
          << context.str() << ", " << name << ": " << describe(ink);
      EXPECT_EQ(ink.strayPixels, 0) << context.str() << ", " << name << ": " << describe(ink);
    }
    for (const std::string& f : files()) ::unlink(f.c_str());
  }
}

// Frames 10 and on have names of their own length, as the plot-data files do.
TEST_F(PngSinkTest, NamesFramesLikeThePlotFiles) {
  const auto m = walkingModel(11, kPins);
  ImageSettings settings;
  settings.size = 32;
  PngSink sink(settings, m->pictureSize);
  const SinkRun run = runSink(*m, sink);
  ASSERT_TRUE(run.ok) << run.err;
  std::string expected;
  for (const char* name : {"TEST01", "TEST02", "TEST03", "TEST04", "TEST05", "TEST06", "TEST07",
                           "TEST08", "TEST09", "TEST10", "TEST11"}) {
    expected += std::string("  file:  ") + name + ".PNG\n";
  }
  EXPECT_EQ(run.out, expected);
}

TEST_F(PngSinkTest, ReplacesAnEarlierPicture) {
  writeFile("TEST01.PNG", std::string(200000, 'x'));
  const auto m = walkingModel(1, kPins);
  PngSink sink(ImageSettings{}, m->pictureSize);
  ASSERT_TRUE(runSink(*m, sink).ok);
  std::string error;
  EXPECT_EQ(readPng(dir.file("TEST01.PNG"), error).width, 480) << error;
  EXPECT_EQ(files(), std::vector<std::string>{"TEST01.PNG"});
}

// A failure at the second frame: the first stays announced and stored, the second keeps
// what it held before, and nothing else is left.
TEST_F(PngSinkTest, FailureKeepsTheFramesBeforeAndOneErrorLine) {
  const SinkMaker makePng = [](double pictureSize, const FileCalls& calls) {
    return std::make_unique<PngSink>(ImageSettings{}, pictureSize, calls);
  };
  // Each picture is one open, one write (it fits the buffer), one close and one rename:
  // the second call of each kind is the second picture's.
  for (SinkFault c : test_support::singleFileFaults()) {
    c.at = 2;
    const std::string context = describeFault(c);
    writeFile("TEST02.PNG", "earlier");
    const FaultyRun r = runWalkingFramesWithFault(3, kPins, makePng, c);
    EXPECT_TRUE(r.faults.faulted) << context;
    EXPECT_NE(r.faults.faultedName.find("TEST02.PNG"), std::string::npos)
        << context << ": the call that failed was " << r.faults.faultedName << "'s";
    EXPECT_FALSE(r.run.ok) << context;
    EXPECT_EQ(r.run.out, "  file:  TEST01.PNG\n") << context;
    EXPECT_EQ(r.run.err, faultLine(c, "TEST02.PNG")) << context;
    EXPECT_EQ(files(), (std::vector<std::string>{"TEST01.PNG", "TEST02.PNG"})) << context;
    EXPECT_EQ(readFile("TEST02.PNG"), "earlier") << context;
    ::unlink("TEST01.PNG");
  }
}

// The share of pixel (c, r) that lies within half a line width of a segment (round caps and
// joins: the union of the segments' capsules), by 32 x 32 samples: the picture a perfect
// anti-aliasing makes, derived here without the raster.
double exactCoverage(const std::vector<test_support::Segment>& segments, double halfWidth, int c,
                     int r) {
  constexpr int kSamples = 32;
  int inside = 0;
  for (int i = 0; i < kSamples; ++i) {
    for (int j = 0; j < kSamples; ++j) {
      const double x = c + (i + 0.5) / kSamples;
      const double y = r + (j + 0.5) / kSamples;
      for (const test_support::Segment& s : segments) {
        const double dx = s.b.c - s.a.c;
        const double dy = s.b.r - s.a.r;
        const double length2 = dx * dx + dy * dy;
        double t = length2 > 0 ? ((x - s.a.c) * dx + (y - s.a.r) * dy) / length2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const double ex = x - (s.a.c + t * dx);
        const double ey = y - (s.a.r + t * dy);
        if (ex * ex + ey * ey <= halfWidth * halfWidth) {
          ++inside;
          break;
        }
      }
    }
  }
  return static_cast<double>(inside) / (kSamples * kSamples);
}

// The bit depth and colour type of a PNG file, from its header (IHDR comes first).
struct PngHeader {
  int bitDepth = 0;
  int colourType = -1;
};
PngHeader pngHeader(const std::string& bytes) {
  if (bytes.size() < 26 || bytes.compare(12, 4, "IHDR") != 0) return {};
  return {static_cast<unsigned char>(bytes[24]), static_cast<unsigned char>(bytes[25])};
}

// A picture of a few lines at odd angles, with round ends and a sharp bend, matches the
// exact coverage of those lines to within what fine anti-aliasing gives (a coarse sampling,
// 17 levels of 4 x 4 samples, is off by far more), and is stored as 8-bit grey.
TEST_F(PngSinkTest, PixelsAreTheLinesExactCoverage) {
  constexpr double kPictureSize = 10.0;
  ImageSettings settings;
  settings.size = 96;
  const double lineWidth = 3.0;  // pixels
  settings.lineWidth = test_support::lineWidthSettingFor(lineWidth, 96);
  auto d = newDrawing();
  const Point3 polylines[][4] = {
      {{1.0, 0, 1.2}, {8.7, 0, 6.1}, {8.7, 0, 6.1}, {8.7, 0, 6.1}},
      {{1.5, 0, 8.3}, {7.9, 0, 8.6}, {8.4, 0, 2.2}, {3.3, 0, 3.05}},
  };
  for (const auto& line : polylines) {
    for (const Point3& p : line) addPoint(*d, p);
    endPolyline(*d);
  }
  PngSink sink(settings, kPictureSize);
  ASSERT_FALSE(sink.put(1, *d).failed());
  const std::optional<std::string> bytes = readFile("TEST01.PNG");
  ASSERT_TRUE(bytes.has_value());
  const PngHeader header = pngHeader(*bytes);
  EXPECT_EQ(header.bitDepth, 8);
  EXPECT_EQ(header.colourType, 0) << "not grey";

  std::string error;
  const GreyImage image = readPng(dir.file("TEST01.PNG"), error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(image.width, settings.size);
  const auto segments = drawingSegments(*d, settings.size, kPictureSize, lineWidth);
  double errorSum = 0;
  int edgePixels = 0;
  int worst = 0;
  std::set<int> levels;
  for (int r = 0; r < settings.size; ++r) {
    for (int c = 0; c < settings.size; ++c) {
      const double coverage = exactCoverage(segments, lineWidth / 2, c, r);
      const int expected = static_cast<int>(std::lround(255 * (1 - coverage)));
      const int actual = image.pixels[static_cast<std::size_t>(r) * settings.size + c];
      levels.insert(actual);
      if (coverage > 0 && coverage < 1) {
        ++edgePixels;
        errorSum += std::abs(actual - expected);
      }
      worst = std::max(worst, std::abs(actual - expected));
    }
  }
  ASSERT_GT(edgePixels, 200);
  const double meanError = errorSum / edgePixels;
  EXPECT_LE(meanError, kMaxMeanEdgeError) << edgePixels << " edge pixels";
  EXPECT_LE(worst, kMaxPixelError);
  EXPECT_GT(levels.size(), 17u) << "no more grey levels than a 4 x 4 sampling has";
}

// The decoded pixels of every frame are exactly the raster's, drawn here on their own, for
// frames rendered on worker threads: read back by the test's reader (cairo) and, where it is
// installed, by ImageMagick.
TEST_F(PngSinkTest, DecodedPixelsAreTheRastersForEveryJobCount) {
  constexpr int kFrames = 5;
  ImageSettings settings;
  settings.size = 200;
  settings.lineWidth = 1.5;
  const std::string identify = TARVOLK_IDENTIFY;
  const std::string convert =
      identify.empty() ? "" : identify.substr(0, identify.rfind('/') + 1) + "convert";
  const bool haveConvert = test_support::isExecutableFile(convert);
  const auto model = walkingModel(kFrames, kPins);
  auto frame = newDrawing();
  Raster raster(settings, model->pictureSize);
  ASSERT_TRUE(raster.isReady());
  std::vector<std::uint8_t> row(static_cast<std::size_t>(settings.size));
  for (const int jobs : {1, 4}) {
    const auto m = walkingModel(kFrames, kPins);
    PngSink sink(settings, m->pictureSize);
    const SinkRun run = runSink(*m, sink, jobs);
    ASSERT_TRUE(run.ok) << "jobs " << jobs << ": " << run.err;
    for (int k = 1; k <= kFrames; ++k) {
      const std::string context = "jobs " + std::to_string(jobs) + ", frame " + std::to_string(k);
      drawModelFrame(*model, k, *frame);
      raster.draw(*frame);
      std::string expected;
      for (int r = 0; r < settings.size; ++r) {
        raster.readGreyRow(r, row.data());
        expected.append(reinterpret_cast<const char*>(row.data()), row.size());
      }
      const std::string name = "TEST0" + std::to_string(k) + ".PNG";
      std::string error;
      const GreyImage image = readPng(dir.file(name), error);
      ASSERT_EQ(error, "") << context;
      EXPECT_EQ(std::string(image.pixels.begin(), image.pixels.end()), expected) << context;
      if (haveConvert) {
        const auto decoded =
            test_support::runTool({convert, name, "-depth", "8", "gray:-"}, dir.path(), 60);
        ASSERT_EQ(decoded.exitStatus, 0) << context << ": " << decoded.err;
        EXPECT_EQ(decoded.out, expected) << context << ": as ImageMagick reads it";
      }
    }
    for (const std::string& f : files()) ::unlink(f.c_str());
  }
}

TEST_F(PngSinkTest, FolderInTheWayFailsTheRename) {
  ASSERT_EQ(::mkdir("TEST02.PNG", 0777), 0);
  const auto m = walkingModel(3, kPins);
  PngSink sink(ImageSettings{}, m->pictureSize);
  const SinkRun run = runSink(*m, sink);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.out, "  file:  TEST01.PNG\n");
  EXPECT_EQ(run.err, "tarvolk: cannot create TEST02.PNG: Is a directory\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"TEST01.PNG", "TEST02.PNG"}));
  EXPECT_TRUE(listDirectory(dir.file("TEST02.PNG")).empty());
}

// A PNG renderer holds a whole image of 4 bytes a pixel, so the sink allows as many renderers
// as 96 MiB of such images: six at 2048 pixels (16 MiB each), one at the largest size.
TEST(PngSinkMemory, AllowsAsManyRenderersAsTheirImagesFitIn96MiB) {
  const struct {
    int size;
    int renderers;  // floor(96 MiB / (4 * size * size)), at least 1
  } cases[] = {
      {32, 24576}, {480, 109}, {2048, 6}, {2896, 3}, {2897, 2}, {4096, 1},
  };
  for (const auto& c : cases) {
    ImageSettings settings;
    settings.size = c.size;
    const PngSink sink(settings, 12.5);
    EXPECT_EQ(sink.maxRenderers(), c.renderers) << "size " << c.size;
  }
}

// The colour type a PNG file declares: byte 25, in its IHDR chunk after the signature.
int pngColourType(const std::string& bytes) {
  return bytes.size() > 25 ? static_cast<unsigned char>(bytes[25]) : -1;
}

// Every colour case stored by the sink and decoded by ImageMagick shows the hand-made
// picture in its colours, alpha included; the file is grey (0) for greys on an opaque
// background, RGB (2) for other opaque colours, grey and alpha (4) for grey over a transparent
// background and RGBA (6) for colours over one.
TEST_F(PngSinkTest, StoresTheColoursAndTheTransparency) {
  const std::string convert = test_support::imageMagickConvert();
  if (convert.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const test_support::ColourFixture fixture = test_support::makeColourFixture();
  for (const test_support::ColourCase& c : test_support::colourCases()) {
    ImageSettings settings;
    settings.size = test_support::kFixtureSize;
    settings.lineWidth = test_support::lineWidthSettingFor(1.0, test_support::kFixtureSize);
    settings.colours = c.colours;
    PngSink sink(settings, test_support::kFixturePictureSize);
    const SinkResult stored = sink.put(1, *fixture.drawing, fixture.faces.get());
    ASSERT_FALSE(stored.failed()) << c.what;
    const std::string bytes = readFile(dir.file("TEST01.PNG")).value_or("");
    const auto isGrey = [](Colour x) { return x.r == x.g && x.g == x.b; };
    const bool grey = isGrey(c.colours.line) && isGrey(c.colours.background.value_or(kWhite)) &&
                      isGrey(c.colours.fill.value_or(kWhite));
    const int expectedType = c.colours.background ? (grey ? 0 : 2) : (grey ? 4 : 6);
    EXPECT_EQ(pngColourType(bytes), expectedType) << c.what;
    std::string error;
    const auto images =
        test_support::decodeWithImageMagick(convert, dir.file("TEST01.PNG"), settings.size, error);
    ASSERT_EQ(images.size(), 1u) << c.what << ": " << error;
    test_support::expectFixtureColours(images[0], c.colours, 0, c.what);
  }
}

// Grey lines over a transparent background are stored as grey and alpha, the filled grey
// fixture too; a coloured fill makes it RGBA.
TEST_F(PngSinkTest, GreyOverTransparencyIsGreyAndAlpha) {
  const test_support::ColourFixture fixture = test_support::makeColourFixture();
  const struct {
    const char* what;
    Colour line;
    std::optional<Colour> fill;
    int type;
  } cases[] = {
      {"grey lines", Colour{128, 128, 128}, std::nullopt, 4},
      {"grey fill", kBlack, Colour{0xd0, 0xd0, 0xd0}, 4},
      {"a blue fill", kBlack, Colour{0, 0, 255}, 6},
  };
  for (const auto& c : cases) {
    ImageSettings settings;
    settings.size = test_support::kFixtureSize;
    settings.lineWidth = test_support::lineWidthSettingFor(1.0, test_support::kFixtureSize);
    settings.colours.line = c.line;
    settings.colours.background.reset();
    settings.colours.fill = c.fill;
    PngSink sink(settings, test_support::kFixturePictureSize);
    ASSERT_FALSE(sink.put(1, *fixture.drawing, fixture.faces.get()).failed()) << c.what;
    EXPECT_EQ(pngColourType(readFile(dir.file("TEST01.PNG")).value_or("")), c.type) << c.what;
  }
}

// A whole run with a fill and several workers: each worker builds its frames' faces, so the
// files are the same with 1 and 4 jobs, and the chip is filled (more than a hundred pixels
// of the fill's colour in every frame, between lines a few pixels apart).
TEST_F(PngSinkTest, FilledRunsAreTheSameOnEveryNumberOfWorkers) {
  const std::string convert = test_support::imageMagickConvert();
  ImageSettings settings;
  settings.size = 120;
  settings.colours.fill = Colour{255, 0, 0};
  std::vector<std::string> first;
  for (const int jobs : {1, 4}) {
    const auto m = walkingModel(5, kPins);
    PngSink sink(settings, m->pictureSize);
    const SinkRun run = runSink(*m, sink, jobs);
    ASSERT_TRUE(run.ok) << "jobs " << jobs << ": " << run.err;
    std::vector<std::string> bytes;
    for (int k = 1; k <= 5; ++k) {
      const std::string name = dir.file("TEST0" + std::to_string(k) + ".PNG");
      bytes.push_back(readFile(name).value_or(""));
      if (convert.empty() || jobs != 4) continue;
      std::string error;
      const auto images = test_support::decodeWithImageMagick(convert, name, 120, error);
      ASSERT_EQ(images.size(), 1u) << error;
      int red = 0;
      for (int i = 0; i < 120 * 120; ++i) {
        const std::uint8_t* px = images[0].rgba.data() + 4 * i;
        red += px[0] == 255 && px[1] == 0 && px[2] == 0 ? 1 : 0;
      }
      EXPECT_GT(red, 100) << "frame " << k << ": the chip is not filled";
    }
    if (first.empty()) {
      first = bytes;
    } else {
      EXPECT_EQ(bytes, first) << "jobs " << jobs;
    }
  }
}

}  // namespace
}  // namespace tarvolk
