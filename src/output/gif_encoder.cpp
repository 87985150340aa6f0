#include "output/gif_encoder.hpp"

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

#include "output/colour.hpp"
#include "output/frame_delay.hpp"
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

// a + (b - a) * thirds / 3, rounded.
Colour blend(Colour a, Colour b, int thirds) {
  const auto mix = [thirds](int x, int y) {
    return static_cast<std::uint8_t>((x * (3 - thirds) + y * thirds + 1) / 3);
  };
  return Colour{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

void addEntry(GifPalette& p, Colour c) {
  assert(p.colourCount < kMaxGifPaletteSize && "the palette has room for every level");
  p.colours[p.colourCount++] = c;
}

// From a to b in thirds: the ones given by from..to.
void addBlends(GifPalette& p, Colour a, Colour b, int from, int to) {
  for (int i = from; i <= to; ++i) addEntry(p, blend(a, b, i));
}

// Over an opaque background B: the lines' L to B (index 0 the lines, 3 the background, as
// the greys of black on white), then the fill F and F to B, and L to F. Over a transparent
// one, the edges are blended with the matte M, but a pixel less than half covered is
// transparent, so only L, F and their blends a third of the way to M are used, with L to F.
}  // namespace

GifPalette makeGifPalette(const PictureColours& colours, ShadingMode shading) {
  GifPalette p;
  const Colour line = colours.line;
  const Colour back = colours.background.value_or(matteOf(colours));
  const bool transparent = !colours.background;
  addBlends(p, line, back, 0, transparent ? 1 : 3);
  const int tones = shading == ShadingMode::flat ? kShadeSteps : 1;
  for (int step = 0; colours.fill && step < tones; ++step) {
    const Colour fill =
        shading == ShadingMode::flat ? shadedColour(*colours.fill, step) : *colours.fill;
    addBlends(p, fill, back, 0, transparent ? 1 : 2);
    addBlends(p, line, fill, 1, 2);
  }
  if (transparent) {
    p.transparent = p.colourCount;
    p.background = p.transparent;
    p.colours[p.colourCount] = back;
  } else {
    p.background = 3;
  }
  const int entries = p.colourCount + (transparent ? 1 : 0);
  while (p.size < entries) p.size *= 2;
  return p;
}

namespace {

int squaredDistance(Colour a, const std::uint8_t* rgb) {
  const int dr = a.r - rgb[0];
  const int dg = a.g - rgb[1];
  const int db = a.b - rgb[2];
  return dr * dr + dg * dg + db * db;
}

// The palette colour nearest to rgb, the first of equals.
int nearestEntry(const GifPalette& p, const std::uint8_t* rgb) {
  int best = 0;
  int bestDistance = squaredDistance(p.colours[0], rgb);
  for (int i = 1; i < p.colourCount; ++i) {
    const int d = squaredDistance(p.colours[i], rgb);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

// The palette index of a straight RGBA pixel: transparent when the palette has a transparent
// entry and the pixel is less than half covered, else the nearest colour to the pixel
// blended over the matte.
std::uint8_t paletteIndex(const GifPalette& p, Colour matte, const std::uint8_t* rgba) {
  if (p.transparent >= 0 && rgba[3] < 128) return static_cast<std::uint8_t>(p.transparent);
  std::uint8_t rgb[3];
  overMatte(rgba, matte, rgb);
  return static_cast<std::uint8_t>(nearestEntry(p, rgb));
}

// A row of straight RGBA pixels to palette indices; runs of one pixel value (most of a
// picture) are looked up once.
void quantiseRgbaRow(const GifPalette& p, Colour matte, const std::uint8_t* __restrict rgba,
                     std::uint8_t* __restrict levels, int n) {
  std::uint32_t last = 0;
  std::uint8_t lastIndex = 0;
  for (int c = 0; c < n; ++c) {
    const std::uint8_t* px = rgba + 4 * c;
    const std::uint32_t value = std::uint32_t{px[0]} | std::uint32_t{px[1]} << 8 |
                                std::uint32_t{px[2]} << 16 | std::uint32_t{px[3]} << 24;
    if (c == 0 || value != last) {
      last = value;
      lastIndex = paletteIndex(p, matte, px);
    }
    levels[c] = lastIndex;
  }
}

// The part of the screen an image covers.
struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Hands giflib's output to the file's buffer; a refused piece makes giflib fail the call.
int writeGifBytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<BufferedAppend*>(gif->UserData);
  if (out == nullptr) return 0;
  const bool written = out->append(
      std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
  return written ? length : 0;
}

// The NETSCAPE2.0 application extension: the loop count it holds is the number of plays
// after the first (0: forever), so an animation that plays once has no extension at all.
bool putLoop(GifFileType* gif, int plays) {
  if (plays == 1) return true;
  static const char kApplication[] = "NETSCAPE2.0";
  const int repeats = plays == kPlaysForever ? 0 : plays - 1;
  // Sub-block 1, the loop count as 16 bits, low byte first.
  const GifByteType loopCount[] = {1, static_cast<GifByteType>(repeats & 0xff),
                                   static_cast<GifByteType>(repeats >> 8)};
  return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, kApplication) == GIF_OK &&
         EGifPutExtensionBlock(gif, 3, loopCount) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
}

bool putScreen(GifFileType* gif, int width, int height, int plays, const GifPalette& p) {
  std::array<GifColorType, kMaxGifPaletteSize> colors{};
  for (int i = 0; i < p.size; ++i)
    colors[i] = GifColorType{p.colours[i].r, p.colours[i].g, p.colours[i].b};
  ColorMapObject* palette = GifMakeMapObject(p.size, colors.data());
  if (palette == nullptr) return false;
  EGifSetGifVersion(gif, true);
  const bool ok = EGifPutScreenDesc(gif, width, height, 8, p.background, palette) == GIF_OK;
  GifFreeMapObject(palette);
  return ok && putLoop(gif, plays);
}

// transparent: the palette's transparent index, or -1 for none. A frame with transparent
// pixels is cleared to the background after it is shown: otherwise the next frame's
// transparent pixels would show this one's through.
bool putFrameControl(GifFileType* gif, int delay, int transparent) {
  GraphicsControlBlock control{};
  control.DisposalMode = transparent >= 0 ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = delay;
  control.TransparentColor = transparent >= 0 ? transparent : NO_TRANSPARENT_COLOR;
  GifByteType bytes[4];
  const auto n = EGifGCBToExtension(&control, bytes);
  return EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), bytes) == GIF_OK;
}

// Each worker's raster and a row of its greys, or of its RGBA pixels when the picture has
// colours.
class GifRenderer final : public ProductRenderer<GifProduct> {
 public:
  GifRenderer(const ImageSettings& settings, double pictureSize, const GifPalette& palette)
      : raster_(settings, pictureSize, Antialias::fast),
        palette_(palette),
        matte_(matteOf(settings.colours)),
        greysOnly_(areDefaultColours(settings.colours)) {}

  void render(std::int64_t, const Drawing& drawing, bool unchanged, const FaceTriangles* faces,
              GifProduct& gif) override {
    gif.failure.reset();
    if (!raster_.isReady() || !allocate(gif.levels)) {
      gif.failure = StoreFailure{"draw", ENOMEM};
      return;
    }
    if (!unchanged || !drawn_) raster_.draw(drawing, faces);
    drawn_ = true;
    const int width = raster_.width();
    for (int r = 0; r < raster_.height(); ++r) {
      std::uint8_t* levels = gif.levels.data() + static_cast<std::ptrdiff_t>(r) * width;
      if (greysOnly_) {
        raster_.readGreyRow(r, row_.data());
        quantiseRow(row_.data(), levels, width);
      } else {
        raster_.readRgbaRow(r, row_.data());
        quantiseRgbaRow(palette_, matte_, row_.data(), levels, width);
      }
    }
  }

 private:
  // The buffers of the first frame; false when there is no memory for them.
  bool allocate(std::vector<std::uint8_t>& levels) {
    const auto width = static_cast<std::size_t>(raster_.width());
    try {
      row_.resize(4 * width);
      levels.resize(width * static_cast<std::size_t>(raster_.height()));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  Raster raster_;
  const GifPalette& palette_;
  Colour matte_;
  bool greysOnly_;  // black on white: the four greys, read straight from the grey levels
  std::vector<std::uint8_t> row_;
  bool drawn_ = false;  // the raster holds the drawing of the last frame
};

// The bounding rectangle of the pixels of now that differ from before (width x height
// levels each); a width of 0 when none does.
Rect changedRect(const std::uint8_t* now, const std::uint8_t* before, int width, int height) {
  Rect box{width, 0, 0, 0};
  int right = -1;
  int bottom = -1;
  const auto bytes = static_cast<std::size_t>(width);
  for (int r = 0; r < height; ++r) {
    const std::uint8_t* a = now + static_cast<std::ptrdiff_t>(r) * width;
    const std::uint8_t* b = before + static_cast<std::ptrdiff_t>(r) * width;
    if (std::memcmp(a, b, bytes) == 0) continue;
    int first = 0;
    while (a[first] == b[first]) ++first;
    int last = width - 1;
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

std::unique_ptr<ProductRenderer<GifProduct>> makeGifRenderer(const ImageSettings& settings,
                                                             double pictureSize,
                                                             const GifPalette& palette) {
  return std::make_unique<GifRenderer>(settings, pictureSize, palette);
}

GifEncoder::GifEncoder(const ImageSettings& settings, const GifPalette& palette)
    : width_(imageWidth(settings)),
      height_(imageHeight(settings)),
      delay_(settings.delay),
      plays_(settings.plays),
      palette_(palette) {}

GifEncoder::~GifEncoder() {
  closeGif();
}

// Frees giflib's state without a trailer: the file is dropped.
void GifEncoder::closeGif() {
  if (gif_ == nullptr) return;
  gif_->UserData = nullptr;
  int error = 0;
  EGifCloseFile(gif_, &error);
  gif_ = nullptr;
}

EncodeFailure GifEncoder::encodingFailure() const {
  if (output_ != nullptr && output_->failure()) return writeFailureOf(*output_);
  const bool noMemory = gif_ != nullptr && gif_->Error == E_GIF_ERR_NOT_ENOUGH_MEM;
  return EncodeFailure{"write", noMemory ? ENOMEM : EIO, {}};
}

std::optional<EncodeFailure> GifEncoder::start(ByteOutput& out) {
  try {
    previous_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
  } catch (const std::bad_alloc&) {
    return EncodeFailure{"draw", ENOMEM, {}};
  }
  output_ = &out;
  out_.emplace(out);
  int error = 0;
  gif_ = EGifOpen(&*out_, writeGifBytes, &error);
  if (gif_ == nullptr) return EncodeFailure{"write", ENOMEM, {}};
  if (!putScreen(gif_, width_, height_, plays_, palette_)) return encodingFailure();
  return std::nullopt;
}

std::optional<EncodeFailure> GifEncoder::add(GifProduct& frame) {
  if (!encode(frame.levels)) return encodingFailure();
  ++framesAdded_;
  return std::nullopt;
}

// The next frame from its levels: the first frame is all of the screen, a later one what
// changed since the frame before, and a frame equal to the one before only lengthens that
// one's delay. The image is written once the next frame is known (or in finish), as its
// delay may still grow. The levels of a changed frame become the frame before (levels gets
// the old buffer).
bool GifEncoder::encode(std::vector<std::uint8_t>& levels) {
  if (framesAdded_ > 0) {
    const Rect box = changedRect(levels.data(), previous_.data(), width_, height_);
    if (box.width == 0) return lengthenPending();
    if (!putPending()) return false;
    // Over a transparent background every image is whole, as the one before is cleared.
    if (palette_.transparent >= 0) {
      pending_ = Pending{0, 0, width_, height_, delay_};
    } else {
      pending_ = Pending{box.left, box.top, box.width, box.height, delay_};
    }
  } else {
    pending_ = Pending{0, 0, width_, height_, delay_};
  }
  std::swap(previous_, levels);
  return true;
}

// Another frame's delay for the pending image; past the longest delay a GIF holds, the
// image is written with what it has and an image of the same picture carries on: the top
// left pixel (unchanged), or over a transparent background, where each image is cleared
// after it is shown, the whole frame again.
bool GifEncoder::lengthenPending() {
  if (pending_->delay + delay_ <= kMaxFrameDelay) {
    pending_->delay += delay_;
    return true;
  }
  if (!putPending()) return false;
  const bool whole = palette_.transparent >= 0;
  pending_ = Pending{0, 0, whole ? width_ : 1, whole ? height_ : 1, delay_};
  return true;
}

// The pending image, from the levels of the frame it shows (previous_).
bool GifEncoder::putPending() {
  assert(pending_ && "no image waits to be written");
  const Pending p = *pending_;
  pending_.reset();
  if (!putFrameControl(gif_, p.delay, palette_.transparent)) return false;
  if (EGifPutImageDesc(gif_, p.left, p.top, p.width, p.height, false, nullptr) != GIF_OK) {
    return false;
  }
  for (int r = p.top; r < p.top + p.height; ++r) {
    GifPixelType* row = previous_.data() + static_cast<std::ptrdiff_t>(r) * width_ + p.left;
    if (EGifPutLine(gif_, row, p.width) != GIF_OK) return false;
  }
  return true;
}

std::optional<EncodeFailure> GifEncoder::finish() {
  if (!putPending()) return encodingFailure();
  // giflib writes the trailer to the output as it frees its state.
  int error = 0;
  EGifCloseFile(gif_, &error);
  gif_ = nullptr;
  if (!out_->flush()) return writeFailureOf(*output_);
  return std::nullopt;
}

}  // namespace tarvolk
