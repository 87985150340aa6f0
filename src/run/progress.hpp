// The progress line of a long run on standard error: how many frames are done of all, the
// rate and the time left, e.g.
//
//   frame 120 of 2000, 4.1 frames/s, 7:38 left
//
// On a terminal it is one line redrawn in place (a carriage return, the text, and
// "\033[K" to clear what an earlier, longer text left), at most ten times a second, and
// cleared at the end of the run, a failed one too, so that an error line starts on a clean
// line and a finished run leaves nothing of it; a run ended by a signal that the interrupt
// clean-up handles (installInterruptCleanup) clears it the same way ("\r\033[K") on its
// way out, as the line is known to the clean-up while it is shown. Shown:
// - automatic (the default): only when the output is a terminal, and only once the run has
//   lasted a second, so that a short run stays as it was;
// - forced (--progress): from the first frame; when the output is not a terminal, as plain
//   lines ending in a newline, at most one a second, and the last frame's line always, so
//   a log shows where a run got to;
// - off (--no-progress, --quiet): never.
//
// The clock and the output are given, so that the meter can be driven in tests; the frame
// path formats into a buffer of the meter's own and allocates nothing.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tarvolk {

enum class ProgressMode { automatic, forced, off };

// Nanoseconds from a fixed start, never going back.
using ProgressClock = std::int64_t (*)();

// The steady clock of the system.
std::int64_t steadyClockNanoseconds();

// The longest progress line, with its terminator.
inline constexpr int kMaxProgressLineLength = 96;

// Writes the progress text of done frames of total after elapsed nanoseconds into line:
// "frame DONE of TOTAL", then, once a frame is done and time has passed, the rate in
// frames a second (one decimal below 100) and, while frames are left, the time left at
// that rate (M:SS, or H:MM:SS from an hour on). Returns its length.
// Preconditions: 0 <= done <= total, elapsed >= 0.
int formatProgress(std::int64_t done, std::int64_t total, std::int64_t elapsed,
                   char (&line)[kMaxProgressLineLength]);

class ProgressMeter {
 public:
  // A meter of a run of total frames, started now, writing to out; isTerminal tells
  // whether out is a terminal (see outputIsTerminal).
  ProgressMeter(ProgressMode mode, std::FILE* out, bool isTerminal, std::int64_t total,
                ProgressClock clock = steadyClockNanoseconds);
  ~ProgressMeter() { clear(); }
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // One more frame is done (committed): redraws the line when the mode and the time say so.
  void frameDone();

  // Takes the line off the terminal until reveal, for a line to be written under it on the
  // same terminal (a "file:" line on standard output). Does nothing when none is shown.
  void hide();
  // Draws the hidden line again, as it was.
  void reveal();

  // Takes the line off the terminal for good: at the end of the run, and before an error
  // line. Later frames draw nothing.
  void clear();

  // Whether the line is on the terminal now.
  bool isShown() const { return shown_; }

 private:
  bool isDue(std::int64_t now) const;
  void draw(std::int64_t now);
  void redraw(bool withText);
  void write(const char* text, int length);

  ProgressMode mode_;
  std::FILE* out_;
  bool terminal_;
  std::int64_t total_;
  ProgressClock clock_;
  std::int64_t start_;
  std::int64_t done_ = 0;
  std::int64_t lastDraw_ = -1;  // when the line was drawn last; -1: never
  bool shown_ = false;
  bool hidden_ = false;
  bool ended_ = false;
  char line_[kMaxProgressLineLength] = {};
  int lineLength_ = 0;
};

// Whether the stream is a terminal.
bool outputIsTerminal(std::FILE* out);

}  // namespace tarvolk
