/*
 * Checks a run from the typed answers to the stored frames: how counts are read, when prompts
 * appear, which answers and models are refused, and which bytes, names and console lines come out.
 * A typical test feeds answers through a TempConsole, calls runProgram or, to skip the dialogue,
 * runFrames, and then compares the console text with what a MemoryStore recorded at each commit.
 * The same expectations are repeated for several job counts, since threads must not change a byte
 * or the order of files. The fixture's model keeps the answers and settings of a run, so loops
 * that vary it reset it for each case. The last test swaps the memory store for real files with
 * injected faults.
 */
#include "run/driver.hpp"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/model.hpp"
#include "frame/frame.hpp"
#include "output/frame_store.hpp"
#include "output/plot_file_sink.hpp"
#include "output/plot_writer.hpp"
#include "run/output_choice.hpp"
#include "support/device_nodes.hpp"
#include "support/file_faults.hpp"
#include "support/frame_checks.hpp"
#include "support/md5.hpp"
#include "support/plot_lines.hpp"
#include "support/reference_runs.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::expectDefaultFrameText;
using test_support::flushedContent;
using test_support::fullContent;
using test_support::splitLines;
using test_support::TempConsole;

// The comparisons are exact, so the blank before the first newline counts. The prompts end without
// a newline and typed answers are not echoed into out, so the first file line follows directly
// after the second '>'.
constexpr std::string_view kBanner = "  This is TARVOLK Version 1.0 by Emblor \n\n";
constexpr std::string_view kPicturesPrompt = "  number of pictures (for animated gifs)>";
constexpr std::string_view kPinsPrompt = "  pinnumber    (must be a multiple of 4)>";

// The console lines of frames first..last: "TEST" + at least two digits + ".DAT".
std::string fileLines(int first, int last) {
  // An empty range gives an empty string: fileLines(1, 0) is what the console shows before the
  // first file.
  std::string lines;
  for (int k = first; k <= last; ++k) {
    char line[64];
    // %02d sets a least width, not a limit: 7 gives TEST07.DAT and 100 gives TEST100.DAT.
    std::snprintf(line, sizeof line, "  file:  TEST%02d.DAT\n", k);
    lines += line;
  }
  return lines;
}

// Keeps every frame in memory, with what the console showed when it came, and the thread
// that stored it.
class MemoryStore final : public FrameStore {
 public:
  // One record per successful commit. outBefore is taken at commit, before the record is added, so
  // it shows whether a file line was printed too early.
  struct Frame {
    std::string name;
    std::string text;
    std::string outBefore;  // the console output printed before the frame was handed over
    std::thread::id thread;
  };

  // The store borrows the stream and reads its content back at each successful commit, so out must
  // stay open and be readable for as long as frames are stored.
  explicit MemoryStore(std::FILE* out) : out_(out) {}

  // Makes storing the frame called name fail.
  void failAt(std::string name, StoreFailure failure) {
    // Until this is called failName_ is empty, which no TESTnn.DAT name equals, so commits succeed
    // and failure_ is not used.
    failName_ = std::move(name);
    failure_ = failure;
  }

  // Carries one frame from begin to commit. It owns copies of the name and text, because the
  // pointer and the view passed to begin do not keep their bytes alive.
  struct PendingFrame final : Pending {
    std::string name;
    std::string text;
  };

  std::unique_ptr<Pending> makePending() override { return std::make_unique<PendingFrame>(); }

  // Touches only the pending object and none of the store's members, and does not fail; a failure
  // set with failAt shows in commit. The cast relies on pending having come from makePending.
  std::optional<StoreFailure> begin(Pending& pending, const char* name,
                                    std::string_view text) override {
    auto& frame = static_cast<PendingFrame&>(pending);
    frame.name = name;
    frame.text = text;
    return std::nullopt;
  }

  // Counts the frames put under their names, where the failure shows.
  std::optional<StoreFailure> commit(Pending& pending) override {
    auto& frame = static_cast<PendingFrame&>(pending);
    // Counted before the failure check, so a refused commit counts too: failing at TEST03.DAT
    // leaves calls at 3 and frames at 2.
    ++calls;
    if (failName_ == frame.name) return failure_;
    // The list and the counter have no lock, so commits must come one at a time. The reference run
    // test checks that they come from the thread that called runProgram.
    frames.push_back({frame.name, frame.text, fullContent(out_), std::this_thread::get_id()});
    return std::nullopt;
  }

  // Holds the frames in the order of their commits, so index k - 1 is frame k only if the run
  // commits in frame order; the tests rely on this to check that order.
  std::vector<Frame> frames;
  int calls = 0;

 private:
  std::FILE* out_;
  std::string failName_;
  StoreFailure failure_{"create", 0};
};

// The job counts a run is checked with: one thread, two, and more than most runs' frames.
constexpr int kJobCounts[] = {1, 2, 8};

// The walking chip: a bent body seen at an angle, so that frames differ by phase and runs
// of more than one job compute them on worker threads.
void setWalkingModel(ModelParameters& m) {
  // Assigning a fresh object first keeps any value of an earlier case from surviving, whether or
  // not initParameters sets that field.
  m = ModelParameters{};
  initParameters(m);
  m.waveAmplitude = 1.0;
  m.viewYawDeg = 30.0;
  m.viewPitchDeg = 25.0;
}

// The text of the walking frame at the given phase, with 16 pins; the phase and the body's
// middle (5.0) are set by hand.
std::string walkingFrameAtPhase(int frames, double phaseDeg) {
  // Builds the expected text without runFrames, so that an error in the run's own stepping cannot
  // also enter the expectation. The model must match that of the run compared with it, which is
  // why the frame count is set too.
  ModelParameters model;
  setWalkingModel(model);
  model.frameCount = frames;
  model.pinCount = 16;
  const auto frame = std::make_unique<FrameScratch>();
  frame->phaseDeg = phaseDeg;
  frame->spineX[0] = 5.0;
  // Both buffers start uninitialized, so the order is fixed: drawFrame fills the drawing,
  // writePlotText turns it into text, and only then may the text be viewed.
  const auto drawing = std::make_unique_for_overwrite<Drawing>();
  const auto text = std::make_unique_for_overwrite<PlotText>();
  drawFrame(model, *frame, *drawing);
  writePlotText(*drawing, *text);
  // The string copies the text out of a buffer that is freed on return.
  return std::string(text->view());
}

// A model with the built-in parameters and a run over it, consoles on temporary files.
class DriverTest : public ::testing::Test {
 protected:
  // The member initializer below runs before this body, so the model already exists here. This
  // happens once per test; loops inside a test must call initParameters themselves.
  DriverTest() { initParameters(*model); }

  ModelParameters& m() { return *model; }

  std::unique_ptr<ModelParameters> model = std::make_unique<ModelParameters>();
};

// One input for readCount, with the three things that matter to the next read: the result, the
// count, and what is left on the stream.
struct ReadCase {
  const char* what;
  const char* input;
  Answer answer;
  int value;  // what the count holds afterwards; it starts at -7
  const char* unread;
};

// No input in the table yields -7, so finding it afterwards proves that readCount left the count
// alone.
constexpr int kUntouched = -7;

// A number ends at the first character that cannot belong to it, and that character stays: "12.5"
// gives 12 and leaves ".5". An out-of-range number is still read to its last digit, so the long
// row leaves " 7" and not half a number. Unreadable input loses its leading white space and at
// most one sign: "abc" stays whole, "-x" leaves "x" and "+-5" leaves "-5".
const ReadCase kReadCases[] = {
    {"plain number", "12\n", Answer::number, 12, "\n"},
    {"white space first", " \t\n\v\f\r 7x", Answer::number, 7, "x"},
    {"plus sign", "+5 ", Answer::number, 5, " "},
    {"minus sign", "-3\n", Answer::number, -3, "\n"},
    {"leading zeros", "007", Answer::number, 7, ""},
    {"many leading zeros", "000000000000000000000000000042\n", Answer::number, 42, "\n"},
    {"stops at the point", "12.5\n", Answer::number, 12, ".5\n"},
    {"largest int", "2147483647", Answer::number, INT_MAX, ""},
    {"smallest int", "-2147483648", Answer::number, INT_MIN, ""},
    {"one above the largest", "2147483648\n", Answer::outOfRange, kUntouched, "\n"},
    {"one below the smallest", "-2147483649\n", Answer::outOfRange, kUntouched, "\n"},
    {"far too many digits", "99999999999999999999999 7", Answer::outOfRange, kUntouched, " 7"},
    {"letters", "abc\n", Answer::unreadable, kUntouched, "abc\n"},
    {"a point first", ".5\n", Answer::unreadable, kUntouched, ".5\n"},
    {"end of input", "", Answer::unreadable, kUntouched, ""},
    {"only white space", "  \n\n", Answer::unreadable, kUntouched, ""},
    {"a sign alone takes the sign", "-x", Answer::unreadable, kUntouched, "x"},
    {"two signs", "+-5", Answer::unreadable, kUntouched, "-5"},
    {"sign then blank", "- 5", Answer::unreadable, kUntouched, " 5"},
};

TEST(ReadCount, ReadsAsPercentDDoesAndLeavesTheRestUnread) {
  for (const ReadCase& c : kReadCases) {
    TempConsole console(c.input);
    int value = kUntouched;
    EXPECT_EQ(readCount(console.console.in, value), c.answer) << c.what;
    EXPECT_EQ(value, c.value) << c.what;
    EXPECT_EQ(console.unread(), c.unread) << c.what;
  }
}

TEST(ReadCount, AStreamThatCannotBeReadIsAReadError) {
  test_support::TempDir dir;
  // Reading from a stream opened for writing sets its error flag and not end of file. That
  // separates readError from the "end of input" row above, which is merely unreadable and lets a
  // run go on with its defaults.
  std::FILE* writeOnly = std::fopen(dir.file("answers").c_str(), "w");
  ASSERT_NE(writeOnly, nullptr);
  int value = kUntouched;
  EXPECT_EQ(readCount(writeOnly, value), Answer::readError);
  EXPECT_EQ(value, kUntouched);
  std::fclose(writeOnly);
}

TEST_F(DriverTest, DialogueAndFileLinesAreExactlyTheBannerThePromptsAndOneLinePerFile) {
  TempConsole console("3\n16\n");
  MemoryStore store(console.console.out);
  EXPECT_TRUE(runProgram(m(), console.console, store));
  EXPECT_EQ(console.out(), std::string(kBanner) + std::string(kPicturesPrompt) +
                               std::string(kPinsPrompt) +
                               "  file:  TEST01.DAT\n"
                               "  file:  TEST02.DAT\n"
                               "  file:  TEST03.DAT\n");
  EXPECT_EQ(console.err(), "");
  ASSERT_EQ(store.frames.size(), 3u);
  // Each file line follows its file: when a frame is stored, only the lines of the
  // frames before it have been printed.
  const std::string dialogue =
      std::string(kBanner) + std::string(kPicturesPrompt) + std::string(kPinsPrompt);
  for (int k = 1; k <= 3; ++k) {
    // For frame 1 the list of lines is empty and the dialogue stands alone; frame 3 must find the
    // lines of TEST01.DAT and TEST02.DAT.
    EXPECT_EQ(store.frames[k - 1].outBefore, dialogue + fileLines(1, k - 1)) << "frame " << k;
  }
}

// An input stream that hands out one byte per read and notes, for every byte, what the
// console output had received by then.
struct WatchedInput {
  // Each read adds one entry to outAtByte and moves next by one, so entry i belongs to byte i of
  // text.
  std::string text;
  std::size_t next = 0;
  std::FILE* out = nullptr;
  std::vector<std::string> outAtByte;
};

ssize_t readWatched(void* cookie, char* buffer, std::size_t size) {
  auto& input = *static_cast<WatchedInput*>(cookie);
  // Returning 0 tells stdio that the input has ended.
  if (size == 0 || input.next >= input.text.size()) return 0;
  // Takes only what has really reached the console, so a prompt still sitting in the buffer of out
  // would be missing here.
  input.outAtByte.push_back(flushedContent(input.out));
  buffer[0] = input.text[input.next++];
  // One byte per call defeats stdio's read-ahead. If the first read handed over all of "4\n16\n",
  // the second answer would be taken before its prompt could be seen.
  return 1;
}

TEST_F(DriverTest, EachPromptIsOnTheConsoleBeforeItsAnswerIsRead) {
  TempConsole console("");
  WatchedInput input{"4\n16\n", 0, console.console.out, {}};
  // The four callbacks are read, write, seek and close. With no close callback, closing the stream
  // leaves input to the test, which reads it afterwards.
  std::FILE* in = fopencookie(&input, "r", {readWatched, nullptr, nullptr, nullptr});
  ASSERT_NE(in, nullptr);
  console.console.in = in;
  MemoryStore store(console.console.out);

  EXPECT_TRUE(runProgram(m(), console.console, store));
  std::fclose(in);

  const std::string first = std::string(kBanner) + std::string(kPicturesPrompt);
  // The bytes of "4\n16\n" are 0: '4', 1: newline, 2: '1'. Index 2 is therefore the first byte of
  // the second answer, and three entries are needed to look at it.
  ASSERT_GE(input.outAtByte.size(), 3u);
  EXPECT_EQ(input.outAtByte[0], first) << "when the '4' was read";
  EXPECT_EQ(input.outAtByte[2], first + std::string(kPinsPrompt)) << "when the '1' was read";
  EXPECT_EQ(m().frameCount, 4);
  EXPECT_EQ(m().pinCount, 16);
}

// frames and pins are the values the model holds afterwards, in refused cases too. Where an answer
// gives no value they are the defaults, 10 and 16.
struct DialogueCase {
  const char* what;
  const char* input;
  int frames;
  int pins;
  bool accepted;
  const char* errorStart;  // the start of the one error line; nullptr when accepted
};

// An unreadable answer keeps its default and is no error. It also stays on the stream: "12.5"
// gives 12 pictures, then ".5" stops the pin read and 16 remains. An answer that fits an int is
// stored before it is judged, so a refused 34 is still in the model, while one beyond int leaves
// the default. Parity is judged before the limit: 33 is refused as odd and 34 as too many. Despite
// the prompt, 18 is accepted, since only an even number is required.
const DialogueCase kDialogueCases[] = {
    {"both answers", "10\n16\n", 10, 16, true, nullptr},
    {"on one line", "3 8", 3, 8, true, nullptr},
    {"the point stops both reads", "12.5\n", 12, 16, true, nullptr},
    {"unreadable first answer fails the second too", "abc\n5\n", 10, 16, true, nullptr},
    {"no input at all", "", 10, 16, true, nullptr},
    {"input ends after the first answer", "1\n", 1, 16, true, nullptr},
    {"no pictures", "0\n16\n", 0, 16, true, nullptr},
    {"negative pictures", "-4\n8\n", -4, 8, true, nullptr},
    {"not a multiple of four", "3\n18\n", 3, 18, true, nullptr},
    {"no pins", "3\n0\n", 3, 0, true, nullptr},
    {"one pin: half a pin a row", "3\n1\n", 3, 1, false,
     "tarvolk: cannot draw 1 pins: the pin number must be even, as both rows hold the same "
     "number of pins"},
    {"an odd number", "3\n17\n", 3, 17, false,
     "tarvolk: cannot draw 17 pins: the pin number must be even"},
    {"most pins that fit", "3\n32\n", 3, 32, true, nullptr},
    {"the first odd count past them", "3\n33\n", 3, 33, false,
     "tarvolk: cannot draw 33 pins: the pin number must be even"},
    {"one pin too many", "3\n34\n", 3, 34, false,
     "tarvolk: cannot draw 34 pins: at most 32 fit on the body"},
    {"far too many pins", "3\n81\n", 3, 81, false, "tarvolk: cannot draw 81 pins"},
    {"negative pins", "3\n-2\n", 3, -2, false, "tarvolk: cannot draw -2 pins"},
    {"pictures beyond int", "2147483648\n16\n", 10, 16, false,
     "tarvolk: number of pictures out of range: "},
    {"pictures below int", "-99999999999\n16\n", 10, 16, false,
     "tarvolk: number of pictures out of range: "},
    {"pins beyond int", "5\n99999999999\n", 5, 16, false,
     "tarvolk: pin number out of range: the pins that can be drawn are an even number from 0 "
     "to 32"},
    {"pins below int", "5\n-99999999999\n", 5, 16, false,
     "tarvolk: pin number out of range: the pins that can be drawn are an even number from 0 "
     "to 32"},
};

TEST_F(DriverTest, PromptInputsTakesTheAnswersOrKeepsTheDefaults) {
  for (const DialogueCase& c : kDialogueCases) {
    // The previous case left its answers in the model, and a case that expects defaults would find
    // those instead.
    initParameters(m());
    TempConsole console(c.input);
    EXPECT_EQ(promptInputs(m(), console.console, RunSettings{}), c.accepted) << c.what;
    EXPECT_EQ(m().frameCount, c.frames) << c.what;
    EXPECT_EQ(m().pinCount, c.pins) << c.what;
    // The dialogue asks only for pictures and pins; the spine must come through each answer
    // unchanged.
    EXPECT_EQ(m().spinePointCount, 36) << c.what;
    const std::string err = console.err();
    if (c.errorStart == nullptr) {
      EXPECT_EQ(err, "") << c.what;
    } else {
      // rfind from position 0 can match only at the very start, which makes this a prefix test.
      EXPECT_EQ(err.rfind(c.errorStart, 0), 0u) << c.what << ": " << err;
      // The first newline must also be the last character, so there is exactly one line. Empty
      // text would pass here, as find gives npos and size() - 1 wraps to the same value; the
      // prefix check above rules that out.
      EXPECT_EQ(err.find('\n'), err.size() - 1) << c.what << ": not one line: " << err;
    }
  }
}

TEST_F(DriverTest, ARefusedAnswerEndsTheRunBeforeAnyFrame) {
  struct Case {
    const char* input;
    std::string out;  // the dialogue up to the refused answer
  };
  const std::string first = std::string(kBanner) + std::string(kPicturesPrompt);
  // A picture count beyond int ends the dialogue before the second prompt; a bad pin number is
  // refused after both. 4294967312 is 2^32 + 16, so cut to 32 bits it would become a valid 16; its
  // refusal shows that the value does not wrap.
  const Case cases[] = {
      {"2147483648\n16\n", first},
      {"3\n34\n", first + std::string(kPinsPrompt)},
      {"3\n-1\n", first + std::string(kPinsPrompt)},
      {"3\n4294967312\n", first + std::string(kPinsPrompt)},
  };
  for (const Case& c : cases) {
    initParameters(m());
    TempConsole console(c.input);
    MemoryStore store(console.console.out);
    EXPECT_FALSE(runProgram(m(), console.console, store)) << c.input;
    EXPECT_EQ(store.calls, 0) << c.input;
    EXPECT_EQ(console.out(), c.out) << c.input;
    const std::string err = console.err();
    EXPECT_EQ(err.rfind("tarvolk: ", 0), 0u) << c.input << ": " << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << c.input << ": not one line: " << err;
  }
}

TEST_F(DriverTest, NoPicturesMeansNoFrameAndASuccessfulRun) {
  // The last input is the smallest int and has no second answer. It checks that a count at the
  // very edge of the range still means no frames, and that the missing pin number falls back to
  // its default.
  for (const char* input : {"0\n16\n", "-3\n16\n", "-2147483648\n"}) {
    initParameters(m());
    TempConsole console(input);
    MemoryStore store(console.console.out);
    EXPECT_TRUE(runProgram(m(), console.console, store)) << input;
    EXPECT_EQ(store.calls, 0) << input;
    EXPECT_EQ(console.out(),
              std::string(kBanner) + std::string(kPicturesPrompt) + std::string(kPinsPrompt))
        << input;
    EXPECT_EQ(console.err(), "") << input;
  }
}

struct PhaseCase {
  int frames;
  std::vector<double> phases;  // empty: (360 / frames) * (k - 1) + 80, quotient first
};

// Frame k of a walking run holds the drawing at frame k's phase; the phase is set here by
// hand, so a frame handed over with another phase (or under another number) shows.
TEST_F(DriverTest, FramesStepThroughOneCycleFromThePhaseOffset) {
  // With 10 frames the step is 36, so frame 10 is at 36 * 9 + 80 = 404: phases run past 360 and
  // are not wrapped. 360 / 7 and 360 / 13 have no exact double, so those rows are computed.
  const PhaseCase cases[] = {
      {1, {80.0}},
      {10, {80, 116, 152, 188, 224, 260, 296, 332, 368, 404}},
      {12, {80, 110, 140, 170, 200, 230, 260, 290, 320, 350, 380, 410}},
      {7, {}},
      {13, {}},
  };
  for (const PhaseCase& c : cases) {
    std::vector<std::string> expected;
    for (int k = 1; k <= c.frames; ++k) {
      // The order of operations is part of the expectation. Dividing first rounds the step once
      // and then multiplies it; 360 * (k - 1) / frames could differ in the last bit and so might
      // change a digit of the text.
      const double phase = c.phases.empty() ? (360.0 / c.frames) * (k - 1) + 80.0 : c.phases[k - 1];
      expected.push_back(walkingFrameAtPhase(c.frames, phase));
      if (k > 1) {
        // If neighbouring frames looked alike, a run that handed over the wrong phase would still
        // pass the comparison below.
        ASSERT_NE(expected[k - 1], expected[k - 2]) << "the phases must show";
      }
    }
    for (const int jobs : kJobCounts) {
      const std::string context =
          std::to_string(c.frames) + " frames, jobs " + std::to_string(jobs);
      // The pin count stays at the default of 16, the number walkingFrameAtPhase sets, so only the
      // phase can make the texts differ.
      setWalkingModel(m());
      m().frameCount = c.frames;
      TempConsole console("");
      MemoryStore store(console.console.out);
      PlotFileSink sink(store);
      ASSERT_TRUE(runFrames(m(), console.console, sink, jobs)) << context;
      ASSERT_EQ(store.frames.size(), static_cast<std::size_t>(c.frames)) << context;
      for (int k = 1; k <= c.frames; ++k) {
        EXPECT_EQ(store.frames[k - 1].text, expected[k - 1]) << context << ", frame " << k;
      }
      // runFrames holds no dialogue, so the console shows the file lines alone.
      EXPECT_EQ(console.out(), fileLines(1, c.frames)) << context;
    }
  }
}

TEST_F(DriverTest, NamesGrowAThirdDigitFromTheHundredthFrame) {
  m().frameCount = 101;
  TempConsole console("");
  MemoryStore store(console.console.out);
  PlotFileSink sink(store);
  ASSERT_TRUE(runFrames(m(), console.console, sink));
  ASSERT_EQ(store.frames.size(), 101u);
  const std::pair<int, const char*> expected[] = {
      {1, "TEST01.DAT"},  {9, "TEST09.DAT"},    {10, "TEST10.DAT"},
      {99, "TEST99.DAT"}, {100, "TEST100.DAT"}, {101, "TEST101.DAT"},
  };
  for (const auto& [k, name] : expected) {
    EXPECT_EQ(store.frames[k - 1].name, name) << "frame " << k;
  }
  const std::string out = console.out();
  // The three lines must stand next to each other in number order across the change from two
  // digits to three.
  EXPECT_NE(out.find("  file:  TEST99.DAT\n  file:  TEST100.DAT\n  file:  TEST101.DAT\n"),
            std::string::npos);
  for (const MemoryStore::Frame& frame : store.frames) {
    // The default body is flat, so the phase changes nothing and each frame must equal the first,
    // whatever its name.
    EXPECT_EQ(frame.text, store.frames[0].text) << frame.name;
  }
}

TEST_F(DriverTest, AFrameThatCannotBeStoredStopsTheRunWithOneLine) {
  struct Case {
    const char* failName;
    StoreFailure failure;
    int stored;  // frames stored before it
    const char* err;
  };
  // The three failures hit the middle, the first and the last of five frames. The failure's verb
  // and errno must both reach the error line.
  const Case cases[] = {
      {"TEST03.DAT", {"create", EISDIR}, 2, "tarvolk: cannot create TEST03.DAT: Is a directory\n"},
      {"TEST01.DAT",
       {"write", ENOSPC},
       0,
       "tarvolk: cannot write TEST01.DAT: No space left on device\n"},
      {"TEST05.DAT", {"write", EFBIG}, 4, "tarvolk: cannot write TEST05.DAT: File too large\n"},
  };
  for (const Case& c : cases) {
    // A flat body allows the first drawing to be reused, while a walking one needs each frame
    // drawn; the run must stop in the same way on both paths.
    for (const bool walking : {false, true}) {
      for (const int jobs : kJobCounts) {
        const std::string context = std::string(c.failName) + (walking ? ", walking" : "") +
                                    ", jobs " + std::to_string(jobs);
        if (walking) {
          setWalkingModel(m());
        } else {
          initParameters(m());
        }
        TempConsole console("5\n16\n");
        MemoryStore store(console.console.out);
        store.failAt(c.failName, c.failure);
        RunSettings settings;
        settings.jobs = jobs;
        EXPECT_FALSE(runProgram(m(), console.console, store, settings)) << context;
        EXPECT_EQ(console.err(), c.err) << context;
        // With 8 jobs for 5 frames, later frames may already be computed when the failure shows,
        // yet none of them may reach commit. For TEST03.DAT that makes 2 stored frames and 3
        // calls.
        EXPECT_EQ(store.calls, c.stored + 1) << context << ": no frame after the failure";
        EXPECT_EQ(store.frames.size(), static_cast<std::size_t>(c.stored)) << context;
        EXPECT_EQ(console.out(), std::string(kBanner) + std::string(kPicturesPrompt) +
                                     std::string(kPinsPrompt) + fileLines(1, c.stored))
            << context;
      }
    }
  }
}

TEST_F(DriverTest, OutputThatCannotBeWrittenFailsTheRun) {
  // Both outputs live in the test's folder: a full device made there, and a file opened
  // for reading only.
  test_support::TempDir dir;
  // Making a device node can need rights the test does not have, so a refusal skips the test and
  // does not fail it.
  if (!test_support::makeFullDevice(dir.file("full"))) {
    GTEST_SKIP() << "mknod: " << std::strerror(errno);
  }
  test_support::writeFile(dir.file("read-only"), "");
  struct Case {
    const char* what;
    std::string path;
    const char* mode;
    const char* err;  // the whole error line; nullptr: only its start is known
  };
  const Case cases[] = {
      {"a full device", dir.file("full"), "w",
       "tarvolk: cannot write standard output: No space left on device\n"},
      // Writing to a stream opened for reading fails without a failing flush.
      {"a stream open for reading", dir.file("read-only"), "r", nullptr},
  };
  for (const Case& c : cases) {
    initParameters(m());
    TempConsole console("2\n16\n");
    std::FILE* out = std::fopen(c.path.c_str(), c.mode);
    ASSERT_NE(out, nullptr) << c.path;
    console.console.out = out;
    // MemoryStore reads its stream back at each successful commit, so it is given err in place of
    // an out that is write-only or broken.
    MemoryStore store(console.console.err);  // out cannot be read back
    EXPECT_FALSE(runProgram(m(), console.console, store)) << c.what;
    std::fclose(out);
    const std::string err = console.err();
    if (c.err != nullptr) {
      EXPECT_EQ(err, c.err) << c.what;
    } else {
      EXPECT_EQ(err.rfind("tarvolk: cannot write standard output: ", 0), 0u) << c.what << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << c.what << ": not one line: " << err;
    }
  }
}

TEST_F(DriverTest, DefaultRunWritesTenIdenticalFramesOfSevenHundredSeventyOneLines) {
  TempConsole console("10\n16\n");
  MemoryStore store(console.console.out);
  ASSERT_TRUE(runProgram(m(), console.console, store));
  ASSERT_EQ(store.frames.size(), 10u);

  const std::string& first = store.frames[0].text;
  // Only the first frame is checked in full; the loop below extends that to the other nine by
  // comparing them with it.
  expectDefaultFrameText(first, "TEST01.DAT");
  for (const MemoryStore::Frame& frame : store.frames) {
    EXPECT_EQ(frame.text, first) << frame.name << " differs from TEST01.DAT";
  }
}

struct ReuseCase {
  const char* what;
  double waveAmplitude;
  double viewYawDeg;
  double viewPitchDeg;
  bool framesDiffer;
};

// Reusing the first frame's drawing must never change a byte: every model gives the same
// files with and without it, on one thread or several, and a bent body still changes from
// frame to frame.
TEST_F(DriverTest, ReusingTheFirstFrameWritesTheSameFilesAsBuildingEachFrame) {
  // -0.0 equals 0.0 in a comparison but carries a sign that printed text can show, so that row
  // checks that reuse and fresh drawing agree there too.
  const ReuseCase cases[] = {
      {"flat defaults", 0.0, 90.0, 0.0, false},
      {"flat with a negative zero height", -0.0, 90.0, 0.0, false},
      {"flat seen obliquely", 0.0, 30.0, 25.0, false},
      {"bent", 1.0, 90.0, 0.0, true},
      {"bent seen obliquely", 0.5, 30.0, 25.0, true},
  };
  struct Way {
    FrameReuse reuse;
    int jobs;
  };
  // The first way draws each frame on one thread and is the baseline, runs[0]; the others are
  // compared with it, so it must stay first.
  const Way ways[] = {
      {FrameReuse::never, 1}, {FrameReuse::whenUnchanged, 1}, {FrameReuse::whenUnchanged, 4}};
  for (const ReuseCase& c : cases) {
    std::vector<std::vector<MemoryStore::Frame>> runs;
    for (const Way& way : ways) {
      initParameters(m());
      m().frameCount = 6;
      m().waveAmplitude = c.waveAmplitude;
      m().viewYawDeg = c.viewYawDeg;
      m().viewPitchDeg = c.viewPitchDeg;
      TempConsole console("");
      MemoryStore store(console.console.out);
      PlotFileSink sink(store);
      ASSERT_TRUE(runFrames(m(), console.console, sink, way.jobs, way.reuse)) << c.what;
      ASSERT_EQ(store.frames.size(), 6u) << c.what;
      // The frames are copied because the store ends with this pass of the loop.
      runs.push_back(store.frames);
    }
    const auto& built = runs[0];
    for (std::size_t w = 1; w < runs.size(); ++w) {
      const auto& reused = runs[w];
      const std::string context = std::string(c.what) + ", jobs " + std::to_string(ways[w].jobs);
      for (std::size_t i = 0; i < built.size(); ++i) {
        EXPECT_EQ(reused[i].name, built[i].name) << context;
        EXPECT_EQ(reused[i].text, built[i].text) << context << ", " << built[i].name;
      }
    }
    for (std::size_t i = 0; i < built.size(); ++i) {
      EXPECT_EQ(splitLines(built[i].text).size(), 771u) << c.what << ", " << built[i].name;
    }
    for (std::size_t i = 1; i < built.size(); ++i) {
      // Keeps the comparison above meaningful. If the bent frames all looked alike, wrongly
      // reusing the first one would go unnoticed. Six frames lie 60 degrees apart, so none comes
      // back to the phase of the first.
      EXPECT_EQ(built[i].text != built[0].text, c.framesDiffer)
          << c.what << ": " << built[i].name << " against TEST01.DAT";
    }
  }
}

// Every job count writes the files of the reference runs byte for byte.
TEST_F(DriverTest, EveryJobCountWritesTheBytesOfTheReferenceRuns) {
  for (const test_support::ReferenceRun& run : test_support::referenceRuns()) {
    const std::map<std::string, std::string> sums = test_support::referenceChecksums(run);
    ASSERT_EQ(sums.size(), static_cast<std::size_t>(run.frames)) << run.folder;
    // The list goes from a single thread to one more than kMaxFrameWorkers, so a request above
    // that constant must still succeed and give the same bytes.
    for (const int jobs : {1, 2, 3, 8, 15, kMaxFrameWorkers + 1}) {
      const std::string context = std::string(run.folder) + ", jobs " + std::to_string(jobs);
      initParameters(m());
      // Must follow initParameters, which would otherwise overwrite the run's own settings.
      run.adjust(m());
      const std::string input = std::to_string(run.frames) + "\n" + std::to_string(run.pins) + "\n";
      TempConsole console(input);
      MemoryStore store(console.console.out);
      RunSettings settings;
      settings.jobs = jobs;
      ASSERT_TRUE(runProgram(m(), console.console, store, settings)) << context << console.err();
      ASSERT_EQ(store.frames.size(), static_cast<std::size_t>(run.frames)) << context;
      for (const MemoryStore::Frame& frame : store.frames) {
        const auto sum = sums.find(frame.name);
        // An assertion and not an expectation, because the next line reads through the iterator,
        // which is not allowed at the end of the map.
        ASSERT_NE(sum, sums.end()) << context << ": " << frame.name << " is not in MD5SUMS";
        EXPECT_EQ(test_support::md5Hex(frame.text), sum->second) << context << ", " << frame.name;
        EXPECT_EQ(frame.thread, std::this_thread::get_id()) << context << ", " << frame.name;
      }
    }
  }
}

// A model that cannot be drawn is refused once, before the banner and before any frame: no
// frame is handed to the store, not even one holding only the border square.
TEST_F(DriverTest, AModelThatCannotBeDrawnIsRefusedBeforeAnyFrame) {
  // 45 is odd, while 918 and 0 are even and are refused for their size, so a test of parity alone
  // would not be enough. Each error text is only the start of the expected line.
  const struct {
    const char* what;
    int spinePoints;
    const char* error;
  } cases[] = {
      {"odd spine", 45, "tarvolk: spinePointCount 45: the spine needs an even number of points"},
      {"spine beyond the tables", 918, "tarvolk: spinePointCount 918: the spine needs an even"},
      {"no spine", 0, "tarvolk: spinePointCount 0: the spine needs an even number of points"},
  };
  for (const auto& c : cases) {
    initParameters(m());
    m().spinePointCount = c.spinePoints;
    TempConsole console("3\n16\n");
    MemoryStore store(console.console.out);
    EXPECT_FALSE(runProgram(m(), console.console, store)) << c.what;
    EXPECT_EQ(store.calls, 0) << c.what;
    // Nothing at all is printed, unlike a refused pin number, which is found only after the banner
    // and both prompts.
    EXPECT_EQ(console.out(), "") << c.what;
    const std::string err = console.err();
    EXPECT_EQ(err.rfind(c.error, 0), 0u) << c.what << ": " << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << c.what << ": not one line: " << err;
  }
}

// Another program's file that appears at a name after the run has looked and before the
// run renames its file there: under --no-clobber the rename replaces nothing, so that file
// keeps its bytes, the run fails with the line of a name found taken, and no temporary file
// and no later frame is left.
TEST_F(DriverTest, NoClobberKeepsAFileThatAppearsBeforeTheRename) {
  struct Case {
    const char* what;
    OutputFormat format;
    const char* name;                 // where the other file appears
    std::vector<std::string> listed;  // the folder afterwards
    const char* fileLines;            // the files the run completed first
  };
  // For frame files the clash comes at the second of four: TEST01.DAT is finished and stays,
  // TEST03.DAT and TEST04.DAT must not appear. The animation is a single file for all four
  // pictures, so no file line comes before the failure.
  const Case cases[] = {
      {"the second frame file",
       OutputFormat::dat,
       "TEST02.DAT",
       {"TEST01.DAT", "TEST02.DAT"},
       "  file:  TEST01.DAT\n"},
      {"the animation", OutputFormat::gif, "tarvolk.gif", {"tarvolk.gif"}, ""},
  };
  const std::string kTheirs = "another program's file\n";
  for (const Case& c : cases) {
    for (const int jobs : kJobCounts) {
      const std::string context = std::string(c.what) + ", jobs " + std::to_string(jobs);
      const test_support::TempDir dir;
      // Locals end in reverse order, so inDir goes before dir, the folder it refers to.
      const test_support::ScopedChdir inDir(dir.path());
      // The faults are global, so they are reset before each run to keep those of an earlier case
      // or job count out of this one.
      test_support::gFileFaults = test_support::FileFaults{};
      test_support::gFileFaults.intruderAt = c.name;
      test_support::gFileFaults.intruderContent = kTheirs;
      test_support::gFileFaults.renameCall = renameWithoutReplacing;
      OutputChoice choice;
      choice.format = c.format;
      // Declared before the sink that is built on it, so that it also outlives the sink.
      DirectoryStore store(test_support::faultyFileCalls());
      const auto sink = makeSink(choice, m().pictureSize, store, test_support::faultyFileCalls());
      RunSettings settings;
      settings.jobs = jobs;
      settings.noClobber = true;
      settings.quiet = false;
      // The name settings depend on the format: an animation has one file name, frame files a
      // pattern that gives each frame its own.
      if (isAnimation(c.format)) {
        settings.animationName = animationName(choice);
      } else {
        settings.frameNames = frameNamePattern(choice);
      }
      TempConsole console("4\n16\n");
      EXPECT_FALSE(runProgram(m(), console.console, *sink, settings)) << context;
      EXPECT_EQ(console.err(), "tarvolk: cannot create " + std::string(c.name) +
                                   ": it exists, and --no-clobber keeps it\n")
          << context;
      EXPECT_EQ(test_support::readFile(c.name), kTheirs) << context;
      // The listing is compared whole, so a leftover temporary file or a later frame would show as
      // an extra name.
      EXPECT_EQ(test_support::listDirectory(dir.path()), c.listed) << context;
      EXPECT_EQ(console.out(), std::string(kBanner) + std::string(kPicturesPrompt) +
                                   std::string(kPinsPrompt) + c.fileLines)
          << context;
    }
  }
}

}  // namespace
}  // namespace tarvolk
