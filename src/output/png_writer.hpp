// One PNG picture per frame, TEST01.PNG, TEST02.PNG, ... in the current directory, drawn by
// a Raster and encoded by cairo, each written through a temporary file and renamed when
// complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "output/buffered_file.hpp"
#include "output/frame_sink.hpp"
#include "output/frame_store.hpp"
#include "output/image_settings.hpp"

namespace tarvolk {

class Raster;

class PngSink final : public FrameSink {
 public:
  // Pictures of the given settings over a picture square of side pictureSize.
  // Preconditions: the settings are valid (the delay is not used), pictureSize > 0.
  PngSink(const ImageSettings& settings, double pictureSize, FileCalls calls = posixFileCalls());
  ~PngSink() override;

  bool needsPlotText() const override { return false; }
  // Stores frame k as TEST<k>.PNG and reports it. Failures: "draw" (ENOMEM: cairo could not
  // make the image), "create" (also when the name cannot take the complete file, as with a
  // folder in the way), "write" (the file system, or EIO when cairo's encoder failed by
  // itself); the name then keeps what it held before and no temporary file is left.
  SinkResult put(std::int64_t k, const Drawing& drawing, std::string_view plotText) override;
  SinkResult finish() override { return {}; }

 private:
  SinkResult failure(const char* action, int error);

  ImageSettings settings_;
  double pictureSize_;
  BufferedFile file_;
  std::unique_ptr<Raster> raster_;
  char name_[kMaxFileNameLength] = {};
  std::string_view nameView_;
};

}  // namespace tarvolk
