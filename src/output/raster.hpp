// A frame drawn into pixels with cairo: black anti-aliased lines on white, the picture
// square filling the square image (see PixelMapping), and encoded as a PNG with libpng. The
// PNG files and the GIF animation are made from it. One Raster is used by one thread at a
// time; each frame pipeline worker has its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "output/image_settings.hpp"
#include "picture/drawing.hpp"

namespace tarvolk {

// How finely the edges of lines are sampled: cairo's default anti-aliasing, or its fast one
// (4 x 4 samples per pixel, 17 levels of coverage), which is plenty for an image of a few
// grey levels and takes a fraction of the time.
enum class Antialias { fine, fast };

class Raster {
 public:
  // An image of settings.size pixels square over a picture square of side pictureSize.
  // Preconditions: the settings are valid, pictureSize > 0. When cairo cannot make the
  // image (no memory), isReady() is false and nothing else may be called.
  Raster(const ImageSettings& settings, double pictureSize, Antialias antialias = Antialias::fine);
  ~Raster();
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;

  bool isReady() const;
  int size() const { return size_; }

  // Replaces the image by the drawing: white, then every polyline stroked in black with the
  // settings' line width, round caps and joins. Points that are not drawable
  // (isDrawablePoint) break their polyline.
  void draw(const Drawing& d);

  // The grey levels of row r (0 at the top) of the image, 0 black to 255 white, into
  // out[0 .. size()-1].
  void readGreyRow(int r, std::uint8_t* out) const;

  // True when every pixel is a grey (red, green and blue equal), as black on white is.
  bool isGrey() const;

  // Receives the bytes of an encoded image piece by piece; returns false to stop.
  using ByteSink = bool (*)(void* context, std::string_view bytes);
  // Encodes the image as a PNG with libpng and hands its bytes to sink: 8-bit grey when the
  // image isGrey, 8-bit RGB otherwise, not interlaced; the decoded pixels are the image's.
  // Returns false when the sink refused bytes or libpng failed (no memory). Uses the
  // raster's own row buffer, so it is not to be called on two threads at once.
  bool writePng(ByteSink sink, void* context);

 private:
  struct Canvas;
  std::unique_ptr<Canvas> canvas_;
  int size_;
  double lineWidth_;
  double pictureSize_;
  PixelMapping mapping_;
  Antialias antialias_;
  std::vector<std::uint8_t> pngRow_;  // one row of the encoder's pixels, 3 bytes a pixel
};

}  // namespace tarvolk
