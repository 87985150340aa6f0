// The animation of a run as one GIF file: every frame drawn by a Raster, reduced to grey
// levels and encoded with giflib in frame order, so that a run of any length needs the
// memory of the frames held in the pipeline only.
//
// The file: GIF89a, the image's size as the logical screen, one global palette of
// kGifGreyLevels evenly spaced greys from black (index 0) to white (index
// kGifGreyLevels - 1), enough for the anti-aliased edges of lines and few enough to keep
// the file small; the NETSCAPE2.0 extension with loop count 0 (play forever), then per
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
// blends of the lines and the fill. There every image covers the whole screen and is
// disposed "restore to background" (cleared) after it is shown, so that the transparent
// pixels of the next one do not show it through. The palette has 4, 8 or 16 entries,
// the fewest powers of two that hold the ones in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/frame_sink.hpp"
#include "output/frame_store.hpp"
#include "output/image_settings.hpp"
#include "output/output_file.hpp"
#include "output/output_target.hpp"

struct GifFileType;

namespace tarvolk {

struct GifPalette;

inline constexpr int kGifGreyLevels = 4;
// The largest palette: the levels of three colours and the transparent entry.
inline constexpr int kMaxGifPaletteSize = 16;

// The palette levels of frames held in the pipeline at once take at most this much memory
// (but two frames are always allowed).
inline constexpr std::size_t kGifHeldLevelBytes = std::size_t{128} << 20;
// The GIF renderers at work at once, each with its image (rasterPixelBytes) and the palette
// levels of its two frames in flight (1 byte a pixel each), take at most this much memory
// (but one renderer is always allowed): at 2048 pixels a renderer takes 24 MiB, so two.
inline constexpr std::size_t kGifRendererBytes = std::size_t{48} << 20;

// Each worker's renderer draws the frame with its own Raster (cairo's fast anti-aliasing)
// and reduces it to palette levels; commit, in frame order, finds the rectangle that
// changed since the frame before and encodes it with giflib into the one file.
class GifSink final : public FrameSink {
 public:
  // The animation `name` (written through a temporary file beside it) of images of the
  // given settings over a picture square of side pictureSize. Preconditions: the settings
  // are valid, pictureSize > 0.
  GifSink(std::string name, const ImageSettings& settings, double pictureSize,
          FileCalls calls = posixFileCalls());
  // The same animation written where target leads (see resolveOutputTarget), reported
  // under `name`: a file replaced whole, or a stream written in place.
  GifSink(std::string name, OutputTarget target, const ImageSettings& settings, double pictureSize,
          FileCalls calls = posixFileCalls());
  // An animation that was not finished leaves nothing behind.
  ~GifSink() override;

  int maxFramesHeld() const override;
  // As many renderers as kGifRendererBytes hold.
  int maxRenderers() const override;
  bool wantsFaces() const override;
  std::unique_ptr<FrameRenderer> makeRenderer() override;
  std::unique_ptr<FrameProduct> makeProduct() override;
  // Frame 1 creates the file and writes its head; every frame adds its image. Failures:
  // "create", "write" (the file system, or ENOMEM when giflib ran out of memory), "draw"
  // (ENOMEM: the image or its levels could not be made). Nothing is left under any name
  // after one.
  SinkResult commit(std::int64_t k, FrameProduct& product) override;
  // Ends the file and renames it over its name, reporting it as stored. Failures: "write",
  // "create" (the name cannot take the file, as with a folder in the way; see
  // AtomicFile::commit). A run without frames makes no file and reports none.
  SinkResult finish() override;

 private:
  SinkResult start();
  SinkResult failure(const char* action, int error) { return failure(StoreFailure{action, error}); }
  SinkResult failure(const StoreFailure& f);
  // The failure of the file or of giflib that stopped the encoding.
  SinkResult encodingFailure();
  bool encode(std::int64_t k, std::vector<std::uint8_t>& levels);
  bool lengthenPending();
  bool putPending();
  void closeGif();

  std::string name_;
  OutputTarget target_;
  ImageSettings settings_;
  double pictureSize_;
  std::unique_ptr<const GifPalette> palette_;  // shared by the renderers, read only
  OutputFile file_;
  GifFileType* gif_ = nullptr;
  std::vector<std::uint8_t> previous_;  // palette levels of the frame encoded last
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
  std::int64_t framesCommitted_ = 0;
};

}  // namespace tarvolk
