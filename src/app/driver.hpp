// The program's run: the console dialogue, then one plot-data file per frame.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/model.hpp"
#include "output/frame_store.hpp"
#include "output/plot_writer.hpp"
#include "picture/drawing.hpp"

namespace tarvolk {

// The console of a run. Errors go to err as one line each, "tarvolk: ...", after everything
// written to out so far has been flushed.
struct Console {
  std::FILE* in;
  std::FILE* out;
  std::FILE* err;
  int outError = 0;  // the first error number of a failed write to out, 0 while none
};

// Room for "TEST" + the digits of the largest frame number + ".DAT" + the terminator.
inline constexpr int kMaxFileNameLength = 4 + 10 + 4 + 1;

// Writes the name of frame k (1 or more): TEST01.DAT..TEST09.DAT, TEST10.DAT, ...,
// TEST100.DAT. Returns the length of the name.
int frameFileName(std::int64_t k, char (&name)[kMaxFileNameLength]);

// The outcome of reading one answer with "%d" rules: white space skipped, an optional sign,
// decimal digits. Text that is not part of the number stays unread.
enum class Answer { number, unreadable, outOfRange, readError };
Answer readCount(std::FILE* in, int& value);

// Prints the banner.
void printBanner(Console& console);

// Writes "tarvolk: " and the formatted message as one line on err, after flushing out.
void reportError(Console& console, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Asks for the number of pictures and the number of pins; an unreadable answer keeps the
// count's default. Refuses (with one line on err) an answer that does not fit an int, a read
// error, and a pin count the model cannot draw. Returns false when refused.
bool promptInputs(Model& m, Console& console);

enum class FrameReuse { whenUnchanged, never };

// The buffers of one frame: its drawing and its text.
struct FrameBuffers {
  Drawing drawing;
  PlotText text;
};

// Writes frames 1..frameCount, one file each, announcing each stored file on out. Stops at
// the first frame file that cannot be stored, with one line on err; returns false then.
// A flat wave draws the first frame only and stores its text under every name, unless
// reuse is never. Precondition: the model passed the model checks.
bool runFrames(Model& m, Console& console, FrameStore& store, FrameBuffers& buffers,
               FrameReuse reuse = FrameReuse::whenUnchanged);

// The whole run over a model whose parameters are set (initParameters, perhaps adjusted):
// the parameters checked, banner, dialogue, frames, and a last check that out took every
// byte. Returns true when everything was written.
bool runProgram(Model& m, Console& console, FrameStore& store);

}  // namespace tarvolk
