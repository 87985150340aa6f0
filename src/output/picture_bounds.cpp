/*
 * Measures how far each drawing reaches in the pixels of the square image and turns the union of
 * the measures into the window to crop to. A renderer fills a product with one frame's bounds,
 * commitProduct merges it into total_, and cropWindow works on such a union. Renderers share no
 * state, and bounds start out inverted at infinity, so adding to them only widens them.
 */
#include "output/picture_bounds.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace tarvolk {

namespace {

bool isDrawableTriangle(const FaceTriangle& t, double pictureSize) {
  return isDrawablePoint(t.a, pictureSize) && isDrawablePoint(t.b, pictureSize) &&
         isDrawablePoint(t.c, pictureSize);
}

// A triangle with one undrawable corner is dropped whole. The corners go in with radius 0, since a
// fill has no line width and a triangle never reaches past its corners.
void addFaces(DrawnBounds& b, const FaceTriangles& faces, const PixelMapping& mapping,
              double pictureSize) {
  const int count = std::min(faces.count, kMaxFaceTriangles);
  for (int i = 0; i < count; ++i) {
    const FaceTriangle& t = faces.triangles[i];
    if (facesAwayFromViewer(t) || !isDrawableTriangle(t, pictureSize)) continue;
    addDisc(b, mapping.column(t.a.x), mapping.row(t.a.z), 0);
    addDisc(b, mapping.column(t.b.x), mapping.row(t.b.z), 0);
    addDisc(b, mapping.column(t.c.x), mapping.row(t.c.z), 0);
  }
}

// The span lo..hi of a side of size pixels widened to at least `least` about its middle,
// moved back within 0..size where that pushes it out. Precondition: least <= size.
void widenTo(int least, int size, int& lo, int& hi) {
  if (hi - lo >= least) return;
  // With size 100 and least 16, the span 2..6 lacks 12 pixels: it becomes -4..12 and is shifted by
  // 4 to 0..16. Likewise 96..99 becomes 90..106 and then 84..100.
  const int missing = least - (hi - lo);
  lo -= missing / 2;
  hi = lo + least;
  const int shift = std::max(0, -lo) - std::max(0, hi - size);
  lo += shift;
  hi += shift;
}

// One side of the window: lo..hi widened by the margin, rounded out, cut to the square and
// widened as cropWindow says.
void fitSide(double lo, double hi, double margin, int size, bool even, int& first, int& end) {
  const double from = std::floor(lo - margin);
  const double to = std::ceil(hi + margin);
  // Clamped while still a double, since converting a value outside the range of int is undefined.
  first = static_cast<int>(std::clamp(from, 0.0, static_cast<double>(size)));
  end = static_cast<int>(std::clamp(to, 0.0, static_cast<double>(size)));
  // The min keeps widenTo's precondition for an image smaller than kMinCroppedSide.
  widenTo(std::min(kMinCroppedSide, size), size, first, end);
  if (!even || (end - first) % 2 == 0) return;
  if (end < size) {
    ++end;
  } else if (first > 0) {
    --first;
  }
}

class BoundsRenderer final : public ProductRenderer<DrawnBounds> {
 public:
  explicit BoundsRenderer(const CropOrder& order)
      : settings_(order.image), pictureSize_(order.pictureSize) {}

  void render(std::int64_t, const Drawing& drawing, bool unchanged, const FaceTriangles* faces,
              DrawnBounds& product) override {
    // The first call measures even an unchanged drawing, as this renderer has no measure yet.
    // last_ starts again from empty because addDrawingBounds never narrows it.
    if (!unchanged || !measured_) {
      last_ = DrawnBounds{};
      const double side = framePictureSize(drawing, pictureSize_);
      addDrawingBounds(last_, drawing, faces, settings_, pixelMapping(settings_, side), side);
      measured_ = true;
    }
    product = last_;
  }

 private:
  ImageSettings settings_;
  double pictureSize_;     // the run's, for a drawing without its own
  DrawnBounds last_;       // the measure of the last drawing
  bool measured_ = false;  // last_ holds it
};

}  // namespace

void addDisc(DrawnBounds& b, double column, double row, double radius) {
  b.left = std::min(b.left, column - radius);
  b.right = std::max(b.right, column + radius);
  b.top = std::min(b.top, row - radius);
  b.bottom = std::max(b.bottom, row + radius);
}

void addBounds(DrawnBounds& into, const DrawnBounds& b) {
  if (b.isEmpty()) return;
  into.left = std::min(into.left, b.left);
  into.right = std::max(into.right, b.right);
  into.top = std::min(into.top, b.top);
  into.bottom = std::max(into.bottom, b.bottom);
}

void addDrawingBounds(DrawnBounds& b, const Drawing& d, const FaceTriangles* faces,
                      const ImageSettings& s, const PixelMapping& mapping, double pictureSize) {
  const double radius = 0.5 * lineWidthPixels(s);
  const int lines = std::max(d.polylineCount - 1, 0);  // the border square left out
  // With polylineCount 3 and ends 4, 9, 14, lines is 2 and end is 9, so points 0 to 8 are
  // measured. With one polyline or none, no point is.
  const int end = lines > 0 ? d.ends[static_cast<std::size_t>(lines - 1)] : 0;
  for (int k = 0; k < end; ++k) {
    const Point3 p = d.points[static_cast<std::size_t>(k)];
    if (isDrawablePoint(p, pictureSize)) addDisc(b, mapping.column(p.x), mapping.row(p.z), radius);
  }
  if (faces != nullptr && s.colours.fill) addFaces(b, *faces, mapping, pictureSize);
}

PictureWindow cropWindow(const DrawnBounds& b, int size, bool evenSides) {
  if (b.isEmpty()) return PictureWindow{0, 0, size, size};
  // Both axes take the same margin. Bounds of 100..300 by 200..250 in a square of 1000 pixels get
  // a margin of 8, so the window starts at 92, 192 and measures 216 by 66.
  const double margin = kCropMargin * std::max(b.right - b.left, b.bottom - b.top);
  int left = 0, right = 0, top = 0, bottom = 0;
  fitSide(b.left, b.right, margin, size, evenSides, left, right);
  fitSide(b.top, b.bottom, margin, size, evenSides, top, bottom);
  return PictureWindow{left, top, right - left, bottom - top};
}

BoundsSink::BoundsSink(const CropOrder& order) : order_(order) {
  // A window left in the order would move the measures off the full square, which is what
  // cropWindow counts in.
  order_.image.window = PictureWindow{};
  assert(areImageSettingsValid(order_.image) && "image settings out of range");
  assert(order.pictureSize > 0 && "the picture square has no size");
}

std::unique_ptr<ProductRenderer<DrawnBounds>> BoundsSink::makeRenderer() {
  return std::make_unique<BoundsRenderer>(order_);
}

std::unique_ptr<DrawnBounds> BoundsSink::makeProduct() {
  return std::make_unique<DrawnBounds>();
}

SinkResult BoundsSink::commitProduct(std::int64_t, DrawnBounds& product) {
  addBounds(total_, product);
  return {};
}

}  // namespace tarvolk
