// The animation of a run as one GIF file: every frame drawn by a Raster, reduced to grey
// levels and encoded with giflib as it comes, so that a run of any length needs the memory
// of a few frames' pixels only.
//
// The file: GIF89a, the image's size as the logical screen, one global palette of
// kGifGreyLevels evenly spaced greys from black (index 0) to white (index
// kGifGreyLevels - 1), enough for the anti-aliased edges of lines and few enough to keep
// the file small; the NETSCAPE2.0 extension with loop count 0 (play forever), then per
// frame a graphic control extension (the delay, disposal "leave in place", no transparent
// colour) and one image. The first image covers the whole screen; each later one only the
// bounding rectangle of the pixels that differ from the frame before (storing the frame's
// pixels there), and a frame equal to the one before stores its top left pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "output/buffered_file.hpp"
#include "output/frame_sink.hpp"
#include "output/frame_store.hpp"
#include "output/image_settings.hpp"

namespace tarvolk {

inline constexpr int kGifGreyLevels = 4;
inline constexpr const char* kDefaultGifName = "tarvolk.gif";

// Where the frames are drawn and encoded.
enum class GifThreads {
  // In put, on the caller's thread, one frame after the other.
  caller,
  // In threads of the sink's own, two drawing frames and one encoding them in order, while
  // the caller makes the next frames; put copies the frame and returns, waiting only while
  // a few frames are in flight, so a failure to write shows in a later put or in finish.
  // The threads keep SIGINT, SIGTERM and SIGHUP blocked (CleanupSignalsBlocked), so that
  // the signal clean-up runs on the caller's thread. Where the system refuses a thread, as
  // with caller.
  pipeline,
};

class GifSink final : public FrameSink {
 public:
  // The animation `name` (written through a temporary file beside it) of images of the
  // given settings over a picture square of side pictureSize. Preconditions: the settings
  // are valid, pictureSize > 0.
  GifSink(std::string name, const ImageSettings& settings, double pictureSize,
          GifThreads threads = GifThreads::pipeline, FileCalls calls = posixFileCalls());
  // An animation that was not finished leaves nothing behind.
  ~GifSink() override;

  bool needsPlotText() const override { return false; }
  // Frame 1 creates the file and writes its head; every frame adds its image. Failures:
  // "create", "write" (the file system, or ENOMEM when giflib ran out of memory), "draw"
  // (ENOMEM: cairo could not make the image). Nothing is left under any name after one.
  SinkResult put(std::int64_t k, const Drawing& drawing, std::string_view plotText) override;
  // Ends the file and renames it over its name, reporting it as stored. Failures: "write",
  // "create" (the name cannot take the file, as with a folder in the way; see
  // AtomicFile::commit). A run without frames makes no file and reports none.
  SinkResult finish() override;

 private:
  struct Encoder;

  SinkResult start();
  SinkResult failure(const char* action, int error);
  SinkResult failure(const StoreFailure& f) { return failure(f.action, f.error); }
  // The failure of the file or of giflib that stopped the encoding.
  SinkResult encodingFailure();
  SinkResult threadFailure();

  std::string name_;
  ImageSettings settings_;
  double pictureSize_;
  GifThreads threads_;
  bool pipelined_ = false;
  BufferedFile file_;
  std::unique_ptr<Encoder> encoder_;
  std::int64_t framesPut_ = 0;
};

}  // namespace tarvolk
