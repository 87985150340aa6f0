#include "run/progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <string_view>

#include "output/atomic_file.hpp"

namespace tarvolk {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
// A run shorter than this shows no line unless --progress asks for it.
constexpr std::int64_t kAutomaticDelay = kNanosecondsPerSecond;
// At most ten redraws a second on a terminal, one plain line a second elsewhere.
constexpr std::int64_t kTerminalInterval = kNanosecondsPerSecond / 10;
constexpr std::int64_t kPlainInterval = kNanosecondsPerSecond;
// The longest time left that is written out; longer ones are written as this.
constexpr double kMaxSecondsLeft = 99999.0 * 3600.0 + 59.0 * 60.0 + 59.0;

constexpr char kReturn[] = "\r";
constexpr char kClearToEnd[] = "\033[K";
// What takes the line off: the line's redrawing without text.
constexpr std::string_view kEraseLine = "\r\033[K";

// Appends "M:SS" or "H:MM:SS" for a whole number of seconds.
int formatDuration(double seconds, char* out, std::size_t room) {
  const auto whole = static_cast<std::int64_t>(std::min(seconds, kMaxSecondsLeft));
  const std::int64_t hours = whole / 3600;
  const auto minutes = static_cast<int>(whole / 60 % 60);
  const auto rest = static_cast<int>(whole % 60);
  if (hours > 0) {
    return std::snprintf(out, room, "%lld:%02d:%02d", static_cast<long long>(hours), minutes, rest);
  }
  return std::snprintf(out, room, "%d:%02d", minutes, rest);
}

// Keeps a snprintf result within the room it had, so that a cut text cannot move the
// writing position past the buffer.
int within(int written, std::size_t room) {
  if (written < 0) return 0;
  return static_cast<int>(std::min(static_cast<std::size_t>(written), room - 1));
}

}  // namespace

std::int64_t steadyClockNanoseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

int formatProgress(std::int64_t done, std::int64_t total, std::int64_t elapsed,
                   char (&line)[kMaxProgressLineLength]) {
  assert(done >= 0 && done <= total && "more frames done than the run has");
  assert(elapsed >= 0 && "time went back");
  std::size_t used = 0;
  const auto room = [&used, &line] { return sizeof line - used; };
  used += static_cast<std::size_t>(
      within(std::snprintf(line, room(), "frame %lld of %lld", static_cast<long long>(done),
                           static_cast<long long>(total)),
             room()));
  if (done == 0 || elapsed == 0) return static_cast<int>(used);
  const double seconds = static_cast<double>(elapsed) / kNanosecondsPerSecond;
  const double rate = static_cast<double>(done) / seconds;
  used += static_cast<std::size_t>(within(
      std::snprintf(line + used, room(), rate < 100 ? ", %.1f frames/s" : ", %.0f frames/s", rate),
      room()));
  if (done == total) return static_cast<int>(used);
  const double left = static_cast<double>(total - done) * seconds / static_cast<double>(done);
  used += static_cast<std::size_t>(within(std::snprintf(line + used, room(), ", "), room()));
  used += static_cast<std::size_t>(within(formatDuration(left, line + used, room()), room()));
  used += static_cast<std::size_t>(within(std::snprintf(line + used, room(), " left"), room()));
  return static_cast<int>(used);
}

ProgressMeter::ProgressMeter(ProgressMode mode, std::FILE* out, bool isTerminal, std::int64_t total,
                             ProgressClock clock)
    : mode_(mode), out_(out), terminal_(isTerminal), total_(total), clock_(clock), start_(clock()) {
  assert(total >= 0 && "a negative number of frames");
}

bool ProgressMeter::isDue(std::int64_t now) const {
  if (ended_ || mode_ == ProgressMode::off) return false;
  const bool neverDrawn = lastDraw_ < 0;
  if (!terminal_) {
    if (mode_ != ProgressMode::forced) return false;
    return neverDrawn || done_ == total_ || now - lastDraw_ >= kPlainInterval;
  }
  if (mode_ == ProgressMode::automatic && now - start_ < kAutomaticDelay) return false;
  return neverDrawn || now - lastDraw_ >= kTerminalInterval;
}

void ProgressMeter::frameDone() {
  assert(done_ < total_ && "more frames done than the run has");
  ++done_;
  if (hidden_) return;
  const std::int64_t now = clock_();
  if (isDue(now)) draw(now);
}

void ProgressMeter::draw(std::int64_t now) {
  lastDraw_ = now;
  lineLength_ = formatProgress(done_, total_, std::max<std::int64_t>(now - start_, 0), line_);
  if (terminal_) {
    redraw(true);
    return;
  }
  char plain[kMaxProgressLineLength + 1];
  std::copy(line_, line_ + lineLength_, plain);
  plain[lineLength_] = '\n';
  write(plain, lineLength_ + 1);
}

void ProgressMeter::hide() {
  if (!shown_) return;
  redraw(false);
  hidden_ = true;
}

void ProgressMeter::reveal() {
  if (!hidden_ || ended_) return;
  hidden_ = false;
  redraw(true);
}

void ProgressMeter::clear() {
  if (shown_) redraw(false);
  hidden_ = false;
  ended_ = true;
}

// Puts the line on the terminal, or takes it off, in one write: back to the start of the
// line, the text, and the rest of the line cleared.
void ProgressMeter::redraw(bool withText) {
  char text[sizeof kReturn + kMaxProgressLineLength + sizeof kClearToEnd];
  char* end = std::copy(kReturn, kReturn + sizeof kReturn - 1, text);
  if (withText) end = std::copy(line_, line_ + lineLength_, end);
  end = std::copy(kClearToEnd, kClearToEnd + sizeof kClearToEnd - 1, end);
  // A signal that ends the run while the line is shown takes it off too: known to the
  // clean-up from before its first byte to after its clearing.
  if (withText) setInterruptErase(::fileno(out_), kEraseLine);
  write(text, static_cast<int>(end - text));
  if (!withText) clearInterruptErase();
  shown_ = withText;
}

// A failed write of the meter is not the run's failure: the line is only a help.
void ProgressMeter::write(const char* text, int length) {
  std::fwrite(text, 1, static_cast<std::size_t>(length), out_);
  std::fflush(out_);
}

bool outputIsTerminal(std::FILE* out) {
  return ::isatty(::fileno(out)) == 1;
}

}  // namespace tarvolk
