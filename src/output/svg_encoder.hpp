// The animation of a run as one self-contained SVG file that plays by itself in a browser.
// Written as text while the frames come (no library): each worker writes its frames' groups
// (makeSvgRenderer), the encoder appends them in frame order (SvgEncoder), so a run of any
// length needs the memory of the groups of the frames in flight only.
//
// The image is drawn in its own pixels: the viewBox is the image (0 0 width height: the
// square of --size, or its window with --crop), and every point is mapped as the raster
// images map it (pixelMapping: the picture square inset by half a line width, z upward),
// written with two decimals at most, which a hundredth of a pixel needs; so a picture
// square of any size that can be drawn fills the image. Each
// frame is a <g class="frame" id="frameK"> holding the frame's strokes (every segment
// once, see single_strokes.hpp) as <polyline>s and a SMIL <set> that shows it for one delay after
// the start of each round of a clock. Every frame but the first is hidden by default; the first is
// visible, so that a viewer that does not animate shows it, and a <set> written at the end hides it
// from the end of its delay to the end of each round. The clock is an <animate id="clock"> of
// frames x delay that restarts at its own end; it is written last, when the number of
// frames is known.
//
// Colours: a <rect> of the background colour beneath everything (none when the background
// is transparent), the lines' colour as the stroke of the group of all frames, and with a
// fill colour each frame's faces as one <path> beneath its polylines (see appendFaces).
// With flat shading (ImageSettings::shading) that path is drawn in the middle tone, and
// over it the faces' pieces in their exact painting order (shadeFaces), a <path> of closed
// triangles for each run of pieces of one tone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "output/animation_sink.hpp"
#include "output/byte_output.hpp"
#include "output/frame_sink.hpp"
#include "output/image_settings.hpp"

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

// An SVG frame on its way: its group's text, kept with its capacity from frame to frame.
struct SvgProduct {
  std::string group;
  std::optional<StoreFailure> failure;  // never set: writing text cannot fail
};

// Each worker's renderer: the frame's group as text, over a picture square of side
// pictureSize in the settings' image size, line width, delay and fill.
std::unique_ptr<ProductRenderer<SvgProduct>> makeSvgRenderer(const ImageSettings& settings,
                                                             double pictureSize);

// The head, the frames' groups in frame order, then the clock and the end of the document,
// which the number of frames sets. Failures: "write".
class SvgEncoder final : public AnimationEncoder<SvgProduct> {
 public:
  SvgEncoder(const ImageSettings& settings, double pictureSize)
      : settings_(settings), pictureSize_(pictureSize) {}

  std::optional<EncodeFailure> start(ByteOutput& out) override;
  std::optional<EncodeFailure> add(SvgProduct& frame) override;
  std::optional<EncodeFailure> finish() override;

 private:
  ImageSettings settings_;
  double pictureSize_;
  ByteOutput* output_ = nullptr;
  std::optional<BufferedAppend> out_;
  std::int64_t framesAdded_ = 0;
};

}  // namespace tarvolk
