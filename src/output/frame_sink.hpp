// Where the frames of a run go. The run hands every frame over in frame order from one
// thread, as its Drawing and, when the sink asks for it, its plot-data text; the sink makes
// files of them: one plot-data file per frame, one picture per frame, or one animation of
// all frames. Every file a sink completes is announced by the run with a "file:" line.
#pragma once

#include <cstdint>
#include <string_view>

#include "output/frame_store.hpp"
#include "picture/drawing.hpp"

namespace tarvolk {

// What one call of a sink did. Names point into the sink and stay valid until its next call.
struct SinkResult {
  std::string_view stored;             // the file this call completed, empty when none
  const char* failedAction = nullptr;  // "create", "write", ... when the call failed
  int error = 0;                       // the system's error number of the failure
  std::string_view failedName;         // the file that could not be stored

  bool failed() const { return failedAction != nullptr; }
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // True when put() reads the frame's plot-data text, so the run makes it with the drawing.
  virtual bool needsPlotText() const = 0;
  // Takes frame k (1, 2, ... in order) of a run of frameCount frames.
  virtual SinkResult put(std::int64_t k, const Drawing& drawing, std::string_view plotText) = 0;
  // After the last frame: completes what spans the whole run. Not called after a failure.
  virtual SinkResult finish() = 0;
};

// Room for "TEST" + the digits of the largest frame number + ".DAT" + the terminator.
inline constexpr int kMaxFileNameLength = 4 + 19 + 4 + 1;

// Writes the name of frame k (1 or more) with the given extension (".DAT"): TEST01.DAT ..
// TEST09.DAT, TEST10.DAT, ..., TEST100.DAT. Returns the length of the name. The extension
// has at most four characters.
int frameFileName(std::int64_t k, const char* extension, char (&name)[kMaxFileNameLength]);

// The plot-data files of a run: frame k's text stored as TEST<k>.DAT through a FrameStore.
class PlotFileSink final : public FrameSink {
 public:
  explicit PlotFileSink(FrameStore& store) : store_(store) {}
  bool needsPlotText() const override { return true; }
  SinkResult put(std::int64_t k, const Drawing& drawing, std::string_view plotText) override;
  SinkResult finish() override { return {}; }

 private:
  FrameStore& store_;
  char name_[kMaxFileNameLength] = {};
};

}  // namespace tarvolk
