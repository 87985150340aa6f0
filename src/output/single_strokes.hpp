// The lines of a frame as the pictures stroke them: each polyline's runs of drawable points
// in pixel coordinates, in the drawing's order, with every segment stroked once. Two
// polylines often share an edge (an end face and a side of the body); stroked twice, its
// anti-aliased edges add up and the line looks heavier than the others. A segment is the
// same as an earlier one when its two ends, mapped to pixels and rounded to hundredths of a
// pixel (what the text animation writes, formatPixelNumber), are the earlier one's in either
// direction; the later one is left out and its polyline broken there, so the pieces on
// either side are strokes of their own with the same caps. The raster and the text animation both
// stroke these runs, so every picture format shows the same lines.
#pragma once

#include <cstdint>
#include <vector>

#include "output/image_settings.hpp"
#include "picture/drawing.hpp"

namespace tarvolk {

struct PixelPoint {
  double column = 0;
  double row = 0;
};

// Every stroke holds two points at least; a kept segment adds at most two points to them.
inline constexpr int kMaxStrokePoints = 2 * kMaxDrawingPoints;
inline constexpr int kMaxStrokes = kMaxDrawingPoints;

// The strokes of one frame, remade for each frame in memory taken once.
class SingleStrokes {
 public:
  SingleStrokes();

  // Replaces the strokes by those of d mapped by mapping: points that are not drawable
  // (isDrawablePoint over pictureSize) break their polyline as a repeated segment does,
  // and with BorderSquare::none the last polyline is left out.
  void plan(const Drawing& d, const PixelMapping& mapping, double pictureSize,
            BorderSquare border = BorderSquare::show);

  int count() const { return static_cast<int>(ends_.size()); }
  // The points of stroke i are point(start(i)) up to point(end(i) - 1).
  int start(int i) const { return i == 0 ? 0 : ends_[static_cast<std::size_t>(i) - 1]; }
  int end(int i) const { return ends_[static_cast<std::size_t>(i)]; }
  PixelPoint point(int k) const { return points_[static_cast<std::size_t>(k)]; }

 private:
  struct Key {  // a point in hundredths of a pixel
    std::int64_t column;
    std::int64_t row;
  };
  struct Segment {
    Key a;
    Key b;  // a before b in the order of keys, so that both directions are one segment
  };

  void planPolyline(const Drawing& d, int i, const PixelMapping& mapping, double pictureSize);
  bool isNewSegment(Key from, Key to);
  void closeStroke(bool& open);

  std::vector<PixelPoint> points_;
  std::vector<int> ends_;
  std::vector<Segment> segments_;    // the segments kept in this frame
  std::vector<std::int32_t> slots_;  // hash slots: an index into segments_, or -1
};

}  // namespace tarvolk
