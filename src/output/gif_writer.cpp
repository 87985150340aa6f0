#include "output/gif_writer.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "output/atomic_file.hpp"
#include "output/raster.hpp"

namespace tarvolk {

namespace {

// GIF palettes have a power of two entries.
static_assert((kGifGreyLevels & (kGifGreyLevels - 1)) == 0, "a palette of 2, 4, 8 ... greys");

constexpr std::uint8_t greyOfLevel(int level) {
  return static_cast<std::uint8_t>((level * 255 + (kGifGreyLevels - 1) / 2) / (kGifGreyLevels - 1));
}

// Grey g has the level of the nearest palette grey, round(g * (levels - 1) / 255): the
// number of thresholds below or at g, threshold i being the least grey of level i + 1.
constexpr std::array<std::uint8_t, kGifGreyLevels - 1> kLevelThresholds = [] {
  std::array<std::uint8_t, kGifGreyLevels - 1> t{};
  for (int i = 0; i < kGifGreyLevels - 1; ++i) {
    int g = 0;
    while ((g * (kGifGreyLevels - 1) + 127) / 255 < i + 1) ++g;
    t[i] = static_cast<std::uint8_t>(g);
  }
  return t;
}();

// Greys to levels, in a form the compiler turns into vector code.
void quantiseRow(const std::uint8_t* __restrict greys, std::uint8_t* __restrict levels, int n) {
  for (int c = 0; c < n; ++c) {
    int level = 0;
    for (const std::uint8_t t : kLevelThresholds) level += greys[c] >= t ? 1 : 0;
    levels[c] = static_cast<std::uint8_t>(level);
  }
}

// The part of the screen an image covers.
struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Hands giflib's output to the file; a refused piece makes giflib fail the call.
int writeGifBytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* file = static_cast<BufferedFile*>(gif->UserData);
  if (file == nullptr) return 0;
  file->append(
      std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
  return file->failure() ? 0 : length;
}

bool putLoopForever(GifFileType* gif) {
  static const char kApplication[] = "NETSCAPE2.0";
  static const GifByteType kLoopCount[] = {1, 0, 0};  // sub-block 1: loop count 0, forever
  return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, kApplication) == GIF_OK &&
         EGifPutExtensionBlock(gif, 3, kLoopCount) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
}

bool putScreen(GifFileType* gif, int size) {
  std::array<GifColorType, kGifGreyLevels> colors{};
  for (int i = 0; i < kGifGreyLevels; ++i) {
    const std::uint8_t g = greyOfLevel(i);
    colors[i] = GifColorType{g, g, g};
  }
  ColorMapObject* palette = GifMakeMapObject(kGifGreyLevels, colors.data());
  if (palette == nullptr) return false;
  EGifSetGifVersion(gif, true);
  const bool ok = EGifPutScreenDesc(gif, size, size, 8, kGifGreyLevels - 1, palette) == GIF_OK;
  GifFreeMapObject(palette);
  return ok && putLoopForever(gif);
}

bool putFrameControl(GifFileType* gif, int delay) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = delay;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType bytes[4];
  const auto n = EGifGCBToExtension(&control, bytes);
  return EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), bytes) == GIF_OK;
}

// A GIF frame on its way: its palette levels, size x size of them, or its failure.
struct GifProduct final : FrameProduct {
  std::vector<std::uint8_t> levels;
  std::optional<StoreFailure> failure;
};

// Each worker's raster and a row of its greys.
class GifRenderer final : public FrameRenderer {
 public:
  GifRenderer(const ImageSettings& settings, double pictureSize)
      : raster_(settings, pictureSize, Antialias::fast) {}

  void render(std::int64_t, const Drawing& drawing, bool unchanged,
              FrameProduct& product) override {
    auto& gif = static_cast<GifProduct&>(product);
    gif.failure.reset();
    if (!raster_.isReady() || !allocate(gif.levels)) {
      gif.failure = StoreFailure{"draw", ENOMEM};
      return;
    }
    if (!unchanged || !drawn_) raster_.draw(drawing);
    drawn_ = true;
    const int size = raster_.size();
    for (int r = 0; r < size; ++r) {
      raster_.readGreyRow(r, greys_.data());
      quantiseRow(greys_.data(), gif.levels.data() + static_cast<std::ptrdiff_t>(r) * size, size);
    }
  }

 private:
  // The buffers of the first frame; false when there is no memory for them.
  bool allocate(std::vector<std::uint8_t>& levels) {
    const auto size = static_cast<std::size_t>(raster_.size());
    try {
      greys_.resize(size);
      levels.resize(size * size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  Raster raster_;
  std::vector<std::uint8_t> greys_;
  bool drawn_ = false;  // the raster holds the drawing of the last frame
};

// The bounding rectangle of the pixels of now that differ from before; a width of 0 when
// none does.
Rect changedRect(const std::uint8_t* now, const std::uint8_t* before, int size) {
  Rect box{size, 0, 0, 0};
  int right = -1;
  int bottom = -1;
  const auto bytes = static_cast<std::size_t>(size);
  for (int r = 0; r < size; ++r) {
    const std::uint8_t* a = now + static_cast<std::ptrdiff_t>(r) * size;
    const std::uint8_t* b = before + static_cast<std::ptrdiff_t>(r) * size;
    if (std::memcmp(a, b, bytes) == 0) continue;
    int first = 0;
    while (a[first] == b[first]) ++first;
    int last = size - 1;
    while (a[last] == b[last]) --last;
    if (bottom < 0) box.top = r;
    bottom = r;
    box.left = std::min(box.left, first);
    right = std::max(right, last);
  }
  if (bottom < 0) return Rect{};
  box.width = right - box.left + 1;
  box.height = bottom - box.top + 1;
  return box;
}

}  // namespace

GifSink::GifSink(std::string name, const ImageSettings& settings, double pictureSize,
                 FileCalls calls)
    : name_(std::move(name)), settings_(settings), pictureSize_(pictureSize), file_(calls) {
  assert(areImageSettingsValid(settings) && "image settings out of range");
  assert(pictureSize > 0 && "the picture square has no size");
}

GifSink::~GifSink() {
  closeGif();
  file_.discard();
}

// Frees giflib's state without a trailer: the file is dropped.
void GifSink::closeGif() {
  if (gif_ == nullptr) return;
  gif_->UserData = nullptr;
  int error = 0;
  EGifCloseFile(gif_, &error);
  gif_ = nullptr;
}

int GifSink::maxFramesHeld() const {
  const std::size_t pixels =
      static_cast<std::size_t>(settings_.size) * static_cast<std::size_t>(settings_.size);
  return static_cast<int>(std::clamp<std::size_t>(kGifHeldLevelBytes / pixels, 2, 1 << 20));
}

std::unique_ptr<FrameRenderer> GifSink::makeRenderer() {
  return std::make_unique<GifRenderer>(settings_, pictureSize_);
}

std::unique_ptr<FrameProduct> GifSink::makeProduct() {
  return std::make_unique<GifProduct>();
}

SinkResult GifSink::failure(const char* action, int error) {
  closeGif();
  file_.discard();
  SinkResult result;
  result.failedAction = action;
  result.error = error;
  result.failedName = name_;
  return result;
}

SinkResult GifSink::encodingFailure() {
  if (file_.failure()) return failure(*file_.failure());
  const bool noMemory = gif_ != nullptr && gif_->Error == E_GIF_ERR_NOT_ENOUGH_MEM;
  return failure("write", noMemory ? ENOMEM : EIO);
}

SinkResult GifSink::start() {
  try {
    previous_.assign(static_cast<std::size_t>(settings_.size) * settings_.size, 0);
  } catch (const std::bad_alloc&) {
    return failure("draw", ENOMEM);
  }
  if (const auto f = file_.create(name_.c_str())) return failure(*f);
  int error = 0;
  gif_ = EGifOpen(&file_, writeGifBytes, &error);
  if (gif_ == nullptr) return failure("write", ENOMEM);
  if (!putScreen(gif_, settings_.size)) return encodingFailure();
  return {};
}

// Frame k from its levels: the first frame is all of the screen, a later one what changed
// since the frame before, and a frame equal to the one before only lengthens that one's
// delay. The image is written once the next frame is known (or in finish), as its delay
// may still grow. The levels of a changed frame become the frame before (levels gets the
// old buffer).
bool GifSink::encode(std::int64_t k, std::vector<std::uint8_t>& levels) {
  const int size = settings_.size;
  if (k > 1) {
    const Rect box = changedRect(levels.data(), previous_.data(), size);
    if (box.width == 0) return lengthenPending();
    if (!putPending()) return false;
    pending_ = Pending{box.left, box.top, box.width, box.height, settings_.delay};
  } else {
    pending_ = Pending{0, 0, size, size, settings_.delay};
  }
  std::swap(previous_, levels);
  return true;
}

// Another frame's delay for the pending image; past the longest delay a GIF holds, the
// image is written with what it has and a one-pixel image of the same picture (the top
// left pixel, unchanged) carries on.
bool GifSink::lengthenPending() {
  if (pending_->delay + settings_.delay <= kMaxFrameDelay) {
    pending_->delay += settings_.delay;
    return true;
  }
  if (!putPending()) return false;
  pending_ = Pending{0, 0, 1, 1, settings_.delay};
  return true;
}

// The pending image, from the levels of the frame it shows (previous_).
bool GifSink::putPending() {
  assert(pending_ && "no image waits to be written");
  const Pending p = *pending_;
  pending_.reset();
  const int size = settings_.size;
  if (!putFrameControl(gif_, p.delay)) return false;
  if (EGifPutImageDesc(gif_, p.left, p.top, p.width, p.height, false, nullptr) != GIF_OK) {
    return false;
  }
  for (int r = p.top; r < p.top + p.height; ++r) {
    GifPixelType* row = previous_.data() + static_cast<std::ptrdiff_t>(r) * size + p.left;
    if (EGifPutLine(gif_, row, p.width) != GIF_OK) return false;
  }
  return true;
}

SinkResult GifSink::commit(std::int64_t k, FrameProduct& product) {
  assert(k == framesCommitted_ + 1 && "frames come in order from 1");
  auto& gif = static_cast<GifProduct&>(product);
  if (gif.failure) return failure(*gif.failure);
  if (k == 1) {
    if (const SinkResult r = start(); r.failed()) return r;
  }
  if (!encode(k, gif.levels)) return encodingFailure();
  ++framesCommitted_;
  return {};
}

SinkResult GifSink::finish() {
  if (framesCommitted_ == 0) return {};
  if (!putPending()) return encodingFailure();
  // giflib writes the trailer to the file as it frees its state.
  int error = 0;
  EGifCloseFile(gif_, &error);
  gif_ = nullptr;
  if (const auto f = file_.commit()) return failure(*f);
  SinkResult result;
  result.stored = name_;
  return result;
}

}  // namespace tarvolk
