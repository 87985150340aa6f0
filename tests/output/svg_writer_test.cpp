/*
 * Checks the SVG writer at three levels: the text of single numbers, the structure of the finished
 * file, and what headless Chromium shows when it plays it. The file tests write a run through the
 * sink, read the text back with a small string-searching reader, and compare the polylines with
 * ones worked out from the same drawings. That reader knows the tag and attribute layout the tests
 * look for and is no general XML parser, so a change in the markup may need a change here too. The
 * browser tests build on the same fixture and skip themselves where Chromium cannot run.
 */
#include "output/svg_writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "output/image_settings.hpp"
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
using test_support::drawingSegments;
using test_support::drawModelFrame;
using test_support::InkReport;
using test_support::newDrawing;
using test_support::readFile;
using test_support::runSink;
using test_support::runTool;
using test_support::SinkRun;
using test_support::walkingModel;

// Several expectations spell this count out: "24\n" from xmllint, frames[23], and total times of
// 2.40s and 30.00s. Change them together with it.
constexpr int kWalkingFrames = 24;
constexpr int kWalkingPins = 16;
// Numbers are written with six decimals at most.
constexpr double kNumberTolerance = 5e-7 + 1e-12;

// ---- the numbers ----

std::string svgNumber(double v) {
  char text[kMaxSvgNumberLength];
  // The length comes from the return value, so the text needs no terminating zero.
  return std::string(text, formatSvgNumber(v, text));
}

TEST(FormatSvgNumberTest, WritesTheShortestSixDecimalText) {
  struct Case {
    double value;
    const char* text;
  };
  // The cases cover rounding and trimming. -7.1234564 rounds to -7.123456, and 9.9999996 rounds up
  // to 10.000000, which loses its zeros and its point. The zeros of 100 stand before the point and
  // must stay. Whatever rounds to zero from below, such as -1e-9, must come out without a minus
  // sign.
  const Case kCases[] = {
      {12.5, "12.5"},
      {-0.25, "-0.25"},
      {3.0, "3"},
      {0.0, "0"},
      {-0.0, "0"},
      {-1e-9, "0"},
      {1e-7, "0"},
      {2.000001, "2.000001"},
      {-7.1234564, "-7.123456"},
      {1234567.125, "1234567.125"},
      {0.1, "0.1"},
      {100.0, "100"},
      {-40.0, "-40"},
      {9.9999996, "10"},
      {1e20, "100000000000000000000"},
  };
  for (const Case& c : kCases) EXPECT_EQ(svgNumber(c.value), c.text) << "value " << c.value;
}

TEST(FormatSvgNumberTest, IgnoresTheLocale) {
  const char* kCommaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
  // Copied into a string because a later setlocale call may overwrite the text that the returned
  // pointer refers to.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  const char* found = nullptr;
  for (const char* name : kCommaLocales) {
    // A successful call has already switched the locale, so the loop stops there. A failed one
    // changes nothing, which is why the skip below has nothing to restore.
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      found = name;
      break;
    }
  }
  if (found == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const std::string text = svgNumber(-3.75);
  // Restored before the check, so that the rest of the process, including strtod in the readers
  // below, works with the earlier locale again.
  std::setlocale(LC_NUMERIC, before.c_str());
  EXPECT_EQ(text, "-3.75") << "in " << found;
}

// ---- reading the file back ----

// The value of attribute name in the first tag of text that starts at from.
std::string attribute(std::string_view text, std::size_t from, std::string_view name) {
  const std::size_t end = text.find('>', from);
  // The leading space makes the whole name match: asking for "width" must not find the end of
  // "stroke-width".
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = text.find(key, from);
  // A match beyond the tag's end belongs to a later tag and counts as absent.
  if (at == std::string_view::npos || at > end) return "";
  const std::size_t value = at + key.size();
  return std::string(text.substr(value, text.find('"', value) - value));
}

// One frame group as read back. The times stay text, so that the tests compare their exact
// spelling; both are empty when the group has no <set>.
struct SvgFrame {
  std::string id;
  std::string begin;
  std::string duration;
  std::vector<std::vector<std::pair<double, double>>> polylines;
};

// Reads pairs separated by white space, each split at its comma: "1,2 3.5,4" gives (1, 2) and
// (3.5, 4).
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
    // The first closing tag is taken as the group's own, so this works as long as a frame group
    // holds no group inside it.
    const std::size_t end = text.find("</g>", at);
    const std::size_t set = text.find("<set ", at);
    // npos is the largest value, so this one comparison turns down both a missing <set> and one
    // that belongs to a later frame. The polyline loop below ends by the same rule.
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

// The polylines of a drawing as they should appear: runs of two or more finite points.
std::vector<std::vector<std::pair<double, double>>> expectedPolylines(const Drawing& d) {
  std::vector<std::vector<std::pair<double, double>>> polylines;
  for (int i = 0; i < d.polylineCount; ++i) {
    std::vector<std::pair<double, double>> run;
    // Clears the run even when it is too short to keep; otherwise a lone point would be joined to
    // the points after the break.
    const auto flush = [&] {
      if (run.size() >= 2) polylines.push_back(run);
      run.clear();
    };
    for (int k = polylineStart(d, i); k < d.ends[i]; ++k) {
      const Point3 p = d.points[k];
      if (std::isfinite(p.x) && std::isfinite(p.z) && std::abs(p.x) <= 1.25e7 &&
          std::abs(p.z) <= 1.25e7) {
        // The picture shows x and z; y is dropped and is not checked for being finite either.
        run.emplace_back(p.x, p.z);
      } else {
        flush();
      }
    }
    // Ends the run with its polyline, so that points of two neighbouring polylines are not joined.
    flush();
  }
  return polylines;
}

// The size checks guard the indexing that follows. They leave this helper alone on failure, so the
// calling test goes on to its next frame.
void expectSamePolylines(const std::vector<std::vector<std::pair<double, double>>>& actual,
                         const std::vector<std::vector<std::pair<double, double>>>& expected,
                         const std::string& context) {
  ASSERT_EQ(actual.size(), expected.size()) << context;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(actual[i].size(), expected[i].size()) << context << ", polyline " << i;
    for (std::size_t k = 0; k < actual[i].size(); ++k) {
      EXPECT_NEAR(actual[i][k].first, expected[i][k].first, kNumberTolerance)
          << context << ", polyline " << i << ", point " << k;
      EXPECT_NEAR(actual[i][k].second, expected[i][k].second, kNumberTolerance)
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
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void. A
    // missing file comes back as empty text, and the caller's searches then fail.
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
  // Half a line width of margin around the picture square, in picture units: 0.5 pixels at
  // (480 - 1) / 12.5 pixels per unit.
  const double margin = 0.5 * 12.5 / 479;
  std::istringstream viewBox(attribute(text, svg, "viewBox"));
  double box[4] = {};
  viewBox >> box[0] >> box[1] >> box[2] >> box[3];
  EXPECT_NEAR(box[0], -margin, kNumberTolerance);
  EXPECT_NEAR(box[1], -margin, kNumberTolerance);
  EXPECT_NEAR(box[2], 12.5 + 2 * margin, 2 * kNumberTolerance);
  EXPECT_NEAR(box[3], 12.5 + 2 * margin, 2 * kNumberTolerance);
  const std::size_t lines = text.find("<g fill=\"none\"");
  ASSERT_NE(lines, std::string::npos);
  // The matrix maps a height z to 12.5 - z: the ground at 0 lands on the lower edge at 12.5, and a
  // point at 12.5 on the upper edge at 0.
  EXPECT_EQ(attribute(text, lines, "transform"), "matrix(1 0 0 -1 0 12.5)") << "z upward";
  EXPECT_NEAR(std::strtod(attribute(text, lines, "stroke-width").c_str(), nullptr), 2 * margin,
              kNumberTolerance);

  const std::vector<SvgFrame> frames = readFrames(text);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kWalkingFrames));
  const auto model = walkingModel(kWalkingFrames, kWalkingPins);
  auto d = newDrawing();
  for (int k = 1; k <= kWalkingFrames; ++k) {
    const std::string context = "frame " + std::to_string(k);
    const SvgFrame& frame = frames[k - 1];
    EXPECT_EQ(frame.id, "frame" + std::to_string(k)) << context;
    char begin[32];
    // Whole-number arithmetic keeps the expected text exact: frame 24 starts after 23 tenths, so
    // 23 / 10 gives 2 and 23 % 10 * 10 gives 30, which makes "clock.begin+2.30s".
    std::snprintf(begin, sizeof begin, "clock.begin+%d.%02ds", (k - 1) / 10, (k - 1) % 10 * 10);
    EXPECT_EQ(frame.begin, begin) << context;
    EXPECT_EQ(frame.duration, "0.10s") << context;
    drawModelFrame(*model, k, *d);
    expectSamePolylines(frame.polylines, expectedPolylines(*d), context);
  }
  const std::size_t clock = text.find("<animate id=\"clock\"");
  ASSERT_NE(clock, std::string::npos);
  EXPECT_EQ(attribute(text, clock, "dur"), "2.40s") << "24 frames of 0.1 s";
  EXPECT_EQ(attribute(text, clock, "begin"), "0s;clock.end") << "the clock starts again at its end";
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
  // The NaN point splits this polyline into a piece of two points and one of three.
  for (const Point3 p : {Point3{1, 0, 1}, Point3{2, 0, 2}, Point3{kNan, 0, 0}, Point3{3, 0, 3},
                         Point3{4, 0, 4}, Point3{5, 0, 5}}) {
    addPoint(*d, p);
  }
  endPolyline(*d);
  // Nothing of this polyline remains: the first point is infinite, the last lies beyond the limit
  // of 1.25e7, and the 6 between them stands alone.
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
  expectSamePolylines(frames[0].polylines,
                      {{{1, 1}, {2, 2}}, {{3, 3}, {4, 4}, {5, 5}}, {{-0.5, 8}, {0.25, 8.125}}},
                      "frame 1");
  // The whole file is searched, not just the points, so markup containing these letters would fail
  // as well.
  EXPECT_EQ(text.find("nan"), std::string::npos);
  EXPECT_EQ(text.find("inf"), std::string::npos);
}

TEST_F(SvgSinkTest, TakesItsSizeLineWidthAndDelayFromTheSettings) {
  ImageSettings settings;
  settings.size = 1000;
  settings.lineWidth = 4;
  // The delay counts hundredths of a second, so 125 is 1.25 s: frame 24 begins at 23 * 1.25 =
  // 28.75 s and the round lasts 24 * 1.25 = 30 s.
  settings.delay = 125;
  const std::string text = writeWalkingRun(settings);
  const std::size_t svg = text.find("<svg ");
  EXPECT_EQ(attribute(text, svg, "width"), "1000");
  EXPECT_EQ(attribute(text, svg, "height"), "1000");
  // Half the line width, 2 pixels, at (1000 - 4) / 12.5 pixels per unit: about 0.0251 units.
  const double margin = 2 * 12.5 / 996;
  const std::size_t lines = text.find("<g fill=\"none\"");
  EXPECT_NEAR(std::strtod(attribute(text, lines, "stroke-width").c_str(), nullptr), 2 * margin,
              kNumberTolerance);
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

// ---- played by a browser ----

// A browser shows the animation by itself: headless Chromium, its clock run ahead by a
// virtual time, takes screenshots. Each shows one frame whole and nothing else; they do not
// all show the same frame; and a screenshot after the first round still shows a frame,
// which it would not if the animation stopped (every frame is hidden outside its time).
// Which frame a screenshot shows is not checked against its time: Chromium's virtual clock
// runs a frame or so ahead of the budget and now and then stops short of it.
class SvgInBrowserTest : public SvgSinkTest {
 protected:
  // The screenshot after `milliseconds` of the animation; a reason to skip when Chromium
  // cannot run here.
  std::optional<test_support::GreyImage> screenshot(int milliseconds, std::string& skip) {
    const std::string chromium = TARVOLK_CHROMIUM;
    if (!test_support::isExecutableFile(chromium)) {
      skip = "Chromium is not installed";
      return std::nullopt;
    }
    // An earlier call's screenshot is removed first, or it would pass for this one's if Chromium
    // wrote none.
    const std::string shot = dir.file("shot.png");
    ::unlink(shot.c_str());
    // The window has the default picture size and a scale factor of 1, so one pixel of the
    // screenshot is one pixel of the drawing.
    const auto run =
        runTool({chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--no-first-run", "--hide-scrollbars", "--force-device-scale-factor=1",
                 "--window-size=480,480", "--user-data-dir=" + dir.file("profile"),
                 "--virtual-time-budget=" + std::to_string(milliseconds), "--screenshot=" + shot,
                 "file://" + dir.file("tarvolk.svg")},
                dir.path(), 90);
    if (!run.started || run.timedOut || run.exitStatus != 0 || !readFile(shot)) {
      std::ostringstream why;
      // Only the last 400 characters of the error output are kept.
      why << "Chromium cannot take a screenshot here (" << (run.timedOut ? "timed out" : "")
          << " exit " << run.exitStatus
          << "): " << run.err.substr(run.err.size() > 400 ? run.err.size() - 400 : 0);
      skip = why.str();
      return std::nullopt;
    }
    std::string error;
    test_support::GreyImage image = test_support::readPng(shot, error);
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
  // The two shares catch opposite faults: dark pixels off the frame's lines, as from a second
  // frame showing, and lines of the frame that are missing from the screenshot.
  constexpr double kMinDarkInside = 0.99;
  constexpr double kMinCovered = 0.95;
  writeWalkingRun(ImageSettings{});
  const auto model = walkingModel(kWalkingFrames, kWalkingPins);
  std::vector<std::vector<test_support::Segment>> segments;
  auto d = newDrawing();
  for (int k = 1; k <= kWalkingFrames; ++k) {
    drawModelFrame(*model, k, *d);
    // Size 480 and line width 1 are the default settings the file was written with; the segments
    // have to match them to lie on the drawn lines.
    segments.push_back(drawingSegments(*d, 480, model->pictureSize, 1.0));
  }
  std::vector<int> shown;
  for (const int milliseconds : kMilliseconds) {
    const std::string context = "after " + std::to_string(milliseconds) + " ms";
    std::string skip;
    const auto shot = screenshot(milliseconds, skip);
    // Comes before the check for a value, since a skipped screenshot has none either.
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_TRUE(shot.has_value()) << context;
    ASSERT_EQ(shot->width, 480) << context;
    ASSERT_EQ(shot->height, 480) << context;
    // The frame the screenshot shows: the one whose lines hold most of its dark pixels.
    int best = 0;
    InkReport bestInk;
    for (int k = 1; k <= kWalkingFrames; ++k) {
      const InkReport ink = compareInk(*shot, segments[k - 1], 1.0);
      // Frames count from 1, so 0 means none chosen yet and the first is taken whatever its share.
      // On a tie the earlier frame stays.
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
  // Fails only when all three agree, as the first and the last may rightly show the same frame.
  EXPECT_FALSE(shown[0] == shown[1] && shown[1] == shown[2])
      << "every screenshot shows frame " << shown[0];
}

}  // namespace
}  // namespace tarvolk
