// One PNG picture per frame, TEST01.PNG, TEST02.PNG, ... in the current directory, or the
// names of a pattern (walk-001.png, ...; see frame_names.hpp). Each worker's renderer draws
// the frame with its own Raster in the settings' colours, the faces filled when there is a
// fill colour, and encodes it (8-bit grey for black on white, see Raster::writePng) into
// the frame's temporary file, which it closes;
// commit renames the file over the frame's name, in frame order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "output/buffered_file.hpp"
#include "output/frame_names.hpp"
#include "output/frame_sink.hpp"
#include "output/frame_store.hpp"
#include "output/image_settings.hpp"

namespace tarvolk {

// The pixels of the PNG renderers at work at once take at most this much memory (but one
// renderer is always allowed): a 2048-pixel image is 16 MiB, so six of them at that size.
inline constexpr std::size_t kPngRendererBytes = std::size_t{96} << 20;

// A PNG frame on its way: its closed temporary file, or the failure that stopped it.
struct PngProduct {
  explicit PngProduct(FileCalls calls) : file(calls) {}
  BufferedFile file;
  FrameFileName name;
  std::optional<StoreFailure> failure;
};

class PngSink final : public ProductSink<PngProduct> {
 public:
  // Pictures of the given settings over a picture square of side pictureSize.
  // Preconditions: the settings are valid (the delay is not used), pictureSize > 0.
  PngSink(const ImageSettings& settings, double pictureSize, FileCalls calls = posixFileCalls());
  // The same pictures named by the pattern (see parseFrameNamePattern), the frame numbers
  // padded to the digits of the run's frame count (beginRun) where it gives no width.
  PngSink(const FrameNamePattern& names, const ImageSettings& settings, double pictureSize,
          FileCalls calls = posixFileCalls());

  void beginRun(std::int64_t frameCount) override;

  // Each renderer holds an image (rasterPixelBytes): as many as kPngRendererBytes hold.
  int maxRenderers() const override;
  bool wantsFaces() const override { return settings_.colours.fill.has_value(); }
  std::optional<CropOrder> cropOrder() const override;
  void cropTo(const PictureWindow& window) override;
  // Stores frame k under its name and reports it. Failures, of the render or the rename:
  // "draw" (ENOMEM: cairo could not make the image), "create" (also when the name cannot
  // take the complete file, as with a folder in the way), "write" (the file system, or
  // EIO when the encoder failed by itself); the name then keeps what it held before and no
  // temporary file is left.
  SinkResult commitProduct(std::int64_t k, PngProduct& product) override;
  SinkResult finish() override { return {}; }

 private:
  std::unique_ptr<ProductRenderer<PngProduct>> makeRenderer() override;
  std::unique_ptr<PngProduct> makeProduct() override;

  FrameNamePattern names_;
  int digits_;
  ImageSettings settings_;
  double pictureSize_;
  FileCalls calls_;
};

}  // namespace tarvolk
