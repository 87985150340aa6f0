#include "output/raster.hpp"

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cassert>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace tarvolk {

struct Raster::Canvas {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  // With flat shading: the faces' tones, the source of the faces' fill.
  cairo_surface_t* tones = nullptr;
  cairo_t* tonesCr = nullptr;

  ~Canvas() {
    if (tonesCr != nullptr) cairo_destroy(tonesCr);
    if (tones != nullptr) cairo_surface_destroy(tones);
    if (cr != nullptr) cairo_destroy(cr);
    if (surface != nullptr) cairo_surface_destroy(surface);
  }
};

// The encoder's memory: pieces handed out one after the other from one block and all given
// back at once when the next image starts. A piece that does not fit comes from malloc, and
// the block grows to what the image needed when the next one starts.
struct Raster::PngMemory {
  static constexpr std::size_t kAlign = alignof(std::max_align_t);

  std::unique_ptr<std::max_align_t[]> block;
  std::size_t capacity = 0;  // bytes
  std::size_t taken = 0;
  std::size_t overflow = 0;

  // Called before an image: the block holds all of what the last one needed.
  void startImage() {
    const std::size_t needed = taken + overflow;
    if (needed > capacity) {
      const std::size_t units = (needed + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
      block.reset(new (std::nothrow) std::max_align_t[units]);
      capacity = block != nullptr ? units * sizeof(std::max_align_t) : 0;
    }
    taken = 0;
    overflow = 0;
  }

  void* take(std::size_t n) {
    const std::size_t size = (n + kAlign - 1) / kAlign * kAlign;
    if (block != nullptr && size <= capacity - taken) {
      void* piece = reinterpret_cast<char*>(block.get()) + taken;
      taken += size;
      return piece;
    }
    overflow += size;
    return std::malloc(n);
  }

  bool owns(const void* piece) const {
    const auto* start = reinterpret_cast<const char*>(block.get());
    const auto* p = static_cast<const char*>(piece);
    return block != nullptr && p >= start && p < start + capacity;
  }

  void give(void* piece) {
    if (piece != nullptr && !owns(piece)) std::free(piece);
  }
};

namespace {

extern "C" png_voidp takePngMemory(png_structp png, png_alloc_size_t size) {
  return static_cast<Raster::PngMemory*>(png_get_mem_ptr(png))->take(size);
}
extern "C" void givePngMemory(png_structp png, png_voidp piece) {
  static_cast<Raster::PngMemory*>(png_get_mem_ptr(png))->give(piece);
}

struct PngStream {
  Raster::ByteSink sink;
  void* context;
};

// libpng's callbacks. An error leaves the encoder by longjmp to the setjmp in encodePng,
// over C frames only.
extern "C" void failPng(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
extern "C" void warnPng(png_structp, png_const_charp) {}
extern "C" void writePngPiece(png_structp png, png_bytep data, png_size_t length) {
  auto* stream = static_cast<PngStream*>(png_get_io_ptr(png));
  const std::string_view bytes(reinterpret_cast<const char*>(data), length);
  if (!stream->sink(stream->context, bytes)) png_error(png, "the bytes were refused");
}
extern "C" void flushPng(png_structp) {}

// Black on white: red, green and blue are equal; blue is the low byte of an RGB24 pixel.
std::uint8_t greyOf(std::uint32_t pixel) {
  return static_cast<std::uint8_t>(pixel & 0xffu);
}
bool isGreyPixel(std::uint32_t pixel) {
  const std::uint32_t b = pixel & 0xffu;
  return ((pixel >> 8) & 0xffu) == b && ((pixel >> 16) & 0xffu) == b;
}

// A channel of a premultiplied ARGB32 pixel of alpha a > 0, un-premultiplied (rounded).
std::uint8_t unpremultiplied(std::uint32_t channel, std::uint32_t a) {
  return static_cast<std::uint8_t>((channel * 255u + a / 2u) / a);
}

// Pixel p as straight red, green, blue and alpha into out[0..3]. With alpha false, p is an
// RGB24 pixel, opaque whatever its unused top byte.
void straightRgba(std::uint32_t p, bool alpha, std::uint8_t* __restrict out) {
  const std::uint32_t a = alpha ? p >> 24 : 255u;
  if (a == 0) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  const std::uint32_t r = (p >> 16) & 0xffu;
  const std::uint32_t g = (p >> 8) & 0xffu;
  const std::uint32_t b = p & 0xffu;
  if (a == 255u) {
    out[0] = static_cast<std::uint8_t>(r);
    out[1] = static_cast<std::uint8_t>(g);
    out[2] = static_cast<std::uint8_t>(b);
  } else {
    out[0] = unpremultiplied(r, a);
    out[1] = unpremultiplied(g, a);
    out[2] = unpremultiplied(b, a);
  }
  out[3] = static_cast<std::uint8_t>(a);
}

// True when test holds for every pixel of the surface of width x height.
bool allPixels(cairo_surface_t* surface, int width, int height, bool (*test)(std::uint32_t)) {
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int r = 0; r < height; ++r) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<long>(r) * stride);
    for (int c = 0; c < width; ++c) {
      if (!test(row[c])) return false;
    }
  }
  return true;
}

// The pixels of a PNG row.
enum class PngPixels { grey, rgb, greyAlpha, rgba };

int pngColourType(PngPixels pixels) {
  switch (pixels) {
    case PngPixels::grey:
      return PNG_COLOR_TYPE_GRAY;
    case PngPixels::rgb:
      return PNG_COLOR_TYPE_RGB;
    case PngPixels::greyAlpha:
      return PNG_COLOR_TYPE_GRAY_ALPHA;
    case PngPixels::rgba:
      break;
  }
  return PNG_COLOR_TYPE_RGB_ALPHA;
}

// A row of the surface (RGB24, or ARGB32 for the alpha kinds) into out as the PNG's pixels.
void packRow(const std::uint32_t* __restrict row, int n, PngPixels pixels,
             std::uint8_t* __restrict out) {
  if (pixels == PngPixels::grey) {
    for (int c = 0; c < n; ++c) out[c] = greyOf(row[c]);
    return;
  }
  if (pixels == PngPixels::rgb) {
    for (int c = 0; c < n; ++c) {
      out[3 * c] = static_cast<std::uint8_t>((row[c] >> 16) & 0xffu);
      out[3 * c + 1] = static_cast<std::uint8_t>((row[c] >> 8) & 0xffu);
      out[3 * c + 2] = static_cast<std::uint8_t>(row[c] & 0xffu);
    }
    return;
  }
  std::uint8_t rgba[4];
  for (int c = 0; c < n; ++c) {
    straightRgba(row[c], true, rgba);
    if (pixels == PngPixels::greyAlpha) {
      out[2 * c] = rgba[0];
      out[2 * c + 1] = rgba[3];
    } else {
      for (int i = 0; i < 4; ++i) out[4 * c + i] = rgba[i];
    }
  }
}

// The image of the surface as a PNG into stream. Between setjmp and the end only plain
// data lives here, so the longjmp of an error skips no destructor.
bool encodePng(cairo_surface_t* surface, int width, int height, PngPixels pixels,
               std::uint8_t* rowBuffer, Raster::PngMemory* memory, PngStream* stream) {
  memory->startImage();
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, failPng, warnPng,
                                              memory, takePngMemory, givePngMemory);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, stream, writePngPiece, flushPng);
  // Lines on a plain background: rows unfiltered compress better than with libpng's
  // adaptive filters (a 480-pixel walking frame 17.0 KB instead of 17.6 KB) and in half the
  // time; the highest compression level would save 6% more at three times the time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               pngColourType(pixels), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int r = 0; r < height; ++r) {
    packRow(reinterpret_cast<const std::uint32_t*>(data + static_cast<long>(r) * stride), width,
            pixels, rowBuffer);
    png_write_row(png, rowBuffer);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

void setSource(cairo_t* cr, Colour c) {
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

// Triangle a, b, c as a closed sub-path running clockwise on the screen (rows downward), so
// that all of them wind the same way and their union fills with the nonzero rule; a
// triangle of no area adds nothing.
void addTriangle(cairo_t* cr, double ac, double ar, double bc, double br, double cc, double crow) {
  const double turn = (bc - ac) * (crow - ar) - (br - ar) * (cc - ac);
  if (!(turn != 0)) return;
  cairo_move_to(cr, ac, ar);
  if (turn > 0) {
    cairo_line_to(cr, bc, br);
    cairo_line_to(cr, cc, crow);
  } else {
    cairo_line_to(cr, cc, crow);
    cairo_line_to(cr, bc, br);
  }
  cairo_close_path(cr);
}

// The width, in pixels, of the tones painted around each piece before the pieces
// themselves, so that a pixel on the outline of the union whose centre no piece covers
// still takes the tone of a piece next to it.
constexpr double kToneMarginWidth = 2.0;

void addPiece(cairo_t* cr, const ShadedPiece& piece, const PixelMapping& m) {
  const StoredPoint& a = piece.corners[0];
  const StoredPoint& b = piece.corners[1];
  const StoredPoint& c = piece.corners[2];
  addTriangle(cr, m.column(a.x), m.row(a.z), m.column(b.x), m.row(b.z), m.column(c.x), m.row(c.z));
}

// The pieces in their order, each run of one tone as one path, stroked with the margin or
// filled.
void paintPieces(cairo_t* cr, const ShadedFaces& shaded, Colour fill, const PixelMapping& m,
                 bool margin) {
  for (int i = 0; i < shaded.orderCount;) {
    const int step =
        shaded.pieces[static_cast<std::size_t>(shaded.order[static_cast<std::size_t>(i)])].step;
    cairo_new_path(cr);
    for (; i < shaded.orderCount; ++i) {
      const ShadedPiece& piece =
          shaded.pieces[static_cast<std::size_t>(shaded.order[static_cast<std::size_t>(i)])];
      if (piece.step != step) break;
      addPiece(cr, piece, m);
    }
    setSource(cr, shadedColour(fill, step));
    if (margin) {
      cairo_stroke(cr);
    } else {
      cairo_fill(cr);
    }
  }
}

}  // namespace

Raster::Raster(const ImageSettings& settings, double pictureSize, Antialias antialias)
    : canvas_(std::make_unique<Canvas>()),
      pngMemory_(std::make_unique<PngMemory>()),
      width_(imageWidth(settings)),
      height_(imageHeight(settings)),
      lineWidth_(lineWidthPixels(settings)),
      settings_(settings),
      pictureSize_(pictureSize),
      antialias_(antialias),
      colours_(settings.colours),
      border_(bordersTheWindow(settings) ? BorderSquare::none : settings.border),
      windowBorder_(bordersTheWindow(settings) ? std::optional(windowBorder(settings))
                                               : std::nullopt),
      shading_(settings.shading),
      hasAlpha_(!settings.colours.background),
      pngRow_(static_cast<std::size_t>(width_) * 4) {
  canvas_->surface = cairo_image_surface_create(
      hasAlpha_ ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width_, height_);
  if (cairo_surface_status(canvas_->surface) != CAIRO_STATUS_SUCCESS) return;
  canvas_->cr = cairo_create(canvas_->surface);
  if (shading_.mode != ShadingMode::flat || !colours_.fill) return;
  shaded_.reset(new (std::nothrow) ShadedFaces);
  canvas_->tones = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
  if (cairo_surface_status(canvas_->tones) != CAIRO_STATUS_SUCCESS) return;
  canvas_->tonesCr = cairo_create(canvas_->tones);
  cairo_set_antialias(canvas_->tonesCr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(canvas_->tonesCr, CAIRO_FILL_RULE_WINDING);
  cairo_set_line_width(canvas_->tonesCr, kToneMarginWidth);
  cairo_set_line_join(canvas_->tonesCr, CAIRO_LINE_JOIN_ROUND);
}

Raster::~Raster() = default;

bool Raster::isReady() const {
  const bool tonesReady =
      canvas_->tones == nullptr ||
      (shaded_ != nullptr && cairo_surface_status(canvas_->tones) == CAIRO_STATUS_SUCCESS &&
       canvas_->tonesCr != nullptr && cairo_status(canvas_->tonesCr) == CAIRO_STATUS_SUCCESS);
  return cairo_surface_status(canvas_->surface) == CAIRO_STATUS_SUCCESS && canvas_->cr != nullptr &&
         cairo_status(canvas_->cr) == CAIRO_STATUS_SUCCESS && tonesReady;
}

void Raster::paintTones(const FaceTriangles& faces, const PixelMapping& mapping,
                        double pictureSize) {
  shadeFaces(faces, shading_.light, isDrawablePoint, pictureSize, *shaded_);
  cairo_t* cr = canvas_->tonesCr;
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  paintPieces(cr, *shaded_, *colours_.fill, mapping, true);
  paintPieces(cr, *shaded_, *colours_.fill, mapping, false);
  cairo_surface_flush(canvas_->tones);
}

void Raster::paintBackground() {
  cairo_t* cr = canvas_->cr;
  if (colours_.background) {
    setSource(cr, *colours_.background);
    cairo_paint(cr);
    return;
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void Raster::fillFaces(const FaceTriangles& faces, const PixelMapping& mapping,
                       double pictureSize) {
  cairo_t* cr = canvas_->cr;
  cairo_new_path(cr);
  const int count = std::min(faces.count, kMaxFaceTriangles);
  for (int i = 0; i < count; ++i) {
    const FaceTriangle& t = faces.triangles[i];
    if (facesAwayFromViewer(t)) continue;
    if (!isDrawablePoint(t.a, pictureSize) || !isDrawablePoint(t.b, pictureSize) ||
        !isDrawablePoint(t.c, pictureSize)) {
      continue;
    }
    addTriangle(cr, mapping.column(t.a.x), mapping.row(t.a.z), mapping.column(t.b.x),
                mapping.row(t.b.z), mapping.column(t.c.x), mapping.row(t.c.z));
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  if (canvas_->tones == nullptr) {
    setSource(cr, *colours_.fill);
    cairo_fill(cr);
    return;
  }
  cairo_set_source_surface(cr, canvas_->tones, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_fill(cr);
}

void Raster::strokeLines(const Drawing& d, const PixelMapping& mapping, double pictureSize) {
  cairo_t* cr = canvas_->cr;
  cairo_new_path(cr);
  strokes_.plan(d, mapping, pictureSize, border_);
  for (int i = 0; i < strokes_.count(); ++i) {
    const PixelPoint first = strokes_.point(strokes_.start(i));
    cairo_move_to(cr, first.column, first.row);
    for (int k = strokes_.start(i) + 1; k < strokes_.end(i); ++k) {
      const PixelPoint p = strokes_.point(k);
      cairo_line_to(cr, p.column, p.row);
    }
  }
  if (windowBorder_) {
    const PixelBox& b = *windowBorder_;
    cairo_move_to(cr, b.left, b.top);
    cairo_line_to(cr, b.right, b.top);
    cairo_line_to(cr, b.right, b.bottom);
    cairo_line_to(cr, b.left, b.bottom);
    cairo_line_to(cr, b.left, b.top);  // as the border square: back to its first corner
  }
  setSource(cr, colours_.line);
  cairo_set_line_width(cr, lineWidth_);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

void Raster::draw(const Drawing& d, const FaceTriangles* faces) {
  assert(isReady() && "drawing into an image that could not be made");
  cairo_set_antialias(
      canvas_->cr, antialias_ == Antialias::fast ? CAIRO_ANTIALIAS_FAST : CAIRO_ANTIALIAS_DEFAULT);
  paintBackground();
  const double side = framePictureSize(d, pictureSize_);
  const PixelMapping mapping = pixelMapping(settings_, side);
  if (faces != nullptr && colours_.fill) {
    if (canvas_->tones != nullptr) paintTones(*faces, mapping, side);
    fillFaces(*faces, mapping, side);
  }
  strokeLines(d, mapping, side);
  cairo_surface_flush(canvas_->surface);
}

void straightRgbaRow(const std::uint32_t* __restrict row, int count, bool alpha,
                     std::uint8_t* __restrict out) {
  for (int c = 0; c < count; ++c) straightRgba(row[c], alpha, out + 4 * c);
}

void Raster::readGreyRow(int r, std::uint8_t* __restrict out) const {
  assert(r >= 0 && r < height_ && "row outside the image");
  const auto* __restrict row = pixelRow(r);
  for (int c = 0; c < width_; ++c) out[c] = greyOf(row[c]);
}

void Raster::readRgbaRow(int r, std::uint8_t* __restrict out) const {
  assert(r >= 0 && r < height_ && "row outside the image");
  straightRgbaRow(pixelRow(r), width_, hasAlpha_, out);
}

const std::uint32_t* Raster::pixelRow(int r) const {
  const unsigned char* data = cairo_image_surface_get_data(canvas_->surface);
  const int stride = cairo_image_surface_get_stride(canvas_->surface);
  return reinterpret_cast<const std::uint32_t*>(data + static_cast<long>(r) * stride);
}

bool Raster::isGrey() const {
  return !hasAlpha_ && allPixels(canvas_->surface, width_, height_, isGreyPixel);
}

bool Raster::writePng(ByteSink sink, void* context) {
  assert(isReady() && "encoding an image that could not be made");
  PngStream stream{sink, context};
  PngPixels pixels = isGrey() ? PngPixels::grey : PngPixels::rgb;
  if (hasAlpha_) {
    // A pixel's straight channels are equal exactly when its premultiplied ones are.
    pixels = allPixels(canvas_->surface, width_, height_, isGreyPixel) ? PngPixels::greyAlpha
                                                                       : PngPixels::rgba;
  }
  return encodePng(canvas_->surface, width_, height_, pixels, pngRow_.data(), pngMemory_.get(),
                   &stream);
}

Raster::EncoderMemory Raster::encoderMemory() const {
  return EncoderMemory{pngMemory_->taken, pngMemory_->overflow, pngMemory_->capacity};
}

}  // namespace tarvolk
