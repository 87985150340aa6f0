// The tarvolk executable itself, run in fresh temporary directories.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/device_nodes.hpp"
#include "support/frame_checks.hpp"
#include "support/plot_lines.hpp"
#include "support/run_lines.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::expectDefaultFrameText;
using test_support::listDirectory;
using test_support::ProgramOptions;
using test_support::ProgramResult;
using test_support::ProgramRun;
using test_support::readFile;
using test_support::runTarvolk;
using test_support::splitLines;
using test_support::TempDir;
using test_support::writeFile;

using test_support::fileLines;
using test_support::frameName;
using test_support::kDialogue;

// The names of frames 1..count, sorted.
std::vector<std::string> frameNames(int count) {
  // The list is compared whole with a directory listing, so its order matters: as strings,
  // TEST100.DAT sorts between TEST10.DAT and TEST11.DAT. The qualified call is needed because the
  // plain name finds this one-argument function.
  return test_support::frameNames(1, count);
}

// A frame file of the built-in model.
void expectDefaultFrame(const std::optional<std::string>& text, const std::string& context) {
  // A failed ASSERT returns from this helper only, not from the calling test. Here it keeps the
  // next line from dereferencing an empty optional.
  ASSERT_TRUE(text.has_value()) << context << ": no such file";
  expectDefaultFrameText(*text, context);
}

// Every file in dir is a frame TEST01.DAT .. TESTnn.DAT, each the same default frame.
void expectCompleteIdenticalFrames(const TempDir& dir, int count, const std::string& context) {
  // The whole listing must match, so a surplus file fails the check just as a missing frame does.
  EXPECT_EQ(listDirectory(dir.path()), frameNames(count)) << context;
  // With no frames there is no TEST01.DAT to serve as the reference, and the listing check has
  // already said all there is to say.
  if (count == 0) return;
  const std::optional<std::string> first = readFile(dir.file(frameName(1)));
  expectDefaultFrame(first, context + ", TEST01.DAT");
  for (int k = 2; k <= count; ++k) {
    // Both sides are optionals, so a missing frame compares unequal to the reference text instead
    // of crashing the test.
    EXPECT_EQ(readFile(dir.file(frameName(k))), first) << context << ", " << frameName(k);
  }
}

// The text must begin with start, and its first newline must be its last character. Callers must
// pass a non-empty start: for empty error output both sides of the second check are npos and
// agree, so only the first check fails.
void expectOneErrorLine(const ProgramResult& result, const std::string& start,
                        const std::string& context) {
  EXPECT_EQ(result.err.rfind(start, 0), 0u) << context << ": " << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << context << ": " << result.err;
}

// For runs that need nothing but a folder and typed answers. The first input line answers the
// number of pictures, the second the number of pins; tests needing a signal, a limit or arguments
// fill in ProgramOptions themselves.
ProgramResult runIn(const TempDir& dir, const std::string& input) {
  ProgramOptions options;
  options.workDir = dir.path();
  options.input = input;
  return runTarvolk(options);
}

TEST(Program, DefaultRunWritesTenIdenticalFramesAndSaysSo) {
  TempDir dir;
  const ProgramResult result = runIn(dir, "10\n16\n");
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, kDialogue + fileLines(10));
  EXPECT_EQ(result.err, "");
  expectCompleteIdenticalFrames(dir, 10, "10 and 16");
}

// One row of the table below. errorStart selects the checks: when null, the run must succeed and
// write frames files; otherwise the folder must stay empty and frames is not consulted.
struct AnswerCase {
  const char* what;
  const char* input;
  int exitCode;
  int frames;
  const char* errorStart;  // nullptr: nothing on standard error
};

// Each row gets its own folder, so files from one run can't count for the next. 2147483648 is one
// more than the largest 32-bit int, 2147483647, and is refused, while zero or negative pictures
// are a successful run without frames.
TEST(Program, AnswersDecideTheFramesOrRefuseTheRun) {
  const AnswerCase cases[] = {
      {"no input: both defaults", "", 0, 10, nullptr},
      {"unreadable: both defaults", "abc\n", 0, 10, nullptr},
      {"12.5: twelve pictures, default pins", "12.5\n", 0, 12, nullptr},
      {"one picture", "1\n16\n", 0, 1, nullptr},
      {"no pictures", "0\n", 0, 0, nullptr},
      {"negative pictures", "-5\n16\n", 0, 0, nullptr},
      {"pictures beyond int", "2147483648\n", 1, 0, "tarvolk: number of pictures out of range: "},
      {"pins beyond int", "2\n2147483648\n", 1, 0, "tarvolk: pin number out of range: "},
      {"one pin too many", "3\n34\n", 1, 0, "tarvolk: cannot draw 34 pins"},
      {"negative pins", "3\n-1\n", 1, 0, "tarvolk: cannot draw -1 pins"},
  };
  for (const AnswerCase& c : cases) {
    TempDir dir;
    const ProgramResult result = runIn(dir, c.input);
    ASSERT_TRUE(result.exited) << c.what;
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
    // Only the dialogue before its last "  pinnumber" is required of every row, since a run
    // refused at the first answer need not have reached the pin question. Accepted rows are
    // compared with the full dialogue below.
    EXPECT_EQ(result.out.rfind(kDialogue.substr(0, kDialogue.rfind("  pinnumber")), 0), 0u)
        << c.what << ": " << result.out;
    if (c.errorStart == nullptr) {
      EXPECT_EQ(result.err, "") << c.what;
      EXPECT_EQ(result.out, kDialogue + fileLines(c.frames)) << c.what;
      expectCompleteIdenticalFrames(dir, c.frames, c.what);
    } else {
      expectOneErrorLine(result, c.errorStart, c.what);
      EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{}) << c.what;
    }
  }
}

TEST(Program, TheMostPinsThatFitAreDrawn) {
  TempDir dir;
  const ProgramResult result = runIn(dir, "2\n32\n");
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(listDirectory(dir.path()), frameNames(2));
  // 32 pins are 16 positions: the nine body polylines and four pin polylines for each
  // position end with a break line, and the square closes the file.
  const std::optional<std::string> text = readFile(dir.file("TEST01.DAT"));
  ASSERT_TRUE(text.has_value());
  const std::vector<std::string_view> lines = splitLines(*text);
  const auto breaks = std::count(lines.begin(), lines.end(), std::string_view());
  // That makes 9 + 64 = 73 empty lines.
  EXPECT_EQ(breaks, 9 + 4 * 16);
  // Guards the index below: with fewer than six lines the unsigned subtraction would wrap round.
  ASSERT_GE(lines.size(), 6u);
  // An empty line sixth from the end leaves exactly five lines after the last break, which belong
  // to the square.
  EXPECT_EQ(lines[lines.size() - 6], "");
  EXPECT_EQ(lines.back(), "0.000000  0.000000");
  EXPECT_EQ(readFile(dir.file("TEST02.DAT")), text);
}

// With both streams in one file, as `2>&1 | cat` gives, the error line comes after the file
// lines of the frames stored before it: standard output is flushed before it is written.
TEST(Program, AnErrorLineComesAfterEverythingPrintedBeforeIt) {
  TempDir dir;
  // A directory already holding the third frame's name makes that frame fail after two have been
  // stored, so there is printed output for the error line to follow.
  ASSERT_EQ(::mkdir(dir.file("TEST03.DAT").c_str(), 0755), 0);
  ProgramOptions options;
  options.workDir = dir.path();
  options.input = "10\n16\n";
  options.errorToOutput = true;
  const ProgramResult result = runTarvolk(options);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 1);
  const std::string before = kDialogue + fileLines(2);
  // This has to be an ASSERT: if the output were shorter than before, the substr on the next line
  // would throw.
  ASSERT_EQ(result.out.substr(0, before.size()), before) << result.out;
  const std::string error = result.out.substr(before.size());
  EXPECT_EQ(error.rfind("tarvolk: cannot ", 0), 0u) << error;
  EXPECT_NE(error.find("TEST03.DAT: Is a directory\n"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), error.size() - 1) << "not one line: " << error;
}

TEST(Program, AStandardInputThatCannotBeReadIsReported) {
  TempDir dir;
  ProgramOptions options;
  options.workDir = dir.path();
  // Unlike empty input, which is accepted and gives both defaults, a failing read must end the run
  // with an error and no frames.
  options.unreadableInput = true;
  const ProgramResult result = runTarvolk(options);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "tarvolk: cannot read standard input: Bad file descriptor\n");
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{});
}

// Arguments are options now: one that is not is a usage error, before the banner and
// before anything is read or written.
TEST(Program, AnArgumentThatIsNotAnOptionIsAUsageError) {
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"TEST01.DAT"},
       "tarvolk: unexpected argument 'TEST01.DAT' (the program takes options only)\n"},
      {{"-v"}, "tarvolk: unknown option '-v'\n"},
      {{"--pictures", "2", "--frobnicate"}, "tarvolk: unknown option '--frobnicate'\n"},
  };
  for (const auto& c : cases) {
    // The last argument is the offending one in each row, including the row where a valid option
    // and its value come first.
    const std::string context = c.args.back();
    TempDir dir;
    ProgramOptions options;
    options.workDir = dir.path();
    // These answers are valid, so a run that overlooked the bad argument would print the dialogue
    // and leave two frames, failing the checks below.
    options.input = "2\n16\n";
    options.args = c.args;
    const ProgramResult result = runTarvolk(options);
    ASSERT_TRUE(result.exited) << context;
    // Usage errors have their own exit code, 2; the failures tested elsewhere in this file end
    // with 1.
    EXPECT_EQ(result.exitCode, 2) << context;
    EXPECT_EQ(result.out, "") << context;
    EXPECT_EQ(result.err, c.line + std::string("Try 'tarvolk --help' for more information.\n"))
        << context;
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{}) << context;
  }
}

TEST(Program, FromTheHundredthFrameNamesHaveThreeDigits) {
  TempDir dir;
  // 101 frames cross the change of width: TEST99.DAT is followed by TEST100.DAT and TEST101.DAT,
  // with no zero in front.
  const ProgramResult result = runIn(dir, "101\n16\n");
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, kDialogue + fileLines(101));
  expectCompleteIdenticalFrames(dir, 101, "101 frames");
  EXPECT_TRUE(readFile(dir.file("TEST100.DAT")).has_value());
  EXPECT_FALSE(readFile(dir.file("TEST0100.DAT")).has_value());
}

TEST(Program, AFrameThatCannotBeCreatedStopsTheRunThere) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("TEST03.DAT").c_str(), 0755), 0);
  const ProgramResult result = runIn(dir, "10\n16\n");
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "tarvolk: cannot create TEST03.DAT: Is a directory\n");
  EXPECT_EQ(result.out, kDialogue + fileLines(2));
  EXPECT_EQ(listDirectory(dir.path()),
            (std::vector<std::string>{"TEST01.DAT", "TEST02.DAT", "TEST03.DAT"}));
  expectDefaultFrame(readFile(dir.file("TEST01.DAT")), "TEST01.DAT");
  EXPECT_EQ(readFile(dir.file("TEST02.DAT")), readFile(dir.file("TEST01.DAT")));
  struct stat info {};
  ASSERT_EQ(::stat(dir.file("TEST03.DAT").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The directory in the way must survive as an empty directory, neither replaced by a frame nor
  // used to hold one.
  EXPECT_EQ(listDirectory(dir.file("TEST03.DAT")), std::vector<std::string>{});
}

// Under a file-size limit the writes of a frame fail (the program ignores the signal the
// limit would send), are reported, and leave no partial file.
TEST(Program, AFileSizeLimitFailsTheWriteInsteadOfKillingTheRun) {
  // The limits below must sit exactly at the edge, so the size of a frame is measured from a real
  // run rather than written down here.
  std::size_t frameSize = 0;
  {
    TempDir dir;
    ASSERT_EQ(runIn(dir, "1\n16\n").exitCode, 0);
    const std::optional<std::string> text = readFile(dir.file("TEST01.DAT"));
    ASSERT_TRUE(text.has_value());
    frameSize = text->size();
  }
  const struct {
    rlim_t limit;
    // A limit equal to the frame size must pass for all three frames, because it applies to each
    // file and not to their sum. One byte less must already fail.
    bool fits;
  } cases[] = {{frameSize, true}, {frameSize - 1, false}, {4096, false}};
  for (const auto& c : cases) {
    TempDir dir;
    ProgramOptions options;
    options.workDir = dir.path();
    options.input = "3\n16\n";
    options.fileSizeLimit = c.limit;
    const ProgramResult result = runTarvolk(options);
    const std::string context = "limit " + std::to_string(c.limit);
    ASSERT_TRUE(result.exited) << context << ": ended by signal " << result.signal;
    if (c.fits) {
      EXPECT_EQ(result.exitCode, 0) << context;
      EXPECT_EQ(result.err, "") << context;
      expectCompleteIdenticalFrames(dir, 3, context);
    } else {
      EXPECT_EQ(result.exitCode, 1) << context;
      EXPECT_EQ(result.err, "tarvolk: cannot write TEST01.DAT: File too large\n") << context;
      // The failed frame gets no file line: only the dialogue has been printed.
      EXPECT_EQ(result.out, kDialogue) << context;
      EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{}) << context;
    }
  }
}

TEST(Program, AStandardOutputThatCannotBeWrittenFailsTheRun) {
  TempDir dir;
  ProgramOptions options;
  options.workDir = dir.path();
  options.input = "2\n16\n";
  // Standard output on a full device made in the folder: every write to it fails.
  if (!test_support::makeFullDevice(dir.file("full"))) {
    GTEST_SKIP() << "mknod: " << std::strerror(errno);
  }
  options.stdoutPath = dir.file("full");
  const ProgramResult result = runTarvolk(options);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "tarvolk: cannot write standard output: No space left on device\n");
}

TEST(Program, ARerunReplacesTheFramesOfTheSameNamesOnly) {
  TempDir dir;
  // One long and one short old file: any old bytes surviving in either would break the comparisons
  // with the default frame.
  writeFile(dir.file("TEST01.DAT"), std::string(100000, 'x'));
  writeFile(dir.file("TEST02.DAT"), "short\n");
  writeFile(dir.file("TEST07.DAT"), "not part of this run\n");
  writeFile(dir.file("notes.txt"), "kept\n");
  const ProgramResult result = runIn(dir, "3\n16\n");
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);
  // The listing is in byte order, which puts the capital names before notes.txt.
  EXPECT_EQ(listDirectory(dir.path()),
            (std::vector<std::string>{"TEST01.DAT", "TEST02.DAT", "TEST03.DAT", "TEST07.DAT",
                                      "notes.txt"}));
  expectDefaultFrame(readFile(dir.file("TEST01.DAT")), "TEST01.DAT");
  EXPECT_EQ(readFile(dir.file("TEST02.DAT")), readFile(dir.file("TEST01.DAT")));
  EXPECT_EQ(readFile(dir.file("TEST03.DAT")), readFile(dir.file("TEST01.DAT")));
  EXPECT_EQ(readFile(dir.file("TEST07.DAT")), "not part of this run\n");
  EXPECT_EQ(readFile(dir.file("notes.txt")), "kept\n");
}

TEST(Program, FramesGetThePermissionsTheUmaskLeaves) {
  // The expected mode is 0666 with the umask bits cleared; for example, 0666 without 027 is 0640.
  // A frame created with fixed private permissions would pass only the last row.
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}};
  for (const auto& c : cases) {
    TempDir dir;
    ProgramOptions options;
    options.workDir = dir.path();
    options.input = "1\n16\n";
    options.umask = c.umask;
    ASSERT_EQ(runTarvolk(options).exitCode, 0);
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("TEST01.DAT").c_str(), &info), 0);
    // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits,
    // so an unexpected special bit fails too.
    EXPECT_EQ(info.st_mode & 07777, c.mode) << "umask " << std::oct << c.umask;
  }
}

// The frame files under their names in dir, the hidden temporary file being written left
// out: a signal removes that one, so it must not count as a frame already there.
std::size_t storedFrameCount(const TempDir& dir) {
  const std::vector<std::string> names = listDirectory(dir.path());
  return static_cast<std::size_t>(std::count_if(
      names.begin(), names.end(), [](const std::string& n) { return n.front() != '.'; }));
}

// Waits until dir holds at least count frame files; false after the time is up.
bool waitForFiles(const TempDir& dir, std::size_t count) {
  // The steady clock keeps the deadline unaffected by changes to the system time. Only the folder
  // is watched, so if the program ends early with too few frames, the wait lasts the full 30
  // seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (storedFrameCount(dir) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The frames a killed run leaves: TEST01.DAT up to some frame, each complete.
void expectOnlyCompleteFramesLeft(const TempDir& dir, std::size_t atLeast,
                                  const std::string& context) {
  // Hidden files are counted here on purpose. With 25 frames and one leftover temporary file the
  // size is 26, so TEST01.DAT to TEST26.DAT are expected and the listing check fails.
  const std::vector<std::string> left = listDirectory(dir.path());
  ASSERT_GE(left.size(), atLeast) << context;
  expectCompleteIdenticalFrames(dir, static_cast<int>(left.size()), context);
}

// The run must still be going when the signal arrives, so it is asked for far more frames than the
// 20 that are waited for.
constexpr int kLongRun = 20000;
constexpr std::size_t kFilesBeforeSignal = 20;

TEST(Program, AnInterruptedRunLeavesOnlyCompleteFrames) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string context = std::string("signal ") + strsignal(signal);
    TempDir dir;
    ProgramOptions options;
    options.workDir = dir.path();
    options.input = std::to_string(kLongRun) + "\n16\n";
    // The run must go on alongside the test, which needs its pid to send the signal; wait() then
    // collects the result.
    ProgramRun run(options);
    ASSERT_TRUE(waitForFiles(dir, kFilesBeforeSignal)) << context;
    ASSERT_EQ(::kill(run.pid(), signal), 0) << context;
    const ProgramResult result = run.wait();
    // The process must be ended by the signal itself, so that its parent sees the interruption;
    // exiting with a code after cleaning up would fail here.
    ASSERT_TRUE(result.signaled) << context << ": exit code " << result.exitCode;
    EXPECT_EQ(result.signal, signal) << context;
    expectOnlyCompleteFramesLeft(dir, kFilesBeforeSignal, context);
  }
}

TEST(Program, ASignalIgnoredAtTheStartStaysIgnored) {
  TempDir dir;
  ProgramOptions options;
  options.workDir = dir.path();
  options.input = std::to_string(kLongRun) + "\n16\n";
  // The program starts with SIGINT already ignored, as a parent may arrange, and must not replace
  // that with its own handling.
  options.ignoredSignals = {SIGINT};
  ProgramRun run(options);
  ASSERT_TRUE(waitForFiles(dir, kFilesBeforeSignal));
  ASSERT_EQ(::kill(run.pid(), SIGINT), 0);
  // The run goes on writing frames after the ignored signal.
  const std::size_t afterInterrupt = storedFrameCount(dir);
  // The count is taken after the signal was sent, so ten further frames show that the run
  // continued: with 25 stored then, at least 35 must appear.
  ASSERT_TRUE(waitForFiles(dir, afterInterrupt + 10)) << "the run stopped after SIGINT";
  // SIGTERM was not ignored at the start, so it must still end the run, which also spares the test
  // waiting for all 20000 frames.
  ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
  const ProgramResult result = run.wait();
  ASSERT_TRUE(result.signaled) << "exit code " << result.exitCode;
  EXPECT_EQ(result.signal, SIGTERM);
  expectOnlyCompleteFramesLeft(dir, afterInterrupt + 10, "SIGINT ignored, then SIGTERM");
}

}  // namespace
}  // namespace tarvolk
