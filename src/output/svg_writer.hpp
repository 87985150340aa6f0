// The animation of a run as one self-contained SVG file that plays by itself in a browser.
// Written as text while the frames come (no library), so a run of any length needs the
// memory of the groups of the frames in flight only.
//
// The image is drawn in its own pixels: the viewBox is the image (0 0 size size), and every
// point is mapped as the raster images map it (pixelMapping: the picture square inset by
// half a line width, z upward), written with two decimals at most, which a hundredth of a
// pixel needs; so a picture square of any size that can be drawn fills the image. Each
// frame is a <g class="frame" id="frameK"> holding every polyline of the frame as a
// <polyline> and a SMIL <set> that shows it for one delay after the start of each round of
// a clock. Every frame but the first is hidden by default; the first is visible, so that a
// viewer that does not animate shows it, and a <set> written at the end hides it from the
// end of its delay to the end of each round. The clock is an <animate id="clock"> of
// frames x delay that restarts at its own end; it is written last, when the number of
// frames is known.
//
// Colours: a <rect> of the background colour beneath everything (none when the background
// is transparent), the lines' colour as the stroke of the group of all frames, and with a
// fill colour each frame's faces as one <path> beneath its polylines (see appendFaces).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "output/frame_sink.hpp"
#include "output/frame_store.hpp"
#include "output/image_settings.hpp"
#include "output/output_file.hpp"
#include "output/output_target.hpp"

namespace tarvolk {

// The room formatPixelNumber and formatSvgNumber need.
inline constexpr std::size_t kMaxSvgNumberLength = 1 + 309 + 1 + 6;

// Writes v rounded to hundredths, trailing zeros (and a trailing point) left out, "0" for
// every value that rounds to zero, in any locale: 479.5, -0.25, 3. Returns the number of
// characters written. Precondition: |v| < 1e15; out holds kMaxSvgNumberLength characters.
std::size_t formatPixelNumber(double v, char* out);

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
  // The same animation written where target leads (see resolveOutputTarget), reported
  // under `name`: a file replaced whole, or a stream written in place.
  SvgSink(std::string name, OutputTarget target, const ImageSettings& settings, double pictureSize,
          FileCalls calls = posixFileCalls());
  // An animation that was not finished leaves nothing behind.
  ~SvgSink() override;

  bool wantsFaces() const override { return settings_.colours.fill.has_value(); }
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
  OutputTarget target_;
  ImageSettings settings_;
  double pictureSize_;
  OutputFile file_;
  std::int64_t framesCommitted_ = 0;
};

}  // namespace tarvolk
