// One PNG picture per frame, TEST01.PNG, TEST02.PNG, ... in the current directory. Each
// worker's renderer draws the frame with its own Raster and encodes it (8-bit grey for
// black on white, see Raster::writePng) into the frame's temporary file, which it closes;
// commit renames the file over the frame's name, in frame order.
#pragma once

#include <cstdint>
#include <memory>

#include "output/buffered_file.hpp"
#include "output/frame_sink.hpp"
#include "output/frame_store.hpp"
#include "output/image_settings.hpp"

namespace tarvolk {

class PngSink final : public FrameSink {
 public:
  // Pictures of the given settings over a picture square of side pictureSize.
  // Preconditions: the settings are valid (the delay is not used), pictureSize > 0.
  PngSink(const ImageSettings& settings, double pictureSize, FileCalls calls = posixFileCalls());

  std::unique_ptr<FrameRenderer> makeRenderer() override;
  std::unique_ptr<FrameProduct> makeProduct() override;
  // Stores frame k as TEST<k>.PNG and reports it. Failures, of the render or the rename:
  // "draw" (ENOMEM: cairo could not make the image), "create" (also when the name cannot
  // take the complete file, as with a folder in the way), "write" (the file system, or
  // EIO when the encoder failed by itself); the name then keeps what it held before and no
  // temporary file is left.
  SinkResult commit(std::int64_t k, FrameProduct& product) override;
  SinkResult finish() override { return {}; }

 private:
  ImageSettings settings_;
  double pictureSize_;
  FileCalls calls_;
};

}  // namespace tarvolk
