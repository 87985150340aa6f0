// The names of the files of a run that writes one file per frame, from a pattern such as
// "walk-%03d.ext": the text of the pattern with its one conversion replaced by the frame
// number. Without a pattern the frames are named by testFrameNames: TEST01.EXT ..
// TEST09.EXT, TEST10.EXT, ..., TEST100.EXT, as the pattern TEST%02d.EXT would.
//
// A pattern holds exactly one conversion:
// - "%d": the frame number padded with zeros to as many digits as the run's number of
//   frames has, so that the names sort in frame order (150 frames: walk-001.ext ...
//   walk-150.ext; 9 frames: walk-1.ext ... walk-9.ext);
// - "%0Nd", N from 1 to kMaxFrameNumberWidth: padded with zeros to N digits at least.
// "%%" stands for one percent sign. Every other use of a percent sign is refused: a width
// without the 0 ("%3d" would pad with spaces), flags, precisions, lengths and other
// conversions ("%-3d", "%.3d", "%ld", "%*d", "%s", "%x"), a second conversion and a percent
// sign at the end. So is a pattern that ends in a slash, and one whose names pass NAME_MAX
// characters in one part or PATH_MAX - 1 in all even with the fewest digits; whether the
// names of a run fit is known once its number of frames is (frameNameLengthProblem).
//
// Formatting a name writes into a buffer of the caller's and allocates nothing.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvolk {

// The longest path a name may be, without its terminator.
inline constexpr std::size_t kMaxPathLength = PATH_MAX - 1;
// The widest zero padding a pattern may ask for; wider than any frame number.
inline constexpr int kMaxFrameNumberWidth = 20;
// Room for any frame name a valid pattern gives, with its terminator: the first frame's name
// fits a path, and a later number has at most kMaxFrameNumberWidth digits.
inline constexpr int kMaxFrameNameLength = PATH_MAX + kMaxFrameNumberWidth;

struct FrameNamePattern {
  std::string head;  // the text before the frame number, "%%" already one "%"
  std::string tail;  // the text after it
  int width = 0;     // the digits the number is padded to; 0: those of the frame count
};

// Reads a pattern. Returns the empty string and fills pattern when it is valid; otherwise
// one line saying why it is not (for "-o PATTERN: ..."), and pattern is not changed.
std::string parseFrameNamePattern(std::string_view text, FrameNamePattern& pattern);

// Whether text holds a percent sign at all: whether it is meant as a pattern.
bool looksLikeFrameNamePattern(std::string_view text);

// The digits the frame numbers of a run of frameCount frames are padded to.
// Precondition: frameCount >= 0.
int frameNumberDigits(const FrameNamePattern& pattern, std::int64_t frameCount);

// Why the name of frame k, its number padded to `digits` digits, cannot be made: "the name
// of frame 3 would have a part of 262 characters between slashes, more than the 255 a file
// name may have", or the same of a path longer than PATH_MAX - 1; "" when it can. The last
// frame's name is the longest of a run.
std::string frameNameLengthProblem(const FrameNamePattern& pattern, int digits, std::int64_t k);

// Writes the name of frame k, its number padded with zeros to `digits` digits (see
// frameNumberDigits), and returns its length. Preconditions: the pattern was accepted by
// parseFrameNamePattern; k >= 1; 1 <= digits <= kMaxFrameNumberWidth.
int formatFrameName(const FrameNamePattern& pattern, int digits, std::int64_t k,
                    char (&name)[kMaxFrameNameLength]);

// The names of the frames of a run without a pattern: TEST, the number with two digits at
// least, then the extension (".EXT").
FrameNamePattern testFrameNames(std::string_view extension);

// A frame's own file name, kept in the products of the sinks that store one file per frame.
struct FrameFileName {
  char text[kMaxFrameNameLength] = {};
  std::size_t length = 0;

  // The name of frame k (see formatFrameName).
  void set(const FrameNamePattern& pattern, int digits, std::int64_t k) {
    length = static_cast<std::size_t>(formatFrameName(pattern, digits, k, text));
  }
  std::string_view view() const { return {text, length}; }
};

}  // namespace tarvolk
