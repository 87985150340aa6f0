// A frame drawn into pixels with cairo: anti-aliased lines in the line colour over the
// faces' fill and the background (black on white by default, see PictureColours), the
// picture square filling the square image (see PixelMapping), and encoded with libpng.
// The per-frame pictures are made from it, and the other picture formats from its pixels
// (readGreyRow, readRgbaRow). One Raster is used by one thread at a time; each frame
// pipeline worker has its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "output/colour.hpp"
#include "output/image_settings.hpp"
#include "output/single_strokes.hpp"
#include "picture/drawing.hpp"
#include "picture/faces.hpp"
#include "picture/shading.hpp"

namespace tarvolk {

// How finely the edges of lines are sampled: cairo's default anti-aliasing, or its fast one
// (4 x 4 samples per pixel, 17 levels of coverage), which is plenty for an image of a few
// grey levels and takes a fraction of the time.
enum class Antialias { fine, fast };

// The bytes of the pixels of one Raster of width x height: cairo's RGB24 image, 4 bytes a
// pixel.
inline std::size_t rasterPixelBytes(int width, int height) {
  return std::size_t{4} * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}
// The same for the pictures of the settings (imageWidth x imageHeight).
inline std::size_t rasterPixelBytes(const ImageSettings& s) {
  return rasterPixelBytes(imageWidth(s), imageHeight(s));
}

// Row pixels of a cairo image (premultiplied ARGB32 with alpha, else RGB24) as straight
// red, green, blue and alpha, 4 bytes a pixel, into out[0 .. 4 * count - 1]: each colour
// channel of a partly covered pixel un-premultiplied to the nearest level (halves up), a
// transparent pixel 0, 0, 0, 0, every pixel opaque without alpha. readRgbaRow's conversion.
void straightRgbaRow(const std::uint32_t* row, int count, bool alpha, std::uint8_t* out);

class Raster {
 public:
  // An image of the settings' width and height (imageWidth, imageHeight: the square of
  // settings.size pixels, or its window) over a picture square of side pictureSize.
  // Preconditions: the settings are valid, pictureSize > 0. When cairo cannot make the
  // image (no memory), isReady() is false and nothing else may be called.
  Raster(const ImageSettings& settings, double pictureSize, Antialias antialias = Antialias::fine);
  ~Raster();
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;

  bool isReady() const;
  int width() const { return width_; }
  int height() const { return height_; }

  // Replaces the image by the drawing: the background colour (or every pixel transparent),
  // then, with a fill colour and faces, the union of the faces' triangles filled as one
  // shape (so shared edges leave no seam), then every polyline stroked in the line colour
  // with the settings' line width, round caps and joins; with bordersTheWindow the last
  // polyline (the border square) gives way to the window's border. Points that are not drawable
  // (isDrawablePoint) break their polyline; a triangle with such a corner, and one of the
  // body's that faces away from the viewer (it lies inside the others), is left out.
  // With flat shading (ImageSettings::shading) the union takes each pixel's colour from a
  // picture of the faces' tones painted in their exact order (shadeFaces), each pixel
  // showing the piece nearest the viewer at its centre, so that only the outline of the
  // union is anti-aliased and the tones meet without blends.
  // faces: the triangles of the drawing's chip, or nullptr: nothing is filled.
  void draw(const Drawing& d, const FaceTriangles* faces = nullptr);

  // The grey levels of row r (0 at the top) of the image, 0 black to 255 white, into
  // out[0 .. width()-1]: the blue of each pixel, which is its grey when the image isGrey.
  void readGreyRow(int r, std::uint8_t* out) const;

  // Row r (0 at the top) as red, green, blue and alpha of each pixel, 4 bytes a pixel,
  // into out[0 .. 4 * width()-1]; the colours are not premultiplied (a transparent pixel is
  // 0, 0, 0, 0), alpha is 255 over an opaque background.
  void readRgbaRow(int r, std::uint8_t* out) const;

  // True when every pixel is a grey (red, green and blue equal), as black on white is, and
  // opaque.
  bool isGrey() const;

  // Receives the bytes of an encoded image piece by piece; returns false to stop.
  using ByteSink = bool (*)(void* context, std::string_view bytes);
  // Encodes the image with libpng and hands its bytes to sink, 8 bits a channel,
  // not interlaced: grey when the image isGrey, RGB for other opaque images, grey and alpha
  // when the background is transparent and every pixel a grey, RGBA otherwise; the decoded
  // pixels are the image's (readRgbaRow).
  // Returns false when the sink refused bytes or libpng failed (no memory). Uses the
  // raster's own row buffer and memory block, so it is not to be called on two threads at
  // once: libpng's and zlib's pieces for an image come from a block the raster keeps, made
  // as large as the first image needed, so that later images of the same size allocate
  // nothing (libpng cannot reuse its write state itself; it is made and destroyed per image).
  bool writePng(ByteSink sink, void* context);

  // The memory the encoder's pieces (libpng's state, zlib's window and tables) took in the
  // raster's own block for the last image, and the block's size; for tests.
  struct EncoderMemory {
    std::size_t taken = 0;     // bytes handed out of the block
    std::size_t overflow = 0;  // bytes that did not fit and came from malloc
    std::size_t capacity = 0;  // the block's size
  };
  EncoderMemory encoderMemory() const;

  struct PngMemory;  // defined in raster.cpp

 private:
  struct Canvas;
  void paintBackground();
  void fillFaces(const FaceTriangles& faces, const PixelMapping& mapping, double pictureSize);
  void paintTones(const FaceTriangles& faces, const PixelMapping& mapping, double pictureSize);
  void strokeLines(const Drawing& d, const PixelMapping& mapping, double pictureSize);
  const std::uint32_t* pixelRow(int r) const;

  std::unique_ptr<Canvas> canvas_;
  std::unique_ptr<PngMemory> pngMemory_;
  int width_;
  int height_;
  double lineWidth_;
  ImageSettings settings_;
  double pictureSize_;  // the run's, for a drawing without its own
  Antialias antialias_;
  PictureColours colours_;
  BorderSquare border_;
  std::optional<PixelBox> windowBorder_;  // with bordersTheWindow
  Shading shading_;
  std::unique_ptr<ShadedFaces> shaded_;  // with flat shading: the faces' pieces in order
  bool hasAlpha_;
  std::vector<std::uint8_t> pngRow_;  // one row of the encoder's pixels, 4 bytes a pixel
  SingleStrokes strokes_;
};

}  // namespace tarvolk
