// The tarvolk executable writing where -o leads: device nodes, FIFOs and standard output
// written in place and never replaced, links followed to the file they name, the folder
// refused before anything is written, the format told by the name and the per-frame names
// of a pattern, the dialogue off standard output when it carries data, and the progress
// line on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "support/device_nodes.hpp"
#include "support/fifo_reader.hpp"
#include "support/option_runs.hpp"
#include "support/run_program.hpp"
#include "support/terminal_run.hpp"
#include "support/tool_run.hpp"

namespace tarvolk {
namespace {

using test_support::expectRefusal;
using test_support::kRefusedStatus;
using test_support::kUsageHint;
using test_support::kUsageStatus;
using test_support::listDirectory;
using test_support::runTool;
using test_support::ToolResult;
using test_support::ProgramOptions;
using test_support::ProgramResult;
using test_support::readFifo;
using test_support::readFile;
using test_support::runTarvolk;
using test_support::runWithoutInput;
using test_support::TempDir;

const std::string kBanner = "  This is TARVOLK Version 1.0 by Emblor \n\n";
// A short bent run, so that its frames differ.
const std::vector<std::string> kRun = {"--preset", "walking", "--pictures", "6", "--pins", "8"};

std::vector<std::string> withArgs(std::vector<std::string> more) {
  std::vector<std::string> args = kRun;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

struct stat entryOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// The bytes of the animation as a plain file gets them: what the other outputs must match.
std::string fileBytes(const std::string& format) {
  TempDir dir;
  const ProgramResult run =
      runWithoutInput(dir, withArgs({"--format", format, "-o", "plain." + format}));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return readFile(dir.file("plain." + format)).value_or("");
}

// As root: -o onto device nodes made in the test's folder. They stay the devices they were,
// nothing else appears beside them, and the full one's refusal is the run's failure.
TEST(OutputTargetProgram, DeviceNodesAreWrittenInPlaceAndStayDevices) {
  TempDir dir;
  if (!test_support::makeNullDevice(dir.file("null")) ||
      !test_support::makeFullDevice(dir.file("full"))) {
    GTEST_SKIP() << "mknod: " << std::strerror(errno);
  }
  ASSERT_EQ(::symlink("null", dir.file("to-null").c_str()), 0);
  for (const char* format : {"gif", "svg"}) {
    for (const char* name : {"null", "to-null"}) {
      const ProgramResult run = runWithoutInput(dir, withArgs({"--format", format, "-o", name}));
      EXPECT_EQ(run.exitCode, 0) << format << " " << name << ": " << run.err;
      EXPECT_EQ(run.out, kBanner + "  file:  " + name + "\n") << format << " " << name;
    }
    const ProgramResult full = runWithoutInput(dir, withArgs({"--format", format, "-o", "full"}));
    EXPECT_EQ(full.exitCode, kRefusedStatus) << format;
    EXPECT_EQ(full.out, kBanner) << format;
    EXPECT_EQ(full.err, "tarvolk: cannot write full: No space left on device\n") << format;
  }
  for (const char* node : {"null", "full"}) {
    const struct stat info = entryOf(dir.file(node));
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << node << " is no longer a character device";
  }
  EXPECT_TRUE(S_ISLNK(entryOf(dir.file("to-null")).st_mode));
  EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"full", "null", "to-null"}));
}

TEST(OutputTargetProgram, AFifoGetsTheSameBytesAsAFile) {
  for (const std::string format : {"gif", "svg"}) {
    const std::string expected = fileBytes(format);
    ASSERT_FALSE(expected.empty()) << format;
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    auto received = readFifo(dir.file("fifo"));
    const ProgramResult run = runWithoutInput(dir, withArgs({"--format", format, "-o", "fifo"}));
    EXPECT_EQ(run.exitCode, 0) << format << ": " << run.err;
    EXPECT_TRUE(received.get() == expected)
        << format << ": the FIFO's bytes differ from the file's";
    EXPECT_TRUE(S_ISFIFO(entryOf(dir.file("fifo")).st_mode)) << format;
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"fifo"}) << format;
  }
}

// -o -: the animation on standard output, the dialogue on standard error; -q leaves the
// dialogue out.
TEST(OutputTargetProgram, StandardOutputCarriesTheAnimationAndTheDialogueMoves) {
  for (const std::string format : {"gif", "svg"}) {
    const std::string expected = fileBytes(format);
    TempDir dir;
    const ProgramResult run = runWithoutInput(dir, withArgs({"--format", format, "-o", "-"}));
    EXPECT_EQ(run.exitCode, 0) << format << ": " << run.err;
    EXPECT_TRUE(run.out == expected) << format << ": standard output differs from the file";
    EXPECT_EQ(run.err, kBanner + "  file:  -\n") << format;
    const ProgramResult quiet =
        runWithoutInput(dir, withArgs({"--format", format, "-o", "-", "-q"}));
    EXPECT_EQ(quiet.exitCode, 0) << format << ": " << quiet.err;
    EXPECT_TRUE(quiet.out == expected) << format << ": -q changed the bytes";
    EXPECT_EQ(quiet.err, "") << format;
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{})
        << format << ": a file named -";
  }
}

// -o - on a terminal: a binary animation is refused before anything is written (its bytes
// would scramble the terminal); the SVG, which is text, is shown.
TEST(OutputTargetProgram, ABinaryAnimationIsNotWrittenOntoATerminal) {
  test_support::TerminalStreams streams;
  streams.output = true;
  streams.error = false;
  for (const std::string format : {"gif", "webp", "mp4", "webm", "svg"}) {
    TempDir dir;
    const auto run =
        test_support::runOnTerminal(withArgs({"--format", format, "-o", "-"}), dir.path(), streams);
    EXPECT_TRUE(listDirectory(dir.path()).empty()) << format;
    if (format == "svg") {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_NE(run.terminal.find("</svg>"), std::string::npos) << format;
      EXPECT_EQ(run.err, kBanner + "  file:  -\n") << format;
      continue;
    }
    EXPECT_EQ(run.exitCode, 1) << format;
    EXPECT_EQ(run.terminal, "") << format << ": written onto the terminal";
    EXPECT_EQ(run.err, "tarvolk: cannot write the " + format +
                           " animation to standard output: it is a terminal; send it to a file "
                           "or a pipe\n")
        << format;
  }
}

// The reader of the pipe goes away: the run fails with EPIPE, it is not killed by SIGPIPE.
TEST(OutputTargetProgram, AReaderThatGoesAwayIsAFailedWrite) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  auto reader = std::async(std::launch::async, [path = dir.file("fifo")] {
    const int fd = ::open(path.c_str(), O_RDONLY);
    char head[16];
    const ssize_t n = fd >= 0 ? ::read(fd, head, sizeof head) : -1;
    if (fd >= 0) ::close(fd);
    return n;
  });
  // More SVG text than a pipe holds, so that a write finds the reader gone.
  const ProgramResult run = runWithoutInput(dir, {"--preset", "walking", "--pictures", "40",
                                                  "--pins", "16", "--format", "svg", "-o", "fifo"});
  EXPECT_GT(reader.get(), 0);
  ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exitCode, kRefusedStatus);
  EXPECT_EQ(run.err, "tarvolk: cannot write fifo: Broken pipe\n");
}

// A link to a file: the file it names gets the animation, the link stays; a link to nothing
// gets its target made; a folder is refused before the banner, and so is the name of a
// folder that does not exist once the file is to be made in it.
TEST(OutputTargetProgram, LinksLeadToTheFileAndFoldersAreRefused) {
  const std::string expected = fileBytes("gif");
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0755), 0);
  test_support::writeFile(dir.file("real/a.gif"), "an earlier animation");
  ASSERT_EQ(::symlink("real/a.gif", dir.file("link.gif").c_str()), 0);
  ASSERT_EQ(::symlink("real/made.gif", dir.file("dangling.gif").c_str()), 0);
  for (const char* name : {"link.gif", "dangling.gif"}) {
    const ProgramResult run = runWithoutInput(dir, withArgs({"-o", name}));
    EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
    EXPECT_TRUE(S_ISLNK(entryOf(dir.file(name)).st_mode)) << name;
  }
  EXPECT_TRUE(readFile(dir.file("real/a.gif")) == expected);
  EXPECT_TRUE(readFile(dir.file("real/made.gif")) == expected);
  EXPECT_EQ(listDirectory(dir.file("real")), (std::vector<std::string>{"a.gif", "made.gif"}));

  const ProgramResult folder = runWithoutInput(dir, withArgs({"--format", "gif", "-o", "real"}));
  expectRefusal(folder, kRefusedStatus, "cannot create real: Is a directory", "a folder");
  const ProgramResult missing = runWithoutInput(dir, withArgs({"-o", "nowhere/w.gif"}));
  EXPECT_EQ(missing.exitCode, kRefusedStatus);
  EXPECT_EQ(missing.err, "tarvolk: cannot create a file in nowhere/: No such file or directory\n");
  // Through a link, the folder named is the one the link leads to.
  ASSERT_EQ(::symlink("elsewhere/w.gif", dir.file("far.gif").c_str()), 0);
  const ProgramResult far = runWithoutInput(dir, withArgs({"-o", "far.gif"}));
  EXPECT_EQ(far.exitCode, kRefusedStatus);
  EXPECT_EQ(far.err, "tarvolk: cannot create a file in elsewhere/: No such file or directory\n");
}

TEST(OutputTargetProgram, TheNameTellsTheFormatAndAMismatchIsAUsageError) {
  TempDir dir;
  const ProgramResult gif = runWithoutInput(dir, withArgs({"-o", "walk.gif"}));
  EXPECT_EQ(gif.exitCode, 0) << gif.err;
  EXPECT_EQ(readFile(dir.file("walk.gif")).value_or("").substr(0, 6), "GIF89a");
  const ProgramResult svg = runWithoutInput(dir, withArgs({"-o", "walk.SVG"}));
  EXPECT_EQ(svg.exitCode, 0) << svg.err;
  EXPECT_EQ(readFile(dir.file("walk.SVG")).value_or("").substr(0, 5), "<?xml");
  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  const Case kCases[] = {
      {{"--format", "gif", "-o", "walk.svg"},
       "--output walk.svg: the name ends in .svg, but the format is gif"},
      {{"-o", "walk"},
       "--output walk: the format cannot be told from the name: end it in .gif, .png, .svg, "
       ".webp, .mp4, .webm or .glb, or give --format"},
      {{"-o", "walk-%3d.png"},
       "--output walk-%3d.png: the frame names' pattern %3d would pad the frame number with "
       "spaces: write %03d to pad it with zeros"},
  };
  for (const Case& c : kCases) {
    const ProgramResult run = runWithoutInput(dir, withArgs(c.args));
    expectRefusal(run, kUsageStatus, c.line, c.line);
  }
  EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"walk.SVG", "walk.gif"}));
}

TEST(OutputTargetProgram, PicturesPerFrameAreNamedByThePattern) {
  TempDir dir;
  const ProgramResult run = runWithoutInput(
      dir, {"--pictures", "12", "--pins", "8", "--size", "64", "-o", "walk-%d.png"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> names;
  std::string lines = kBanner;
  for (int k = 1; k <= 12; ++k) {
    const std::string name =
        std::string("walk-") + (k < 10 ? "0" : "") + std::to_string(k) + ".png";
    names.push_back(name);
    lines += "  file:  " + name + "\n";
  }
  EXPECT_EQ(run.out, lines);
  EXPECT_EQ(listDirectory(dir.path()), names);
  const ProgramResult wide = runWithoutInput(dir, {"--pictures", "2", "--pins", "8", "--size", "64",
                                                   "--format", "png", "-o", "f%%-%04d.png"});
  ASSERT_EQ(wide.exitCode, 0) << wide.err;
  EXPECT_EQ(wide.out, kBanner + "  file:  f%-0001.png\n  file:  f%-0002.png\n");
}

// An animation of no picture is refused before it is begun: the earlier file stays.
TEST(OutputTargetProgram, AnAnimationOfNoPictureIsRefused) {
  TempDir dir;
  test_support::writeFile(dir.file("tarvolk.gif"), "an earlier animation");
  for (const char* pictures : {"0", "-3"}) {
    const ProgramResult run =
        runWithoutInput(dir, {"--pictures", pictures, "--pins", "8", "--format", "gif"});
    EXPECT_EQ(run.exitCode, kRefusedStatus) << pictures;
    EXPECT_EQ(run.out, kBanner) << pictures;
    EXPECT_EQ(run.err, std::string("tarvolk: cannot write tarvolk.gif: an animation needs at least "
                                   "one picture, not ") +
                           pictures + "\n");
  }
  EXPECT_EQ(readFile(dir.file("tarvolk.gif")), "an earlier animation");
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"tarvolk.gif"});
}

// --progress on a terminal: the line is drawn over itself and cleared at the end; the
// file: lines on standard output stay as they are.
TEST(OutputTargetProgram, TheProgressLineShowsOnATerminalAndIsCleared) {
  TempDir dir;
  const auto run =
      test_support::runOnTerminal(withArgs({"--format", "gif", "--progress"}), dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.terminal;
  EXPECT_EQ(run.out, kBanner + "  file:  tarvolk.gif\n");
  // Each drawing: back to the start, the text, the rest of the line cleared; how many there
  // are depends on the time (ten a second at most), the first and the clearing do not.
  EXPECT_EQ(run.terminal.rfind("\rframe 1 of 6", 0), 0u) << run.terminal;
  std::vector<std::string> drawings;
  for (std::size_t at = 0; at < run.terminal.size();) {
    const std::size_t next = run.terminal.find('\r', at + 1);
    drawings.push_back(run.terminal.substr(at, next == std::string::npos ? next : next - at));
    at = next;
  }
  ASSERT_GE(drawings.size(), 2u) << run.terminal;
  for (std::size_t i = 0; i + 1 < drawings.size(); ++i) {
    EXPECT_EQ(drawings[i].rfind("\rframe ", 0), 0u) << drawings[i];
    EXPECT_NE(drawings[i].find(" of 6"), std::string::npos) << drawings[i];
    EXPECT_EQ(drawings[i].substr(drawings[i].size() - 3), "\033[K") << drawings[i];
  }
  EXPECT_EQ(drawings.back(), "\r\033[K") << "the line is not cleared at the end: " << run.terminal;
  EXPECT_EQ(run.terminal.find('\n'), std::string::npos) << "a line end on the terminal";
  // -q and --no-progress keep it off the terminal, --no-progress over --progress too.
  for (const char* off : {"-q", "--no-progress"}) {
    const auto quiet =
        test_support::runOnTerminal(withArgs({"--format", "gif", "--progress", off}), dir.path());
    EXPECT_EQ(quiet.exitCode, 0) << off;
    EXPECT_EQ(quiet.terminal, "") << off;
  }
}

// Standard output on the same terminal: each file: line starts on a line of its own, the
// progress line taken off before it and drawn again after it.
TEST(OutputTargetProgram, FileLinesOnTheMetersTerminalAreWrittenUnderIt) {
  TempDir dir;
  test_support::TerminalStreams streams;
  streams.output = true;
  const auto run = test_support::runOnTerminal(
      {"--pictures", "4", "--pins", "8", "--size", "64", "--format", "png", "--progress"},
      dir.path(), streams);
  ASSERT_EQ(run.exitCode, 0) << run.terminal;
  const std::string& shown = run.terminal;
  EXPECT_EQ(shown.rfind(kBanner, 0), 0u) << shown;
  int fileLines = 0;
  for (std::size_t at = shown.find("  file:  "); at != std::string::npos;
       at = shown.find("  file:  ", at + 1)) {
    ++fileLines;
    const std::string before = shown.substr(0, at);
    const bool onItsOwnLine =
        before.back() == '\n' ||
        (before.size() >= 4 && before.substr(before.size() - 4) == "\r\033[K");
    EXPECT_TRUE(onItsOwnLine) << "file line " << fileLines << " after: "
                              << before.substr(before.size() > 60 ? before.size() - 60 : 0);
  }
  EXPECT_EQ(fileLines, 4);
  EXPECT_NE(shown.find("\rframe 1 of 4"), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << shown;
}

// A run that fails takes the progress line off before its error line.
TEST(OutputTargetProgram, TheProgressLineGoesBeforeAnErrorLine) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("f3.png").c_str(), 0755), 0);
  const auto run = test_support::runOnTerminal(
      {"--pictures", "5", "--pins", "8", "--size", "64", "-o", "f%d.png", "--progress", "-j", "1"},
      dir.path());
  EXPECT_EQ(run.exitCode, kRefusedStatus) << run.terminal;
  const std::string line = "tarvolk: cannot create f3.png: Is a directory\n";
  ASSERT_GE(run.terminal.size(), line.size() + 4) << run.terminal;
  EXPECT_EQ(run.terminal.substr(run.terminal.size() - line.size()), line) << run.terminal;
  EXPECT_EQ(run.terminal.substr(run.terminal.size() - line.size() - 4, 4), "\r\033[K")
      << "the line is not cleared before the error: " << run.terminal;
  EXPECT_EQ(run.terminal.rfind("\rframe 1 of 5", 0), 0u) << run.terminal;
}

// Where standard error is no terminal the line is never written unless --progress asks,
// and then as plain lines ending with the last frame's.
TEST(OutputTargetProgram, APipeGetsNoProgressUnlessAskedAndThenPlainLines) {
  TempDir dir;
  const ProgramResult plain = runWithoutInput(dir, withArgs({"--format", "svg"}));
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  const ProgramResult forced = runWithoutInput(dir, withArgs({"--format", "svg", "--progress"}));
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(forced.err.rfind("frame 1 of 6", 0), 0u) << forced.err;
  EXPECT_EQ(forced.err.find('\r'), std::string::npos) << forced.err;
  const std::size_t last = forced.err.rfind("frame 6 of 6, ");
  ASSERT_NE(last, std::string::npos) << forced.err;
  EXPECT_EQ(forced.err.find('\n', last), forced.err.size() - 1) << forced.err;
}

// Without --progress: a picture run that lasts over a second shows the line on a terminal,
// and never on a pipe. The run is made long enough (large GIF frames on one thread); on a
// machine fast enough to finish it within the second the check says so and is skipped.
TEST(OutputTargetProgram, ALongRunShowsTheLineOnATerminalOnly) {
  const std::vector<std::string> args = {"--preset", "walking", "--pictures", "30",
                                         "--pins",   "16",      "--format",   "gif",
                                         "--size",   "4096",    "-j",         "1"};
  TempDir dir;
  const auto start = std::chrono::steady_clock::now();
  const auto onTerminal = test_support::runOnTerminal(args, dir.path());
  const auto terminalTime = std::chrono::steady_clock::now() - start;
  const ProgramResult onPipe = runWithoutInput(dir, args);
  const auto pipeTime = std::chrono::steady_clock::now() - start - terminalTime;
  ASSERT_EQ(onTerminal.exitCode, 0) << onTerminal.terminal;
  ASSERT_EQ(onPipe.exitCode, 0) << onPipe.err;
  if (terminalTime < std::chrono::milliseconds(1100) ||
      pipeTime < std::chrono::milliseconds(1100)) {
    GTEST_SKIP() << "the runs took less than a second";
  }
  EXPECT_EQ(onPipe.err, "") << "the pipe got the progress line";
  EXPECT_EQ(onTerminal.terminal.rfind("\rframe ", 0), 0u) << onTerminal.terminal;
  EXPECT_NE(onTerminal.terminal.find(" of 30, "), std::string::npos) << onTerminal.terminal;
  EXPECT_EQ(onTerminal.terminal.substr(onTerminal.terminal.size() - 4), "\r\033[K")
      << onTerminal.terminal;
}

std::string attributeOf(const std::string& text, const std::string& tag, const std::string& name) {
  const std::size_t at = text.find(tag);
  if (at == std::string::npos) return "<no " + tag + ">";
  const std::string key = " " + name + "=\"";
  const std::size_t value = text.find(key, at);
  if (value == std::string::npos || value > text.find('>', at)) return "";
  const std::size_t start = value + key.size();
  return text.substr(start, text.find('"', start) - start);
}

// The SVG is drawn in its pixels: a picture square too small for six decimals still fills
// the image, and the lines keep their look at every size (1 pixel at 480, scaled with it).
TEST(OutputTargetProgram, TheSvgIsDrawnInPixelsAndItsLinesScaleWithTheSize) {
  TempDir dir;
  const ProgramResult tiny = runWithoutInput(
      dir, {"--picture-size", "1e-300", "--pictures", "2", "--pins", "8", "-o", "tiny.svg"});
  ASSERT_EQ(tiny.exitCode, 0) << tiny.err;
  const std::string text = readFile(dir.file("tiny.svg")).value_or("");
  EXPECT_EQ(attributeOf(text, "<svg ", "viewBox"), "0 0 480 480");
  EXPECT_NE(text.find("points=\"0.5,479.5 0.5,0.5 479.5,0.5 479.5,479.5 0.5,479.5\""),
            std::string::npos);
  struct Case {
    std::vector<std::string> args;
    const char* strokeWidth;  // pixels: line width x size / 480, to a hundredth
  };
  const Case kCases[] = {
      {{}, "1"},
      {{"--size", "2048"}, "4.27"},
      {{"--size", "960", "--line-width", "2"}, "4"},
      {{"--size", "240", "--line-width", "0.5"}, "0.25"},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = withArgs({"-o", "w.svg"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult run = runWithoutInput(dir, args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string svg = readFile(dir.file("w.svg")).value_or("");
    EXPECT_EQ(attributeOf(svg, "<g fill=", "stroke-width"), c.strokeWidth) << c.strokeWidth;
  }
}

// -q: no banner and no file: lines; the questions are read without a prompt from a pipe.
TEST(OutputTargetProgram, AQuietRunWritesNothingButItsFiles) {
  TempDir dir;
  ProgramOptions options;
  options.workDir = dir.path();
  options.input = "3\n8\n";
  options.args = {"-q"};
  const ProgramResult run = runTarvolk(options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(listDirectory(dir.path()),
            (std::vector<std::string>{"TEST01.DAT", "TEST02.DAT", "TEST03.DAT"}));
}

// -q at a terminal: no banner and no file: lines, but the questions the options leave open
// are still asked, on standard error, so that the person typing sees what is asked; the
// answers then make the run.
TEST(OutputTargetProgram, AQuietRunAtATerminalStillAsksItsQuestions) {
  TempDir dir;
  test_support::TerminalStreams streams;
  streams.input = true;
  streams.error = true;
  streams.typed = "3\n8\n";
  const auto run = test_support::runOnTerminal({"-q", "--format", "gif"}, dir.path(), streams);
  EXPECT_EQ(run.exitCode, 0) << run.terminal;
  EXPECT_EQ(run.terminal,
            "  number of pictures (for animated gifs)>  pinnumber    (must be a multiple of 4)>");
  EXPECT_EQ(run.out, "") << "the dialogue is left out of standard output";
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"tarvolk.gif"});
}

// A name with a control character or bytes that are no UTF-8 is shown as an option's value
// is, in its file: line and its error line, so each stays one line; an ordinary name is
// written as it is.
TEST(OutputTargetProgram, NamesAreShownEscapedInFileAndErrorLines) {
  const struct {
    std::string name;
    const char* fileLine;  // nullptr: the run fails
    const char* errorLine;
  } cases[] = {
      {"plain walk.gif", "  file:  plain walk.gif\n", ""},
      {"caf\xc3\xa9.gif", "  file:  caf\xc3\xa9.gif\n", ""},
      {"a\nb.gif", "  file:  a\\nb.gif\n", ""},
      {"x\xff" "y.gif", "  file:  x\\xffy.gif\n", ""},
      {"no\x1b[31m/w.gif", nullptr, "tarvolk: cannot create a file in no\\x1b[31m/: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const ToolResult run = runTool(
        {TARVOLK_EXE, "--pictures", "1", "--pins", "16", "--format", "gif", "-o", c.name},
        dir.path(), 30);
    const std::string context = "case " + std::to_string(&c - cases);
    if (c.fileLine != nullptr) {
      EXPECT_EQ(run.exitStatus, 0) << context << ": " << run.err;
      EXPECT_NE(run.out.find(c.fileLine), std::string::npos) << context << ": " << run.out;
      EXPECT_EQ(run.err, c.errorLine) << context;
    } else {
      EXPECT_EQ(run.exitStatus, 1) << context;
      EXPECT_EQ(run.err, c.errorLine) << context;
    }
  }
}

}  // namespace
}  // namespace tarvolk
