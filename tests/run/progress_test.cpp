#include "run/progress.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "support/run_program.hpp"
#include "support/terminal_run.hpp"

namespace tarvolk {
namespace {

constexpr std::int64_t kMs = 1'000'000;  // nanoseconds
constexpr std::int64_t kSecond = 1000 * kMs;

std::int64_t gNow = 0;
std::int64_t fakeNow() {
  return gNow;
}

std::string progressText(std::int64_t done, std::int64_t total, std::int64_t elapsed) {
  char line[kMaxProgressLineLength];
  const int length = formatProgress(done, total, elapsed, line);
  EXPECT_EQ(static_cast<std::size_t>(length), std::string(line).size());
  return line;
}

// On a terminal a line is drawn over itself: back to the start, the text, the rest cleared.
std::string drawn(const std::string& text) {
  return "\r" + text + "\033[K";
}
const std::string kCleared = "\r\033[K";

TEST(ProgressTest, TheLineSaysFramesRateAndTimeLeft) {
  struct Case {
    std::int64_t done;
    std::int64_t total;
    std::int64_t elapsed;
    const char* text;
  };
  const Case kCases[] = {
      {0, 10, 0, "frame 0 of 10"},
      {3, 10, 0, "frame 3 of 10"},  // no time yet, no rate
      // 120 / 29.27 s = 4.0998 frames/s; 1880 frames left take 458.6 s.
      {120, 2000, 29270 * kMs, "frame 120 of 2000, 4.1 frames/s, 7:38 left"},
      {5, 10, 2 * kSecond, "frame 5 of 10, 2.5 frames/s, 0:02 left"},
      {10, 10, 4 * kSecond, "frame 10 of 10, 2.5 frames/s"},
      // 99.96 frames/s still has a decimal; from 100 on the rate is whole.
      {2499, 5000, 25 * kSecond, "frame 2499 of 5000, 100.0 frames/s, 0:25 left"},
      {1000, 5000, 2 * kSecond, "frame 1000 of 5000, 500 frames/s, 0:08 left"},
      // 9999 frames at 0.1 frames/s: 99990 s = 27 h 46 min 30 s.
      {1, 10000, 10 * kSecond, "frame 1 of 10000, 0.1 frames/s, 27:46:30 left"},
      {1, 1000000000000, 3600 * kSecond,
       "frame 1 of 1000000000000, 0.0 frames/s, 99999:59:59 left"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(progressText(c.done, c.total, c.elapsed), c.text)
        << c.done << " of " << c.total << " after " << c.elapsed << " ns";
  }
}

TEST(ProgressTest, TheLongestLineFitsItsBuffer) {
  const std::string text = progressText(INT64_MAX - 1, INT64_MAX, 1);
  EXPECT_LT(text.size(), static_cast<std::size_t>(kMaxProgressLineLength));
  EXPECT_EQ(text.rfind("frame 9223372036854775806 of 9223372036854775807", 0), 0u) << text;
}

// Frame after frame, each at the given time.
void framesAt(ProgressMeter& meter, std::initializer_list<std::int64_t> times) {
  for (const std::int64_t t : times) {
    gNow = t;
    meter.frameDone();
  }
}

class MeterTest : public ::testing::Test {
 protected:
  MeterTest() : out_(std::tmpfile()) { gNow = 5 * kSecond; }
  ~MeterTest() override { std::fclose(out_); }

  std::string written() { return test_support::fullContent(out_); }

  std::FILE* out_;
};

// By default the line waits a second, so that short runs stay as they were, then follows
// the frames at most ten times a second, and goes at the end.
TEST_F(MeterTest, OnATerminalTheLineAppearsAfterASecondAndIsRedrawnTenTimesASecond) {
  const std::int64_t t0 = gNow;
  ProgressMeter meter(ProgressMode::automatic, out_, true, 100, fakeNow);
  framesAt(meter, {t0 + 300 * kMs, t0 + 999 * kMs});
  EXPECT_EQ(written(), "") << "shown within the first second";
  framesAt(meter, {t0 + 1000 * kMs});
  const std::string first = drawn(progressText(3, 100, kSecond));
  EXPECT_EQ(written(), first);
  EXPECT_TRUE(meter.isShown());
  framesAt(meter, {t0 + 1050 * kMs, t0 + 1099 * kMs});
  EXPECT_EQ(written(), first) << "redrawn within a tenth of a second";
  framesAt(meter, {t0 + 1100 * kMs});
  const std::string second = drawn(progressText(6, 100, 1100 * kMs));
  EXPECT_EQ(written(), first + second);
  meter.clear();
  EXPECT_EQ(written(), first + second + kCleared);
  EXPECT_FALSE(meter.isShown());
  framesAt(meter, {t0 + 5 * kSecond});
  EXPECT_EQ(written(), first + second + kCleared) << "drawn after the end";
}

TEST_F(MeterTest, OffOrNotOnATerminalNothingIsWrittenUnlessForced) {
  struct Case {
    const char* what;
    ProgressMode mode;
    bool terminal;
  };
  const Case kCases[] = {
      {"automatic, not a terminal", ProgressMode::automatic, false},
      {"off on a terminal", ProgressMode::off, true},
      {"off, not a terminal", ProgressMode::off, false},
  };
  for (const Case& c : kCases) {
    std::FILE* out = std::tmpfile();
    {
      const std::int64_t t0 = gNow;
      ProgressMeter meter(c.mode, out, c.terminal, 4, fakeNow);
      framesAt(meter, {t0 + kSecond, t0 + 3 * kSecond, t0 + 10 * kSecond, t0 + 20 * kSecond});
      EXPECT_FALSE(meter.isShown()) << c.what;
    }
    EXPECT_EQ(test_support::fullContent(out), "") << c.what;
    std::fclose(out);
  }
}

TEST_F(MeterTest, ForcedOnATerminalTheLineIsThereFromTheFirstFrame) {
  const std::int64_t t0 = gNow;
  ProgressMeter meter(ProgressMode::forced, out_, true, 3, fakeNow);
  framesAt(meter, {t0 + 20 * kMs});
  EXPECT_EQ(written(), drawn("frame 1 of 3, 50.0 frames/s, 0:00 left"));
}

// Elsewhere (a log) the forced line is a plain line at most once a second, and the last
// frame's line always; there is nothing to clear.
TEST_F(MeterTest, ForcedElsewhereItIsPlainLinesOnceASecondAndTheLastOne) {
  const std::int64_t t0 = gNow;
  {
    ProgressMeter meter(ProgressMode::forced, out_, false, 5, fakeNow);
    framesAt(meter,
             {t0 + 500 * kMs, t0 + 900 * kMs, t0 + 1499 * kMs, t0 + 1500 * kMs, t0 + 1600 * kMs});
    meter.clear();
  }
  EXPECT_EQ(written(), progressText(1, 5, 500 * kMs) + "\n" + progressText(4, 5, 1500 * kMs) +
                           "\n" + progressText(5, 5, 1600 * kMs) + "\n");
}

// A line written under the meter on the same terminal: the meter steps aside and comes
// back as it was; frames meanwhile draw nothing.
TEST_F(MeterTest, HiddenForAnotherLineAndRevealedAsItWas) {
  const std::int64_t t0 = gNow;
  ProgressMeter meter(ProgressMode::forced, out_, true, 10, fakeNow);
  meter.hide();
  meter.reveal();
  EXPECT_EQ(written(), "") << "nothing shown, nothing to hide";
  framesAt(meter, {t0 + 2 * kSecond});
  const std::string line = drawn(progressText(1, 10, 2 * kSecond));
  meter.hide();
  EXPECT_FALSE(meter.isShown());
  framesAt(meter, {t0 + 3 * kSecond});
  EXPECT_EQ(written(), line + kCleared);
  meter.reveal();
  EXPECT_TRUE(meter.isShown());
  EXPECT_EQ(written(), line + kCleared + line);
  framesAt(meter, {t0 + 4 * kSecond});
  EXPECT_EQ(written(), line + kCleared + line + drawn(progressText(3, 10, 4 * kSecond)));
}

TEST_F(MeterTest, TheEndClearsTheLineOnceAndOnlyWhenShown) {
  const std::int64_t t0 = gNow;
  {
    ProgressMeter quiet(ProgressMode::automatic, out_, true, 10, fakeNow);
    framesAt(quiet, {t0 + 100 * kMs});
    quiet.clear();
  }
  EXPECT_EQ(written(), "") << "a line never drawn is not cleared";
  std::string expected;
  {
    ProgressMeter meter(ProgressMode::automatic, out_, true, 10, fakeNow);
    framesAt(meter, {t0 + 2 * kSecond});
    expected = drawn(progressText(1, 10, 2 * kSecond - 100 * kMs));
  }
  EXPECT_EQ(written(), expected + kCleared) << "the destructor clears what is shown";
}

// Reads what the other side of a pseudo-terminal shows, waiting a little for it.
std::string readTerminal(int master) {
  std::string text;
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 200) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// A real pseudo-terminal: it is seen as a terminal, the meter draws its line there and
// takes it off at the end; a file is not a terminal.
TEST(ProgressTerminalTest, APseudoTerminalShowsTheLineAndItsClearing) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
  std::FILE* terminal = ::fdopen(slave, "w");
  ASSERT_NE(terminal, nullptr);
  ASSERT_TRUE(outputIsTerminal(terminal));
  std::FILE* file = std::tmpfile();
  EXPECT_FALSE(outputIsTerminal(file));
  std::fclose(file);
  gNow = 0;
  {
    ProgressMeter meter(ProgressMode::automatic, terminal, outputIsTerminal(terminal), 4, fakeNow);
    framesAt(meter, {kSecond, 2 * kSecond});
  }
  std::fclose(terminal);
  const std::string shown = readTerminal(master);
  ::close(master);
  EXPECT_EQ(shown, drawn("frame 1 of 4, 1.0 frames/s, 0:03 left") +
                       drawn("frame 2 of 4, 1.0 frames/s, 0:02 left") + kCleared);
}

// The program on a terminal: a short run shows no progress line, its error line is
// the one line on the terminal.
TEST(ProgressTerminalTest, AShortRunShowsNoLineOnTheTerminal) {
  test_support::TempDir dir;
  const auto refused = test_support::runOnTerminal({"--pins", "15", "--pictures", "2"}, dir.path());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.terminal.find('\r'), std::string::npos) << refused.terminal;
  EXPECT_EQ(refused.terminal.rfind("tarvolk: ", 0), 0u) << refused.terminal;
  const auto run = test_support::runOnTerminal({"--pins", "8", "--pictures", "2"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.terminal;
  EXPECT_EQ(run.terminal, "");
  EXPECT_NE(run.out.find("  file:  TEST02.DAT\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tarvolk
