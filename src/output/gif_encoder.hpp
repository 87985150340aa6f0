// The animation of a run as one GIF file: every frame drawn by a Raster and reduced to
// palette levels on the workers (makeGifRenderer), and encoded with giflib in frame order
// (GifEncoder), so that a run of any length needs the memory of the frames held in the
// pipeline only.
//
// The file: GIF89a, the image's size as the logical screen, one global palette of
// kGifGreyLevels evenly spaced greys from black (index 0) to white (index
// kGifGreyLevels - 1), enough for the anti-aliased edges of lines and few enough to keep
// the file small; the NETSCAPE2.0 extension with loop count 0 (play forever; with
// ImageSettings::plays N, the N - 1 plays after the first, and no extension for one), then per
// frame a graphic control extension (the delay, disposal "leave in place", no transparent
// colour) and one image. The first image covers the whole screen; each later one only the
// bounding rectangle of the pixels that differ from the frame before (storing the frame's
// pixels there). A frame equal to the one before is not stored: the image before it is
// shown for the sum of their delays (split where it would pass kMaxFrameDelay, the rest
// carried by an image of the top left pixel, or of the whole frame over a transparent
// background).
//
// In colours (PictureColours other than black on white), the palette holds each pair of
// the colours in use and the two blends a third and two thirds between them: the lines to
// the background (index 0 the lines, 3 the background), the fill to the background, the
// lines to the fill; each pixel takes the nearest entry. Over a transparent background the
// palette has a transparent entry (the last in use, also the screen's background index):
// a pixel less than half covered is transparent, any other is blended over the matte and
// takes the nearest of the lines, the fill, each a third of the way to the matte, and the
// blends of the lines and the fill. With flat shading every tone of the fill has the
// entries the fill would have (makeGifPalette). There every image covers the whole screen and is
// disposed "restore to background" (cleared) after it is shown, so that the transparent
// pixels of the next one do not show it through. The palette has 4, 8 or 16 entries (128
// with a shaded fill), the fewest powers of two that hold the ones in use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "output/animation_sink.hpp"
#include "output/byte_output.hpp"
#include "output/colour.hpp"
#include "output/frame_sink.hpp"
#include "output/image_settings.hpp"
#include "picture/shading.hpp"

struct GifFileType;

namespace tarvolk {

inline constexpr int kGifGreyLevels = 4;
// The largest palette: the levels of the lines, the background and each tone of a shaded
// fill (five entries a tone over an opaque background), and the transparent entry.
inline constexpr int kMaxGifPaletteSize = 128;

// The palette of an animation: the four greys in the default colours; in others the blends
// between every two colours in use in thirds (as the four greys are between black and
// white), and the transparent entry.
struct GifPalette {
  int colourCount = 0;   // entries a pixel can be quantised to, from index 0
  int size = 2;          // a power of two holding them and the transparent entry
  int transparent = -1;  // the transparent entry's index, or -1 over an opaque background
  int background = 0;    // the logical screen's background index
  std::array<Colour, kMaxGifPaletteSize> colours{};
};

// The palette of the colours (see above). With flat shading and a fill, each of the fill's
// kShadeSteps tones (shadedColour) takes the fill's place, with its blends to the
// background and from the lines, so that every tone is in the palette as it is drawn.
GifPalette makeGifPalette(const PictureColours& colours, ShadingMode shading = ShadingMode::none);

// A GIF frame on its way: its palette levels, width x height of them (the settings'
// imageWidth and imageHeight), row by row, or its failure.
struct GifProduct {
  std::vector<std::uint8_t> levels;
  std::optional<StoreFailure> failure;  // "draw", ENOMEM
};

// Each worker's renderer: the frame drawn with a Raster of its own (cairo's fast
// anti-aliasing) in the settings, and reduced to the palette's levels. The palette must
// outlive it.
std::unique_ptr<ProductRenderer<GifProduct>> makeGifRenderer(const ImageSettings& settings,
                                                             double pictureSize,
                                                             const GifPalette& palette);

// The frames' levels into the GIF, in frame order: finds the rectangle that changed since
// the frame before and encodes it with giflib, merging equal frames (see above). Failures:
// "write" (the output's error, or ENOMEM when giflib ran out of memory), "draw" (ENOMEM:
// no memory for the frame before).
class GifEncoder final : public AnimationEncoder<GifProduct> {
 public:
  // The palette must outlive the encoder.
  GifEncoder(const ImageSettings& settings, const GifPalette& palette);
  // Frees giflib's state; an unfinished file gets no trailer.
  ~GifEncoder() override;
  GifEncoder(const GifEncoder&) = delete;
  GifEncoder& operator=(const GifEncoder&) = delete;

  // The screen, its palette and the loop.
  std::optional<EncodeFailure> start(ByteOutput& out) override;
  // Takes the frame's levels when it changed the picture (the frame gets the old buffer).
  std::optional<EncodeFailure> add(GifProduct& frame) override;
  // The last image and the trailer.
  std::optional<EncodeFailure> finish() override;

 private:
  // The failure of the output or of giflib that stopped the encoding.
  EncodeFailure encodingFailure() const;
  bool encode(std::vector<std::uint8_t>& levels);
  bool lengthenPending();
  bool putPending();
  void closeGif();

  int width_;
  int height_;
  int delay_;
  int plays_;  // ImageSettings::plays
  const GifPalette& palette_;
  ByteOutput* output_ = nullptr;
  std::optional<BufferedAppend> out_;  // the buffer giflib writes through to output_
  GifFileType* gif_ = nullptr;
  std::vector<std::uint8_t> previous_;  // palette levels of the frame encoded last
  std::int64_t framesAdded_ = 0;
  // The image of the frame encoded last, not yet written: its rectangle and its delay,
  // which the equal frames after it lengthen.
  struct Pending {
    int left;
    int top;
    int width;
    int height;
    int delay;
  };
  std::optional<Pending> pending_;
};

}  // namespace tarvolk
