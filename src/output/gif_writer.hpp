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
// carried by an image of the top left pixel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/buffered_file.hpp"
#include "output/frame_sink.hpp"
#include "output/frame_store.hpp"
#include "output/image_settings.hpp"

struct GifFileType;

namespace tarvolk {

inline constexpr int kGifGreyLevels = 4;
inline constexpr const char* kDefaultGifName = "tarvolk.gif";

// The palette levels of frames held in the pipeline at once take at most this much memory
// (but two frames are always allowed).
inline constexpr std::size_t kGifHeldLevelBytes = std::size_t{128} << 20;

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
  // An animation that was not finished leaves nothing behind.
  ~GifSink() override;

  int maxFramesHeld() const override;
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
  SinkResult failure(const char* action, int error);
  SinkResult failure(const StoreFailure& f) { return failure(f.action, f.error); }
  // The failure of the file or of giflib that stopped the encoding.
  SinkResult encodingFailure();
  bool encode(std::int64_t k, std::vector<std::uint8_t>& levels);
  bool lengthenPending();
  bool putPending();
  void closeGif();

  std::string name_;
  ImageSettings settings_;
  double pictureSize_;
  BufferedFile file_;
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
