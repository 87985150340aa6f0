#include "output/png_writer.hpp"

#include <cassert>
#include <cerrno>
#include <optional>

#include "output/raster.hpp"

namespace tarvolk {

namespace {

// A PNG frame on its way: its closed temporary file, or the failure that stopped it.
struct PngProduct final : FrameProduct {
  explicit PngProduct(FileCalls calls) : file(calls) {}
  BufferedFile file;
  FrameFileName name;
  std::optional<StoreFailure> failure;
};

bool appendToFile(void* context, std::string_view bytes) {
  auto* file = static_cast<BufferedFile*>(context);
  file->append(bytes);
  return !file->failure();
}

class PngRenderer final : public FrameRenderer {
 public:
  PngRenderer(const ImageSettings& settings, double pictureSize) : raster_(settings, pictureSize) {}

  void render(std::int64_t k, const Drawing& drawing, bool unchanged,
              FrameProduct& product) override {
    auto& png = static_cast<PngProduct&>(product);
    png.name.set(k, ".PNG");
    png.failure = make(png.name.text, drawing, unchanged, png.file);
    if (png.failure) png.file.discard();
  }

 private:
  std::optional<StoreFailure> make(const char* name, const Drawing& drawing, bool unchanged,
                                   BufferedFile& file) {
    if (!raster_.isReady()) return StoreFailure{"draw", ENOMEM};
    if (!unchanged || !drawn_) raster_.draw(drawing);
    drawn_ = true;
    if (auto f = file.create(name)) return f;
    const bool encoded = raster_.writePng(appendToFile, &file);
    if (file.failure()) return file.failure();
    if (!encoded) return StoreFailure{"write", EIO};
    return file.close();
  }

  Raster raster_;
  bool drawn_ = false;  // the raster holds the drawing of the last frame
};

}  // namespace

PngSink::PngSink(const ImageSettings& settings, double pictureSize, FileCalls calls)
    : settings_(settings), pictureSize_(pictureSize), calls_(calls) {
  assert(areImageSettingsValid(settings) && "image settings out of range");
  assert(pictureSize > 0 && "the picture square has no size");
}

std::unique_ptr<FrameRenderer> PngSink::makeRenderer() {
  return std::make_unique<PngRenderer>(settings_, pictureSize_);
}

std::unique_ptr<FrameProduct> PngSink::makeProduct() {
  return std::make_unique<PngProduct>(calls_);
}

SinkResult PngSink::commit(std::int64_t, FrameProduct& product) {
  auto& png = static_cast<PngProduct&>(product);
  if (png.failure) return sinkFailure(*png.failure, png.name.view());
  if (const auto f = png.file.commit()) return sinkFailure(*f, png.name.view());
  return sinkStored(png.name.view());
}

}  // namespace tarvolk
