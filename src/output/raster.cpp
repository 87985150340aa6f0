#include "output/raster.hpp"

#include <cairo.h>
#include <png.h>

#include <cassert>
#include <csetjmp>

namespace tarvolk {

struct Raster::Canvas {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;

  ~Canvas() {
    if (cr != nullptr) cairo_destroy(cr);
    if (surface != nullptr) cairo_surface_destroy(surface);
  }
};

namespace {

struct PngStream {
  Raster::ByteSink sink;
  void* context;
  bool refused = false;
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
  if (!stream->sink(stream->context, bytes)) {
    stream->refused = true;
    png_error(png, "the bytes were refused");
  }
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

// Row r of an RGB24 surface into out: one byte a pixel when grey, else red, green, blue.
void packRow(const std::uint32_t* __restrict row, int n, bool grey, std::uint8_t* __restrict out) {
  if (grey) {
    for (int c = 0; c < n; ++c) out[c] = greyOf(row[c]);
    return;
  }
  for (int c = 0; c < n; ++c) {
    out[3 * c] = static_cast<std::uint8_t>((row[c] >> 16) & 0xffu);
    out[3 * c + 1] = static_cast<std::uint8_t>((row[c] >> 8) & 0xffu);
    out[3 * c + 2] = static_cast<std::uint8_t>(row[c] & 0xffu);
  }
}

// The image of the surface as a PNG into stream. Between setjmp and the end only plain
// data lives here, so the longjmp of an error skips no destructor.
bool encodePng(cairo_surface_t* surface, int size, bool grey, std::uint8_t* rowBuffer,
               PngStream* stream) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failPng, warnPng);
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
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
               grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int r = 0; r < size; ++r) {
    packRow(reinterpret_cast<const std::uint32_t*>(data + static_cast<long>(r) * stride), size,
            grey, rowBuffer);
    png_write_row(png, rowBuffer);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Raster::Raster(const ImageSettings& settings, double pictureSize, Antialias antialias)
    : canvas_(std::make_unique<Canvas>()),
      size_(settings.size),
      lineWidth_(settings.lineWidth),
      pictureSize_(pictureSize),
      mapping_(pixelMapping(settings, pictureSize)),
      antialias_(antialias),
      pngRow_(static_cast<std::size_t>(settings.size) * 3) {
  canvas_->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size_, size_);
  if (cairo_surface_status(canvas_->surface) != CAIRO_STATUS_SUCCESS) return;
  canvas_->cr = cairo_create(canvas_->surface);
}

Raster::~Raster() = default;

bool Raster::isReady() const {
  return cairo_surface_status(canvas_->surface) == CAIRO_STATUS_SUCCESS && canvas_->cr != nullptr &&
         cairo_status(canvas_->cr) == CAIRO_STATUS_SUCCESS;
}

void Raster::draw(const Drawing& d) {
  assert(isReady() && "drawing into an image that could not be made");
  cairo_t* cr = canvas_->cr;
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_paint(cr);
  cairo_new_path(cr);
  for (int i = 0; i < d.polylineCount; ++i) {
    bool penDown = false;
    for (int k = polylineStart(d, i); k < d.ends[i]; ++k) {
      const Point3 p = d.points[k];
      if (!isDrawablePoint(p, pictureSize_)) {
        penDown = false;
        continue;
      }
      const double c = mapping_.column(p.x);
      const double r = mapping_.row(p.z);
      if (penDown) {
        cairo_line_to(cr, c, r);
      } else {
        cairo_move_to(cr, c, r);
        penDown = true;
      }
    }
  }
  cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
  cairo_set_line_width(cr, lineWidth_);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_antialias(
      cr, antialias_ == Antialias::fast ? CAIRO_ANTIALIAS_FAST : CAIRO_ANTIALIAS_DEFAULT);
  cairo_stroke(cr);
  cairo_surface_flush(canvas_->surface);
}

void Raster::readGreyRow(int r, std::uint8_t* __restrict out) const {
  assert(r >= 0 && r < size_ && "row outside the image");
  const unsigned char* data = cairo_image_surface_get_data(canvas_->surface);
  const int stride = cairo_image_surface_get_stride(canvas_->surface);
  const auto* __restrict row =
      reinterpret_cast<const std::uint32_t*>(data + static_cast<long>(r) * stride);
  for (int c = 0; c < size_; ++c) out[c] = greyOf(row[c]);
}

bool Raster::isGrey() const {
  const unsigned char* data = cairo_image_surface_get_data(canvas_->surface);
  const int stride = cairo_image_surface_get_stride(canvas_->surface);
  for (int r = 0; r < size_; ++r) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<long>(r) * stride);
    for (int c = 0; c < size_; ++c) {
      if (!isGreyPixel(row[c])) return false;
    }
  }
  return true;
}

bool Raster::writePng(ByteSink sink, void* context) {
  assert(isReady() && "encoding an image that could not be made");
  PngStream stream{sink, context};
  return encodePng(canvas_->surface, size_, isGrey(), pngRow_.data(), &stream);
}

}  // namespace tarvolk
