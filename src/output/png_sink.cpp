/*
 * Turns drawings into PNG files: a renderer draws into the raster it keeps, streams the encoded
 * bytes into the product's file and closes it, and commitProduct renames it or passes on the
 * render's failure. The digits and the crop window are copied into a renderer when it is made, so
 * beginRun and cropTo must come first.
 */
#include "output/png_sink.hpp"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <optional>

#include "output/raster.hpp"

namespace tarvolk {

namespace {

// Returning false makes the encoder stop at the first failed write instead of encoding the rest.
bool appendToFile(void* context, std::string_view bytes) {
  auto* file = static_cast<BufferedFile*>(context);
  file->append(bytes);
  return !file->failure();
}

class PngRenderer final : public ProductRenderer<PngProduct> {
 public:
  PngRenderer(const FrameNamePattern& names, int digits, const ImageSettings& settings,
              double pictureSize)
      : names_(names), digits_(digits), raster_(settings, pictureSize) {}

  void render(std::int64_t k, const Drawing& drawing, bool unchanged, const FaceTriangles* faces,
              PngProduct& png) override {
    png.name.set(names_, digits_, k);
    png.failure = make(png.name.text, drawing, faces, unchanged, png.file);
    // Whichever step failed, the file is given up here, so make can return early without cleaning
    // up.
    if (png.failure) png.file.discard();
  }

 private:
  std::optional<StoreFailure> make(const char* name, const Drawing& drawing,
                                   const FaceTriangles* faces, bool unchanged, BufferedFile& file) {
    if (!raster_.isReady()) return StoreFailure{"draw", ENOMEM};
    // Drawing is skipped only when this raster already holds the picture; a frame whose file
    // failed still leaves a usable one.
    if (!unchanged || !drawn_) raster_.draw(drawing, faces);
    drawn_ = true;
    if (auto f = file.create(name)) return f;
    const bool encoded = raster_.writePng(appendToFile, &file);
    // Asked before encoded: a refused write also makes writePng return false, and the file's own
    // error says more than EIO.
    if (file.failure()) return file.failure();
    if (!encoded) return StoreFailure{"write", EIO};
    return file.close();
  }

  FrameNamePattern names_;
  int digits_;
  Raster raster_;
  bool drawn_ = false;  // the raster holds the drawing of the last frame
};

}  // namespace

PngSink::PngSink(const ImageSettings& settings, double pictureSize, FileCalls calls)
    : PngSink(testFrameNames(".PNG"), settings, pictureSize, calls) {}

PngSink::PngSink(const FrameNamePattern& names, const ImageSettings& settings, double pictureSize,
                 FileCalls calls)
    : names_(names),
      digits_(frameNumberDigits(names, 0)),
      settings_(settings),
      pictureSize_(pictureSize),
      calls_(calls) {
  assert(areImageSettingsValid(settings) && "image settings out of range");
  assert(pictureSize > 0 && "the picture square has no size");
}

void PngSink::beginRun(std::int64_t frameCount) {
  digits_ = frameNumberDigits(names_, std::max<std::int64_t>(frameCount, 0));
}

int PngSink::maxRenderers() const {
  // The division rounds down: 40 MiB an image gives 96 / 40 = 2 renderers, 100 MiB gives 0, raised
  // to 1. The upper bound keeps the result within int.
  return static_cast<int>(
      std::clamp<std::size_t>(kPngRendererBytes / rasterPixelBytes(settings_), 1, 1 << 20));
}

std::unique_ptr<ProductRenderer<PngProduct>> PngSink::makeRenderer() {
  return std::make_unique<PngRenderer>(names_, digits_, settings_, pictureSize_);
}

std::unique_ptr<PngProduct> PngSink::makeProduct() {
  return std::make_unique<PngProduct>(calls_);
}

SinkResult PngSink::commitProduct(std::int64_t, PngProduct& png) {
  if (png.failure) return sinkFailure(*png.failure, png.name.view());
  if (const auto f = png.file.commit()) return sinkFailure(*f, png.name.view());
  return sinkStored(png.name.view());
}

std::optional<CropOrder> PngSink::cropOrder() const {
  if (!settings_.crop) return std::nullopt;
  return CropOrder{settings_, pictureSize_, false};
}

void PngSink::cropTo(const PictureWindow& window) {
  // Renderers made earlier keep the settings they were given.
  settings_.window = window;
  assert(areImageSettingsValid(settings_) && "a window outside the picture");
}

}  // namespace tarvolk
