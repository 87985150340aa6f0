#include "output/svg_sink.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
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

// The file the animations are written to (the name a run without -o gives).
constexpr const char* kDefaultSvgName = "tarvolk.svg";

using test_support::compareInk;
using test_support::describe;
using test_support::drawingSegments;
using test_support::drawModelFrame;
using test_support::InkReport;
using test_support::newDrawing;
using test_support::readFile;
using test_support::runSink;
using test_support::runTool;
using test_support::SinkRun;
using test_support::walkingModel;

constexpr int kWalkingFrames = 24;
constexpr int kWalkingPins = 16;
// Numbers are written with six decimals at most.
constexpr double kNumberTolerance = 5e-7 + 1e-12;
// Pixel coordinates are written to a hundredth of a pixel.
constexpr double kPixelTolerance = 0.005 + 1e-9;

// ---- reading the file back ----

// The value of attribute name in the first tag of text that starts at from.
std::string attribute(std::string_view text, std::size_t from, std::string_view name) {
  const std::size_t end = text.find('>', from);
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = text.find(key, from);
  if (at == std::string_view::npos || at > end) return "";
  const std::size_t value = at + key.size();
  return std::string(text.substr(value, text.find('"', value) - value));
}

struct SvgFrame {
  std::string id;
  bool hidden = false;  // hidden by default
  std::string begin;
  std::string duration;
  std::vector<std::vector<std::pair<double, double>>> polylines;
};

std::vector<std::pair<double, double>> parsePoints(const std::string& points) {
  std::vector<std::pair<double, double>> result;
  std::istringstream in(points);
  std::string pair;
  while (in >> pair) {
    const std::size_t comma = pair.find(',');
    result.emplace_back(std::strtod(pair.substr(0, comma).c_str(), nullptr),
                        std::strtod(pair.substr(comma + 1).c_str(), nullptr));
  }
  return result;
}

// The frame groups of the file in their order.
std::vector<SvgFrame> readFrames(std::string_view text) {
  std::vector<SvgFrame> frames;
  const std::string_view kFrameTag = "<g class=\"frame\"";
  for (std::size_t at = text.find(kFrameTag); at != std::string_view::npos;
       at = text.find(kFrameTag, at + 1)) {
    SvgFrame frame;
    frame.id = attribute(text, at, "id");
    frame.hidden = attribute(text, at, "visibility") == "hidden";
    const std::size_t end = text.find("</g>", at);
    const std::size_t set = text.find("<set ", at);
    if (set < end) {
      frame.begin = attribute(text, set, "begin");
      frame.duration = attribute(text, set, "dur");
    }
    for (std::size_t p = text.find("<polyline ", at); p < end; p = text.find("<polyline ", p + 1)) {
      frame.polylines.push_back(parsePoints(attribute(text, p, "points")));
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Where the image shows picture point (x, z): lines `lineWidth` pixels wide in an image of
// `size` pixels over a picture square of side pictureSize.
struct ImageGeometry {
  int size = 480;
  double lineWidth = 1.0;
  double pictureSize = 12.5;
};

using PixelRun = std::vector<std::pair<double, double>>;

// A segment by its ends to a hundredth of a pixel (as the file writes them), the lesser end
// first, so that both directions are one segment.
using SegmentKey = std::array<long long, 4>;
SegmentKey segmentKey(std::pair<double, double> a, std::pair<double, double> b) {
  std::array<long long, 2> p{std::llround(a.first * 100), std::llround(a.second * 100)};
  std::array<long long, 2> q{std::llround(b.first * 100), std::llround(b.second * 100)};
  if (q < p) std::swap(p, q);
  return {p[0], p[1], q[0], q[1]};
}

// The polylines of a drawing as they should appear: runs of two or more finite points, in
// the image's pixels, each segment once: one that an earlier polyline (or the same one)
// already has is left out, and the run breaks there. With border false the last polyline
// (the border square) is left out.
std::vector<PixelRun> expectedPolylines(const Drawing& d, const ImageGeometry& g,
                                        bool border = true) {
  std::vector<PixelRun> polylines;
  std::set<SegmentKey> seen;
  const int count = border ? d.polylineCount : d.polylineCount - 1;
  for (int i = 0; i < count; ++i) {
    PixelRun points;  // the polyline's points; a gap where a point cannot be drawn
    std::vector<bool> gapBefore;
    bool gap = false;
    for (int k = polylineStart(d, i); k < d.ends[i]; ++k) {
      const Point3 p = d.points[k];
      if (std::isfinite(p.x) && std::isfinite(p.z) && std::abs(p.x) <= 1.25e7 &&
          std::abs(p.z) <= 1.25e7) {
        const test_support::PixelPoint px =
            test_support::toPixel(p, g.size, g.pictureSize, g.lineWidth);
        points.emplace_back(px.c, px.r);
        gapBefore.push_back(gap);
        gap = false;
      } else {
        gap = true;
      }
    }
    PixelRun run;
    const auto flush = [&] {
      if (run.size() >= 2) polylines.push_back(run);
      run.clear();
    };
    for (std::size_t k = 0; k < points.size(); ++k) {
      if (k == 0 || gapBefore[k] || !seen.insert(segmentKey(points[k - 1], points[k])).second) {
        flush();
        run.push_back(points[k]);
        continue;
      }
      run.push_back(points[k]);
    }
    flush();
  }
  return polylines;
}

void expectSamePolylines(const std::vector<std::vector<std::pair<double, double>>>& actual,
                         const std::vector<std::vector<std::pair<double, double>>>& expected,
                         const std::string& context) {
  ASSERT_EQ(actual.size(), expected.size()) << context;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(actual[i].size(), expected[i].size()) << context << ", polyline " << i;
    for (std::size_t k = 0; k < actual[i].size(); ++k) {
      EXPECT_NEAR(actual[i][k].first, expected[i][k].first, kPixelTolerance)
          << context << ", polyline " << i << ", point " << k;
      EXPECT_NEAR(actual[i][k].second, expected[i][k].second, kPixelTolerance)
          << context << ", polyline " << i << ", point " << k;
    }
  }
}

class SvgSinkTest : public ::testing::Test, public test_support::SinkFolder {
 protected:
  // The walking run into tarvolk.svg with the settings; its file text.
  std::string writeWalkingRun(const ImageSettings& settings) {
    const auto m = walkingModel(kWalkingFrames, kWalkingPins);
    SvgSink sink(kDefaultSvgName, settings, m->pictureSize);
    const SinkRun run = runSink(*m, sink);
    EXPECT_TRUE(run.ok) << run.err;
    EXPECT_EQ(run.out, "  file:  tarvolk.svg\n");
    EXPECT_EQ(run.err, "");
    return readFile("tarvolk.svg").value_or("");
  }
};

TEST_F(SvgSinkTest, HoldsEveryFrameAsItsPolylinesShownInTurn) {
  const std::string text = writeWalkingRun(ImageSettings{});
  EXPECT_EQ(files(), std::vector<std::string>{"tarvolk.svg"});
  const std::size_t svg = text.find("<svg ");
  ASSERT_NE(svg, std::string::npos);
  EXPECT_EQ(attribute(text, svg, "xmlns"), "http://www.w3.org/2000/svg");
  EXPECT_EQ(attribute(text, svg, "width"), "480");
  EXPECT_EQ(attribute(text, svg, "height"), "480");
  // The image in its own pixels: the picture square inset by half a line, z upward, as
  // the points below are mapped.
  EXPECT_EQ(attribute(text, svg, "viewBox"), "0 0 480 480");
  const std::size_t lines = text.find("<g fill=\"none\"");
  ASSERT_NE(lines, std::string::npos);
  EXPECT_EQ(attribute(text, lines, "transform"), "");
  EXPECT_EQ(attribute(text, lines, "stroke-width"), "1");

  const std::vector<SvgFrame> frames = readFrames(text);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kWalkingFrames));
  const auto model = walkingModel(kWalkingFrames, kWalkingPins);
  auto d = newDrawing();
  for (int k = 1; k <= kWalkingFrames; ++k) {
    const std::string context = "frame " + std::to_string(k);
    const SvgFrame& frame = frames[k - 1];
    EXPECT_EQ(frame.id, "frame" + std::to_string(k)) << context;
    char begin[32];
    std::snprintf(begin, sizeof begin, "clock.begin+%d.%02ds", (k - 1) / 10, (k - 1) % 10 * 10);
    EXPECT_EQ(frame.begin, begin) << context;
    EXPECT_EQ(frame.duration, "0.10s") << context;
    EXPECT_EQ(frame.hidden, k != 1) << context << ": only the first frame shows without animation";
    drawModelFrame(*model, k, *d);
    expectSamePolylines(frame.polylines, expectedPolylines(*d, ImageGeometry{}), context);
  }
  // The first frame is hidden from the end of its time to the end of each round.
  const std::size_t hide = text.find("<set xlink:href=\"#frame1\"");
  ASSERT_NE(hide, std::string::npos);
  EXPECT_EQ(attribute(text, hide, "to"), "hidden");
  EXPECT_EQ(attribute(text, hide, "begin"), "clock.begin+0.10s");
  EXPECT_EQ(attribute(text, hide, "dur"), "2.30s");
  const std::size_t clock = text.find("<animate id=\"clock\"");
  ASSERT_NE(clock, std::string::npos);
  EXPECT_EQ(attribute(text, clock, "dur"), "2.40s") << "24 frames of 0.1 s";
  EXPECT_EQ(attribute(text, clock, "begin"), "0s;clock.end") << "the clock starts again at its end";
}

// Two polylines of the chip often share an edge (an end face and a side); the file strokes
// it once, as overlapping strokes add their edges' coverage and the line looks heavier.
// Every segment the frame's drawing has is there, and none twice.
TEST_F(SvgSinkTest, StrokesEverySegmentOfAFrameOnce) {
  const std::vector<SvgFrame> frames = readFrames(writeWalkingRun(ImageSettings{}));
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kWalkingFrames));
  const auto model = walkingModel(kWalkingFrames, kWalkingPins);
  auto d = newDrawing();
  for (int k = 1; k <= kWalkingFrames; ++k) {
    const std::string context = "frame " + std::to_string(k);
    drawModelFrame(*model, k, *d);
    std::set<SegmentKey> drawn;
    for (int i = 0; i < d->polylineCount; ++i) {
      for (int j = polylineStart(*d, i) + 1; j < d->ends[i]; ++j) {
        const auto a = test_support::toPixel(d->points[j - 1], 480, model->pictureSize, 1.0);
        const auto b = test_support::toPixel(d->points[j], 480, model->pictureSize, 1.0);
        drawn.insert(segmentKey({a.c, a.r}, {b.c, b.r}));
      }
    }
    std::set<SegmentKey> stroked;
    int repeated = 0;
    for (const PixelRun& run : frames[k - 1].polylines) {
      for (std::size_t j = 1; j < run.size(); ++j) {
        if (!stroked.insert(segmentKey(run[j - 1], run[j])).second) ++repeated;
      }
    }
    EXPECT_EQ(repeated, 0) << context << ": segments stroked more than once";
    EXPECT_TRUE(stroked == drawn) << context << ": " << stroked.size() << " segments stroked of "
                                  << drawn.size();
  }
}

TEST_F(SvgSinkTest, IsValidXmlWithOneGroupPerFrame) {
  const std::string xmllint = TARVOLK_XMLLINT;
  if (!test_support::isExecutableFile(xmllint)) GTEST_SKIP() << "xmllint is not installed";
  writeWalkingRun(ImageSettings{});
  const auto check = runTool({xmllint, "--noout", "tarvolk.svg"}, dir.path(), 60);
  EXPECT_EQ(check.exitStatus, 0) << check.err;
  EXPECT_EQ(check.err, "");
  const auto count =
      runTool({xmllint, "--xpath",
               "count(/*[local-name()='svg']//*[local-name()='g'][@class='frame'])", "tarvolk.svg"},
              dir.path(), 60);
  EXPECT_EQ(count.exitStatus, 0) << count.err;
  EXPECT_EQ(count.out, "24\n");
  const auto sets =
      runTool({xmllint, "--xpath",
               "count(//*[local-name()='g'][@class='frame']/*[local-name()='set'])", "tarvolk.svg"},
              dir.path(), 60);
  EXPECT_EQ(sets.out, "24\n") << "one <set> per frame";
}

// Points that cannot be written as SVG numbers break their polyline, and a piece of a
// single point is left out, as the raster images leave it out.
TEST_F(SvgSinkTest, PointsThatCannotBeDrawnBreakThePolyline) {
  const double kNan = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  auto d = newDrawing();
  for (const Point3 p : {Point3{1, 0, 1}, Point3{2, 0, 2}, Point3{kNan, 0, 0}, Point3{3, 0, 3},
                         Point3{4, 0, 4}, Point3{5, 0, 5}}) {
    addPoint(*d, p);
  }
  endPolyline(*d);
  for (const Point3 p : {Point3{kInf, 0, 1}, Point3{6, 0, 6}, Point3{7, 0, 2e7}}) addPoint(*d, p);
  endPolyline(*d);
  for (const Point3 p : {Point3{-0.5, 9, 8}, Point3{0.25, -3, 8.125}}) addPoint(*d, p);
  endPolyline(*d);
  {
    SvgSink sink(kDefaultSvgName, ImageSettings{}, 12.5);
    ASSERT_FALSE(sink.put(1, *d).failed());
    const SinkResult done = sink.finish();
    ASSERT_FALSE(done.failed());
    EXPECT_EQ(done.stored, "tarvolk.svg");
  }
  const std::string text = readFile("tarvolk.svg").value_or("");
  const std::vector<SvgFrame> frames = readFrames(text);
  ASSERT_EQ(frames.size(), 1u);
  // 479 / 12.5 = 38.32 pixels a unit from pixel 0.5, rows from 479.5 upward.
  const auto px = [](double x, double z) {
    return std::pair<double, double>{0.5 + 38.32 * x, 479.5 - 38.32 * z};
  };
  expectSamePolylines(
      frames[0].polylines,
      {{px(1, 1), px(2, 2)}, {px(3, 3), px(4, 4), px(5, 5)}, {px(-0.5, 8), px(0.25, 8.125)}},
      "frame 1");
  EXPECT_EQ(text.find("nan"), std::string::npos);
  EXPECT_EQ(text.find("inf"), std::string::npos);
}

// A picture square of any size that can be drawn fills the image: its coordinates are
// pixels, not picture units that round to nothing.
TEST_F(SvgSinkTest, APictureSquareOfAnySizeFillsTheImage) {
  for (const double side : {1e-300, 1e-9, 12.5, 1e9, 1e300}) {
    auto d = newDrawing();
    for (const Point3 p : {Point3{0, 0, 0}, Point3{0, 0, side}, Point3{side, 0, side},
                           Point3{side, 0, 0}, Point3{0, 0, 0}}) {
      addPoint(*d, p);
    }
    endPolyline(*d);
    {
      SvgSink sink(kDefaultSvgName, ImageSettings{}, side);
      ASSERT_FALSE(sink.put(1, *d).failed()) << side;
      ASSERT_FALSE(sink.finish().failed()) << side;
    }
    const std::string text = readFile("tarvolk.svg").value_or("");
    EXPECT_EQ(attribute(text, text.find("<svg "), "viewBox"), "0 0 480 480") << side;
    EXPECT_NE(text.find("points=\"0.5,479.5 0.5,0.5 479.5,0.5 479.5,479.5 0.5,479.5\""),
              std::string::npos)
        << side << ": the square is not the image's edge";
  }
}

TEST_F(SvgSinkTest, TakesItsSizeLineWidthAndDelayFromTheSettings) {
  ImageSettings settings;
  settings.size = 1000;
  settings.lineWidth = 4;
  settings.delay = 125;
  const std::string text = writeWalkingRun(settings);
  const std::size_t svg = text.find("<svg ");
  EXPECT_EQ(attribute(text, svg, "width"), "1000");
  EXPECT_EQ(attribute(text, svg, "height"), "1000");
  EXPECT_EQ(attribute(text, svg, "viewBox"), "0 0 1000 1000");
  // A line width of 4 in a 480-pixel image is 4 x 1000 / 480 = 8.33 pixels in this one.
  const std::size_t lines = text.find("<g fill=\"none\"");
  EXPECT_EQ(attribute(text, lines, "stroke-width"), "8.33");
  const std::vector<SvgFrame> frames = readFrames(text);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kWalkingFrames));
  EXPECT_EQ(frames[0].begin, "clock.begin+0.00s");
  EXPECT_EQ(frames[1].begin, "clock.begin+1.25s");
  EXPECT_EQ(frames[23].begin, "clock.begin+28.75s");
  EXPECT_EQ(frames[23].duration, "1.25s");
  EXPECT_EQ(attribute(text, text.find("<animate id=\"clock\""), "dur"), "30.00s");
}

// A sink of the default name and settings, made by the helpers that run the walking frames.
std::unique_ptr<FrameSink> makeDefaultSvgSink(double pictureSize, const FileCalls& calls) {
  return std::make_unique<SvgSink>(kDefaultSvgName, ImageSettings{}, pictureSize, calls);
}

TEST_F(SvgSinkTest, RunWithoutFramesMakesNoFile) {
  test_support::expectNoFileWithoutFrames(kWalkingPins, makeDefaultSvgSink);
}

TEST_F(SvgSinkTest, FailureLeavesOneErrorAndTheEarlierFile) {
  test_support::expectFaultsKeepTheEarlierFile("tarvolk.svg", kWalkingFrames, kWalkingPins,
                                               makeDefaultSvgSink,
                                               test_support::singleFileFaults());
}

TEST_F(SvgSinkTest, FolderInTheWayFailsTheRename) {
  test_support::expectAFolderInTheWayStays("tarvolk.svg", 3, kWalkingPins, makeDefaultSvgSink);
}

// ---- drawn by a renderer ----

// The SVG drawn by librsvg (which shows frame 1, the one visible without the animation) has
// the ink of the PNG of the same frame: the darkness of all pixels added up agrees within a
// few percent, and pixel by pixel the two are close (a peak signal-to-noise ratio of 40 dB
// or more). A segment stroked twice adds its edges' coverage: 15 % more ink, 30 dB.
TEST_F(SvgSinkTest, RenderedAsAViewerShowsItHasTheInkOfThePngOfTheFrame) {
  const std::string rsvg = TARVOLK_RSVG_CONVERT;
  if (!test_support::isExecutableFile(rsvg)) GTEST_SKIP() << "rsvg-convert is not installed";
  constexpr double kMaxInkDifference = 0.03;
  constexpr double kMinPsnr = 40.0;
  writeWalkingRun(ImageSettings{});
  const auto render = runTool({rsvg, "-o", "shown.png", "tarvolk.svg"}, dir.path(), 60);
  ASSERT_EQ(render.exitStatus, 0) << render.err;
  std::string error;
  const test_support::GreyImage shown = test_support::readPng(dir.file("shown.png"), error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(shown.width, 480);
  ASSERT_EQ(shown.height, 480);

  const auto model = walkingModel(kWalkingFrames, kWalkingPins);
  auto d = newDrawing();
  drawModelFrame(*model, 1, *d);
  Raster raster(ImageSettings{}, model->pictureSize);
  ASSERT_TRUE(raster.isReady());
  raster.draw(*d);
  std::vector<std::uint8_t> row(480);
  double svgInk = 0, pngInk = 0, squares = 0;
  for (int r = 0; r < 480; ++r) {
    raster.readGreyRow(r, row.data());
    for (int c = 0; c < 480; ++c) {
      const double a = shown.at(c, r), b = row[static_cast<std::size_t>(c)];
      svgInk += 255 - a;
      pngInk += 255 - b;
      squares += (a - b) * (a - b);
    }
  }
  ASSERT_GT(pngInk, 0);
  const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / (480.0 * 480.0)));
  EXPECT_NEAR(svgInk / pngInk, 1.0, kMaxInkDifference) << "PSNR " << psnr << " dB";
  EXPECT_GE(psnr, kMinPsnr) << "ink " << svgInk << " against the PNG's " << pngInk;
}

// ---- played by a browser ----

// A browser shows the animation by itself: headless Chromium, its clock run ahead by a
// virtual time, takes screenshots. Each shows one frame whole and nothing else; they do not
// all show the same frame; and a screenshot after the first round still shows a frame,
// which it would not if the animation stopped (every frame is hidden outside its time).
// Which frame a screenshot shows is not checked against its time: Chromium's virtual clock
// runs a frame or so ahead of the budget and now and then stops short of it.
class SvgInBrowserTest : public SvgSinkTest {
 protected:
  // The file of a screenshot of url in a window of side pixels after `milliseconds` of the
  // page; a reason to skip when Chromium cannot run here.
  std::optional<std::string> takeScreenshot(const std::string& url, int side, int milliseconds,
                                            std::string& skip) {
    const std::string chromium = TARVOLK_CHROMIUM;
    if (!test_support::isExecutableFile(chromium)) {
      skip = "Chromium is not installed";
      return std::nullopt;
    }
    const std::string shot = dir.file("shot.png");
    ::unlink(shot.c_str());
    std::vector<std::string> argv = {chromium, "--headless"};
    if (::geteuid() == 0) argv.push_back("--no-sandbox");  // Chromium refuses root otherwise
    const std::string window = std::to_string(side) + "," + std::to_string(side);
    for (const std::string& arg :
         {std::string("--disable-gpu"), std::string("--disable-dev-shm-usage"),
          std::string("--no-first-run"), std::string("--hide-scrollbars"),
          std::string("--force-device-scale-factor=1"), "--window-size=" + window,
          "--user-data-dir=" + dir.file("profile"),
          "--virtual-time-budget=" + std::to_string(milliseconds), "--screenshot=" + shot, url}) {
      argv.push_back(arg);
    }
    const auto run = runTool(argv, dir.path(), 90);
    if (!run.started || run.timedOut || run.exitStatus != 0 || !readFile(shot)) {
      std::ostringstream why;
      why << "Chromium cannot take a screenshot here (" << (run.timedOut ? "timed out" : "")
          << " exit " << run.exitStatus
          << "): " << run.err.substr(run.err.size() > 400 ? run.err.size() - 400 : 0);
      skip = why.str();
      return std::nullopt;
    }
    return shot;
  }

  // The screenshot after `milliseconds` of the animation; a reason to skip when Chromium
  // cannot run here.
  std::optional<test_support::GreyImage> screenshot(int milliseconds, std::string& skip) {
    const auto shot = takeScreenshot("file://" + dir.file("tarvolk.svg"), 480, milliseconds, skip);
    if (!shot) return std::nullopt;
    std::string error;
    test_support::GreyImage image = test_support::readPng(*shot, error);
    if (!error.empty()) {
      ADD_FAILURE() << "the screenshot cannot be read: " << error;
      return std::nullopt;
    }
    return image;
  }
};

TEST_F(SvgInBrowserTest, ChromiumPlaysTheFramesInTurnAndLoops) {
  // Times within the first round of 2.4 s, and one in the second.
  const int kMilliseconds[] = {550, 1250, 2950};
  constexpr double kMinDarkInside = 0.99;
  constexpr double kMinCovered = 0.95;
  writeWalkingRun(ImageSettings{});
  const auto model = walkingModel(kWalkingFrames, kWalkingPins);
  std::vector<std::vector<test_support::Segment>> segments;
  auto d = newDrawing();
  for (int k = 1; k <= kWalkingFrames; ++k) {
    drawModelFrame(*model, k, *d);
    segments.push_back(drawingSegments(*d, 480, model->pictureSize, 1.0));
  }
  std::vector<int> shown;
  for (const int milliseconds : kMilliseconds) {
    const std::string context = "after " + std::to_string(milliseconds) + " ms";
    std::string skip;
    const auto shot = screenshot(milliseconds, skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_TRUE(shot.has_value()) << context;
    ASSERT_EQ(shot->width, 480) << context;
    ASSERT_EQ(shot->height, 480) << context;
    // The frame the screenshot shows: the one whose lines hold most of its dark pixels.
    int best = 0;
    InkReport bestInk;
    for (int k = 1; k <= kWalkingFrames; ++k) {
      const InkReport ink = compareInk(*shot, segments[k - 1], 1.0);
      if (best == 0 || ink.darkInsideShare() > bestInk.darkInsideShare()) {
        best = k;
        bestInk = ink;
      }
    }
    EXPECT_GE(bestInk.darkInsideShare(), kMinDarkInside)
        << context << ", frame " << best << ": " << describe(bestInk);
    EXPECT_GE(bestInk.coveredShare(), kMinCovered)
        << context << ", frame " << best << ": " << describe(bestInk);
    shown.push_back(best);
  }
  EXPECT_FALSE(shown[0] == shown[1] && shown[1] == shown[2])
      << "every screenshot shows frame " << shown[0];
}

// The colours as attributes, read with xmllint: the background rectangle's fill (none over
// a transparent background), the lines' stroke, and each frame's faces as one path filled
// in the fill colour before its polylines.
TEST_F(SvgSinkTest, WritesTheColoursAsFillAndStroke) {
  const std::string xmllint = TARVOLK_XMLLINT;
  if (!test_support::isExecutableFile(xmllint)) GTEST_SKIP() << "xmllint is not installed";
  const struct {
    const char* what;
    const char* background;  // "" for none
    const char* stroke;
    const char* fill;  // "" for none
  } cases[] = {
      {"black on white", "#ffffff", "#000000", ""},
      {"red on yellow", "#ffff00", "#ff0000", ""},
      {"filled light grey", "#ffffff", "#000000", "#d0d0d0"},
      {"navy on yellow, red fill", "#ffff00", "#000080", "#ff0000"},
      {"black on transparent", "", "#000000", ""},
      {"red on transparent, grey fill", "", "#ff0000", "#d0d0d0"},
  };
  const auto xpath = [&](const std::string& expression) {
    const auto run = runTool({xmllint, "--xpath", expression, "tarvolk.svg"}, dir.path(), 60);
    return run.out;
  };
  const test_support::ColourFixture fixture = test_support::makeColourFixture();
  for (const test_support::ColourCase& c : test_support::colourCases()) {
    const auto* expected = std::find_if(std::begin(cases), std::end(cases), [&](const auto& e) {
      return std::string(e.what) == c.what;
    });
    ASSERT_NE(expected, std::end(cases)) << c.what;
    ImageSettings settings;
    settings.size = test_support::kFixtureSize;
    settings.lineWidth = test_support::lineWidthSettingFor(1.0, test_support::kFixtureSize);
    settings.colours = c.colours;
    {
      SvgSink sink(kDefaultSvgName, settings, test_support::kFixturePictureSize);
      ASSERT_FALSE(sink.put(1, *fixture.drawing, fixture.faces.get()).failed()) << c.what;
      ASSERT_FALSE(sink.put(2, *fixture.drawing, fixture.faces.get()).failed()) << c.what;
      ASSERT_FALSE(sink.finish().failed()) << c.what;
    }
    const auto check = runTool({xmllint, "--noout", "tarvolk.svg"}, dir.path(), 60);
    EXPECT_EQ(check.exitStatus, 0) << c.what << ": " << check.err;
    const std::string rects = "/*[local-name()='svg']/*[local-name()='rect'][@fill]";
    if (*expected->background == '\0') {
      EXPECT_EQ(xpath("count(" + rects + ")"), "0\n") << c.what;
    } else {
      EXPECT_EQ(xpath("string(" + rects + "/@fill)"), std::string(expected->background) + "\n")
          << c.what;
    }
    EXPECT_EQ(xpath("string(/*[local-name()='svg']/*[local-name()='g']/@stroke)"),
              std::string(expected->stroke) + "\n")
        << c.what;
    const std::string paths = "//*[local-name()='g'][@class='frame']/*[local-name()='path']";
    if (*expected->fill == '\0') {
      EXPECT_EQ(xpath("count(" + paths + ")"), "0\n") << c.what;
      continue;
    }
    EXPECT_EQ(xpath("count(" + paths + ")"), "2\n") << c.what << ": one path a frame";
    EXPECT_EQ(xpath("string(" + paths + "/@fill)"), std::string(expected->fill) + "\n") << c.what;
    EXPECT_EQ(xpath("string(" + paths + "/@stroke)"), "none\n") << c.what;
    // The path comes before every polyline of its frame, so that the lines lie over it.
    EXPECT_EQ(xpath("count(" + paths + "/preceding-sibling::*[local-name()='polyline'])"), "0\n")
        << c.what;
    // Three triangles, each a closed sub-path.
    const std::string d = xpath("string(" + paths + "/@d)");
    EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), 3) << c.what << ": " << d;
    EXPECT_EQ(std::count(d.begin(), d.end(), 'Z'), 3) << c.what << ": " << d;
  }
}

// Chromium shows the picture in an HTML page of another colour: the page shows through
// where the background is none, the fill fills the square with no seam along its diagonal,
// the lines lie over it in their colour.
TEST_F(SvgInBrowserTest, ChromiumShowsTheColoursOverThePage) {
  const std::string convert = test_support::imageMagickConvert();
  if (convert.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const Colour page{0, 255, 0};
  const int side = 200;
  const test_support::ColourFixture fixture = test_support::makeColourFixture();
  {
    std::ofstream html(dir.file("page.html"));
    html << "<!DOCTYPE html><html><body style=\"margin:0;background:#00ff00\">"
            "<img src=\"tarvolk.svg\" style=\"display:block\"></body></html>\n";
  }
  for (const test_support::ColourCase& c : test_support::colourCases()) {
    if (c.colours.background) continue;  // the transparent ones
    ImageSettings settings;
    settings.size = test_support::kFixtureSize;
    settings.lineWidth = test_support::lineWidthSettingFor(1.0, test_support::kFixtureSize);
    settings.colours = c.colours;
    {
      SvgSink sink(kDefaultSvgName, settings, test_support::kFixturePictureSize);
      ASSERT_FALSE(sink.put(1, *fixture.drawing, fixture.faces.get()).failed()) << c.what;
      ASSERT_FALSE(sink.finish().failed()) << c.what;
    }
    std::string skip;
    const auto shot = takeScreenshot("file://" + dir.file("page.html"), side, 200, skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    std::string error;
    const auto images = test_support::decodeWithImageMagick(convert, *shot, side, error);
    ASSERT_EQ(images.size(), 1u) << c.what << ": " << error;
    // The picture as it shows on the page: the page's colour for its background.
    test_support::RgbaImage picture{test_support::kFixtureSize, test_support::kFixtureSize, {}};
    for (int r = 0; r < test_support::kFixtureSize; ++r) {
      const std::uint8_t* row = images[0].at(0, r);
      picture.rgba.insert(picture.rgba.end(), row, row + 4 * test_support::kFixtureSize);
    }
    PictureColours shown = c.colours;
    shown.background = page;
    test_support::expectFixtureColours(picture, shown, 2, c.what);
    // Beyond the picture, the page.
    EXPECT_EQ(test_support::describePixel(images[0].at(150, 150)), "rgba(0, 255, 0, 255)")
        << c.what;
  }
}

}  // namespace
}  // namespace tarvolk
