/*
 * Runs PngSink over short walking models and compares what it announces, stores and reports with
 * what is expected. The successful runs check the lines of output, the names in the folder and,
 * through readPng, the decoded pictures. The failing runs get their error either from injected
 * file calls or from a real folder standing at a picture's name, and check that the run ends at
 * that frame. The tests share one fixture folder, so those that loop over cases clear away their
 * pictures between rounds.
 */
#include "output/png_writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "output/image_settings.hpp"
#include "support/file_faults.hpp"
#include "support/image_checks.hpp"
#include "support/image_files.hpp"
#include "support/image_sink_runs.hpp"
#include "support/run_program.hpp"
#include "support/sink_runs.hpp"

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

// SinkFolder supplies dir and files(). The tests mix dir.file(name) with bare names in ::unlink
// and ::mkdir, which works only while the working directory is that same folder.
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
    settings.lineWidth = c.lineWidth;
    PngSink sink(settings, m->pictureSize);
    const SinkRun run = runSink(*m, sink);
    ASSERT_TRUE(run.ok) << context.str() << ": " << run.err;
    EXPECT_EQ(run.out, "  file:  TEST01.PNG\n  file:  TEST02.PNG\n  file:  TEST03.PNG\n")
        << context.str();
    EXPECT_EQ(files(), (std::vector<std::string>{"TEST01.PNG", "TEST02.PNG", "TEST03.PNG"}))
        << context.str();

    // The expected lines come from a second model built with the same arguments, so they do not
    // depend on the state in which the run leaves m.
    const auto model = walkingModel(frames, kPins);
    auto frame = newDrawing();
    for (int k = 1; k <= frames; ++k) {
      // A single digit follows "TEST0", so this name is right for frames 1 to 9 only; raising
      // frames beyond that needs another way to build it.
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
    // The next size writes the same three names. Left in place, these pictures could stand in for
    // ones that the next run failed to store.
    for (const std::string& f : files()) ::unlink(f.c_str());
  }
}

// Frames 10 and on have names of their own length, as the plot-data files do.
TEST_F(PngSinkTest, NamesFramesLikeThePlotFiles) {
  // Eleven frames cross from one digit to two and give two names beyond the change, TEST10 and
  // TEST11.
  const auto m = walkingModel(11, kPins);
  ImageSettings settings;
  settings.size = 32;
  PngSink sink(settings, m->pictureSize);
  const SinkRun run = runSink(*m, sink);
  ASSERT_TRUE(run.ok) << run.err;
  std::string expected;
  // The names are spelled out rather than computed, so the step from TEST09 to TEST10 is checked
  // independently of any numbering code.
  for (const char* name : {"TEST01", "TEST02", "TEST03", "TEST04", "TEST05", "TEST06", "TEST07",
                           "TEST08", "TEST09", "TEST10", "TEST11"}) {
    expected += std::string("  file:  ") + name + ".PNG\n";
  }
  EXPECT_EQ(run.out, expected);
}

// The earlier content is no PNG at all, so reading back a width of 480, the default size, shows
// that the new picture took its place. The folder listing shows that no additional file stays
// behind.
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
  // The sink must be built with the calls handed in here, as the fault is injected through them.
  const SinkMaker makePng = [](double pictureSize, const FileCalls& calls) {
    return std::make_unique<PngSink>(ImageSettings{}, pictureSize, calls);
  };
  // Each picture is one open, one write (it fits the buffer), one close and one rename:
  // the second call of each kind is the second picture's.
  for (SinkFault c : test_support::singleFileFaults()) {
    c.at = 2;
    const std::string context = describeFault(c);
    // Written anew for each fault, so every round starts with known content to lose.
    writeFile("TEST02.PNG", "earlier");
    const FaultyRun r = runWalkingFramesWithFault(3, kPins, makePng, c);
    EXPECT_TRUE(r.faults.faulted) << context;
    // A search rather than an equality: the failing call may concern a longer name that contains
    // TEST02.PNG.
    EXPECT_NE(r.faults.faultedName.find("TEST02.PNG"), std::string::npos)
        << context << ": the call that failed was " << r.faults.faultedName << "'s";
    EXPECT_FALSE(r.run.ok) << context;
    EXPECT_EQ(r.run.out, "  file:  TEST01.PNG\n") << context;
    EXPECT_EQ(r.run.err, faultLine(c, "TEST02.PNG")) << context;
    // Three frames were asked for, so the absence of TEST03.PNG also shows that the run stopped at
    // the failure.
    EXPECT_EQ(files(), (std::vector<std::string>{"TEST01.PNG", "TEST02.PNG"})) << context;
    EXPECT_EQ(readFile("TEST02.PNG"), "earlier") << context;
    ::unlink("TEST01.PNG");
  }
}

// A file cannot be renamed onto a folder: the system refuses with EISDIR, whose text ends the
// expected error line. This exercises the failure with real file calls instead of injected ones.
TEST_F(PngSinkTest, FolderInTheWayFailsTheRename) {
  ASSERT_EQ(::mkdir("TEST02.PNG", 0777), 0);
  const auto m = walkingModel(3, kPins);
  PngSink sink(ImageSettings{}, m->pictureSize);
  const SinkRun run = runSink(*m, sink);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.out, "  file:  TEST01.PNG\n");
  EXPECT_EQ(run.err, "tarvolk: cannot create TEST02.PNG: Is a directory\n");
  // TEST02.PNG in this list is the folder itself, still there after the failed rename.
  EXPECT_EQ(files(), (std::vector<std::string>{"TEST01.PNG", "TEST02.PNG"}));
  // Nothing may have been stored inside the folder either.
  EXPECT_TRUE(listDirectory(dir.file("TEST02.PNG")).empty());
}

}  // namespace
}  // namespace tarvolk
