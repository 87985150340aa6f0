// The animation of a run as one self-contained SVG file that plays by itself in a browser.
// Written as text while the frames come (no library), so a run of any length needs the
// memory of the groups of the frames in flight only.
//
// The picture square is the viewBox (widened by half a line width, as the raster images
// are inset), the image's size its width and height, and a transform turns z upward. Each
// frame is a <g class="frame" id="frameK"> hidden by default, holding every polyline of the
// frame as a <polyline> in picture coordinates and a SMIL <set> that shows it for one delay
// after the start of each round of a clock. The clock is an <animate id="clock"> of
// frames x delay that restarts at its own end; it is written last, when the number of
// frames is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "output/buffered_file.hpp"
#include "output/frame_sink.hpp"
#include "output/frame_store.hpp"
#include "output/image_settings.hpp"

namespace tarvolk {

inline constexpr const char* kDefaultSvgName = "tarvolk.svg";

// The room formatSvgNumber needs.
inline constexpr std::size_t kMaxSvgNumberLength = 1 + 309 + 1 + 6;

// Writes v with six decimals at most, trailing zeros (and a trailing point) left out, "0"
// for every value that rounds to zero, in any locale: 12.5, -0.25, 3. Returns the number of
// characters written. Precondition: v is finite; out holds kMaxSvgNumberLength characters.
std::size_t formatSvgNumber(double v, char* out);

// Each worker's renderer writes the frame's group as text; commit appends the groups to the
// one file in frame order.
class SvgSink final : public FrameSink {
 public:
  // The animation `name` (written through a temporary file beside it) over a picture square
  // of side pictureSize, with the settings' image size, line width and delay.
  // Preconditions: the settings are valid, pictureSize > 0.
  SvgSink(std::string name, const ImageSettings& settings, double pictureSize,
          FileCalls calls = posixFileCalls());
  // An animation that was not finished leaves nothing behind.
  ~SvgSink() override;

  std::unique_ptr<FrameRenderer> makeRenderer() override;
  std::unique_ptr<FrameProduct> makeProduct() override;
  // Frame 1 creates the file and writes its head; every frame adds its group. Failures:
  // "create", "write"; nothing is left under any name after one.
  SinkResult commit(std::int64_t k, FrameProduct& product) override;
  // Writes the clock and the end of the document, renames the file over its name and
  // reports it. Failures: "write", "create" (the name cannot take the file, as with a folder
  // in the way; see AtomicFile::commit). A run without frames makes no file.
  SinkResult finish() override;

 private:
  SinkResult failure(const StoreFailure& f);

  std::string name_;
  ImageSettings settings_;
  double pictureSize_;
  BufferedFile file_;
  std::int64_t framesCommitted_ = 0;
};

}  // namespace tarvolk
