// The part of the pictures that a run's drawings cover, for the pictures cropped to them
// (--crop): every frame's lines and faces measured where the pictures draw them, in the
// pixels of the square image (pixelMapping without a window), the lines' width included;
// the union over the run, widened by a margin and rounded out to whole pixels, is the window
// every picture of the run keeps (cropWindow). A BoundsSink measures the frames as the
// frame pipeline hands them over, as any sink takes them, before the run draws them again
// into the cropped pictures.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "output/frame_sink.hpp"
#include "output/image_settings.hpp"
#include "picture/drawing.hpp"
#include "picture/faces.hpp"

namespace tarvolk {

// The margin a cropped picture keeps around its drawings on every side, as a part of the
// longer side of what they cover.
inline constexpr double kCropMargin = 0.04;
// The least width and height of a cropped picture, that of the smallest video.
inline constexpr int kMinCroppedSide = 16;

// The least and greatest column and row that drawings cover, in pixel coordinates; empty
// before anything is added.
struct DrawnBounds {
  double left = std::numeric_limits<double>::infinity();
  double top = std::numeric_limits<double>::infinity();
  double right = -std::numeric_limits<double>::infinity();
  double bottom = -std::numeric_limits<double>::infinity();

  bool isEmpty() const { return !(left <= right && top <= bottom); }
};

// Widens b to hold the disc of the given radius around the point.
void addDisc(DrawnBounds& b, double column, double row, double radius);

// Widens into to hold b.
void addBounds(DrawnBounds& into, const DrawnBounds& b);

// Widens b to hold what the pictures of the settings draw of d, mapped by mapping
// (pixelMapping of the settings over a picture square of side pictureSize): each drawable
// point (isDrawablePoint) of every polyline but the last, the border square, as a disc of
// the line width (lineWidthPixels), which holds the round caps and joins and so every
// segment's stroke between two of them; and with a fill colour and faces, the corners of
// each triangle the raster fills (those facing the viewer, drawable corners).
void addDrawingBounds(DrawnBounds& b, const Drawing& d, const FaceTriangles* faces,
                      const ImageSettings& s, const PixelMapping& mapping, double pictureSize);

// The window of a square image of size pixels that keeps b: b widened on every side by
// kCropMargin of its longer side, rounded out to whole pixels and cut to the square;
// widened about its middle (within the square) to kMinCroppedSide where it is narrower;
// with evenSides, an odd width or height widened by a pixel outward, on the right or
// bottom unless that is the square's edge, where the square itself is not odd. An empty b:
// the whole square.
PictureWindow cropWindow(const DrawnBounds& b, int size, bool evenSides);

// Measures each frame's drawing as the pictures of the order would draw it (addDrawingBounds);
// total() is the union over the frames committed. It writes nothing, and its commits
// always succeed. A renderer given an unchanged drawing keeps its measure.
class BoundsSink final : public ProductSink<DrawnBounds> {
 public:
  // Precondition: the order's settings are valid, its picture size > 0.
  explicit BoundsSink(const CropOrder& order);

  bool wantsFaces() const override { return order_.image.colours.fill.has_value(); }
  SinkResult finish() override { return {}; }

  // What the frames committed so far cover.
  const DrawnBounds& total() const { return total_; }

 private:
  std::unique_ptr<ProductRenderer<DrawnBounds>> makeRenderer() override;
  std::unique_ptr<DrawnBounds> makeProduct() override;
  SinkResult commitProduct(std::int64_t k, DrawnBounds& product) override;

  CropOrder order_;
  DrawnBounds total_;
};

}  // namespace tarvolk
