#include "output/raster.hpp"

#include <cairo.h>

#include <cassert>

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
};

cairo_status_t writePngPiece(void* closure, const unsigned char* data, unsigned int length) {
  const auto* stream = static_cast<const PngStream*>(closure);
  const std::string_view bytes(reinterpret_cast<const char*>(data), length);
  return stream->sink(stream->context, bytes) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

Raster::Raster(const ImageSettings& settings, double pictureSize, Antialias antialias)
    : canvas_(std::make_unique<Canvas>()),
      size_(settings.size),
      lineWidth_(settings.lineWidth),
      pictureSize_(pictureSize),
      mapping_(pixelMapping(settings, pictureSize)),
      antialias_(antialias) {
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
  // Black on white: red, green and blue are equal; blue is the low byte of the pixel.
  for (int c = 0; c < size_; ++c) out[c] = static_cast<std::uint8_t>(row[c] & 0xffu);
}

bool Raster::writePng(ByteSink sink, void* context) const {
  assert(isReady() && "encoding an image that could not be made");
  PngStream stream{sink, context};
  return cairo_surface_write_to_png_stream(canvas_->surface, writePngPiece, &stream) ==
         CAIRO_STATUS_SUCCESS;
}

}  // namespace tarvolk
