/*
 * Turns frames into PNG files in two stages, with a product object carrying the state between
 * them. A renderer formats the frame's name, draws and encodes into the product's file, and stores
 * the outcome there instead of reporting it. The sink's commit later reads that product and either
 * reports the stored failure or commits the file, so render has to come before commit for a
 * product.
 */
#include "output/png_writer.hpp"

#include <algorithm>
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
  char name[kMaxFrameNameLength] = {};
  std::size_t nameLength = 0;
  std::optional<StoreFailure> failure;

  std::string_view nameView() const { return {name, nameLength}; }
};

// The names of TEST01.PNG, TEST02.PNG, ...: TEST, the number with two digits at least, .PNG.
const FrameNamePattern kTestNames{"TEST", ".PNG", 2};

// Returning false makes the encoder stop at the first piece the file could not take.
bool appendToFile(void* context, std::string_view bytes) {
  auto* file = static_cast<BufferedFile*>(context);
  file->append(bytes);
  return !file->failure();
}

class PngRenderer final : public FrameRenderer {
 public:
  PngRenderer(const FrameNamePattern& names, int digits, const ImageSettings& settings,
              double pictureSize)
      : names_(names), digits_(digits), raster_(settings, pictureSize) {}

  void render(std::int64_t k, const Drawing& drawing, bool unchanged,
              FrameProduct& product) override {
    auto& png = static_cast<PngProduct&>(product);
    png.nameLength = static_cast<std::size_t>(formatFrameName(names_, digits_, k, png.name));
    // Assigned on every call, so a failure left from an earlier frame does not survive into this
    // one.
    png.failure = make(png.name, drawing, png.faces, unchanged, png.file);
    if (png.failure) png.file.discard();
  }

 private:
  std::optional<StoreFailure> make(const char* name, const Drawing& drawing,
                                   const FaceTriangles* faces, bool unchanged, BufferedFile& file) {
    if (!raster_.isReady()) return StoreFailure{"draw", ENOMEM};
    // A new renderer's raster holds no drawing yet, so its first frame is drawn even when
    // unchanged is set. Later unchanged frames encode the same pixels again.
    if (!unchanged || !drawn_) raster_.draw(drawing, faces);
    drawn_ = true;
    if (auto f = file.create(name)) return f;
    const bool encoded = raster_.writePng(appendToFile, &file);
    // Checked before encoded: a failed append also makes writePng return false, and the generic
    // EIO would hide the file's own error.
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
    : PngSink(kTestNames, settings, pictureSize, calls) {}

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
  // Renderers copy digits_ when they are made, so this has to run before makeRenderer for the new
  // width to reach them.
  digits_ = frameNumberDigits(names_, std::max<std::int64_t>(frameCount, 0));
}

int PngSink::maxRenderers() const {
  // For size 480 an image takes 4 * 480 * 480 = 921600 bytes, and 100663296 / 921600 gives 109
  // renderers. The lower bound keeps one renderer for images larger than the whole budget.
  return static_cast<int>(
      std::clamp<std::size_t>(kPngRendererBytes / rasterPixelBytes(settings_.size), 1, 1 << 20));
}

std::unique_ptr<FrameRenderer> PngSink::makeRenderer() {
  return std::make_unique<PngRenderer>(names_, digits_, settings_, pictureSize_);
}

std::unique_ptr<FrameProduct> PngSink::makeProduct() {
  return std::make_unique<PngProduct>(calls_);
}

// The frame number is not needed here, since render already stored the name in the product.
SinkResult PngSink::commit(std::int64_t, FrameProduct& product) {
  auto& png = static_cast<PngProduct&>(product);
  if (png.failure) return sinkFailure(*png.failure, png.nameView());
  if (const auto f = png.file.commit()) return sinkFailure(*f, png.nameView());
  return sinkStored(png.nameView());
}

}  // namespace tarvolk
