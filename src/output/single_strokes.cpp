/*
 * Cuts a drawing's polylines into strokes that draw no segment twice. For each frame plan empties
 * the containers, then planPolyline maps each point to pixels and asks isNewSegment whether the
 * segment from the previous point is still unknown. Kept points go end to end into points_, and
 * closeStroke notes in ends_ where a stroke stops, which is also where the next begins. The
 * segment table spans all polylines of the frame, so the earlier one keeps a shared edge.
 */
#include "output/single_strokes.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace tarvolk {

namespace {

// A power of two above twice the most segments a drawing has, so that a probe ends soon.
constexpr std::size_t kSegmentSlots = [] {
  std::size_t n = 1;
  while (n < std::size_t{2} * kMaxDrawingPoints) n *= 2;
  return n;
}();

std::int64_t hundredths(double v) {
  return std::llround(v * 100);
}

bool keyBefore(std::int64_t ac, std::int64_t ar, std::int64_t bc, std::int64_t br) {
  return ac < bc || (ac == bc && ar < br);
}

std::uint64_t mixed(std::uint64_t h, std::int64_t v) {
  h ^= static_cast<std::uint64_t>(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h * 0xff51afd7ed558ccdULL;
}

}  // namespace

SingleStrokes::SingleStrokes() : slots_(kSegmentSlots, -1) {
  points_.reserve(kMaxStrokePoints);
  ends_.reserve(kMaxStrokes);
  segments_.reserve(kMaxDrawingPoints);
}

void SingleStrokes::plan(const Drawing& d, const PixelMapping& mapping, double pictureSize,
                         BorderSquare border) {
  points_.clear();
  ends_.clear();
  segments_.clear();
  // Slots hold indices into segments_, so they must be reset whenever it is emptied.
  std::fill(slots_.begin(), slots_.end(), -1);
  const int count =
      border == BorderSquare::none ? std::max(d.polylineCount - 1, 0) : d.polylineCount;
  for (int i = 0; i < count; ++i) planPolyline(d, i, mapping, pictureSize);
}

void SingleStrokes::planPolyline(const Drawing& d, int i, const PixelMapping& mapping,
                                 double pictureSize) {
  bool open = false;     // a stroke of this polyline is being added to
  bool hasLast = false;  // the previous point was drawable
  PixelPoint last;
  Key lastKey{};
  for (int k = polylineStart(d, i); k < d.ends[i]; ++k) {
    const Point3 p = d.points[k];
    if (!isDrawablePoint(p, pictureSize)) {
      closeStroke(open);
      hasLast = false;
      continue;
    }
    const PixelPoint here{mapping.column(p.x), mapping.row(p.z)};
    const Key key{hundredths(here.column), hundredths(here.row)};
    if (hasLast) {
      if (isNewSegment(lastKey, key)) {
        // The starting point is added only with a stroke's first kept segment, so a lone point
        // makes no stroke. With B-C already drawn, A B C D gives the strokes A B and C D.
        if (!open) points_.push_back(last);
        points_.push_back(here);
        open = true;
      } else {
        closeStroke(open);
      }
    }
    last = here;
    lastKey = key;
    hasLast = true;
  }
  closeStroke(open);
}

void SingleStrokes::closeStroke(bool& open) {
  if (open) ends_.push_back(static_cast<int>(points_.size()));
  open = false;
}

bool SingleStrokes::isNewSegment(Key from, Key to) {
  // Ordering the ends makes (500, 200) to (100, 200) the same entry as its reverse.
  const bool forward = keyBefore(from.column, from.row, to.column, to.row);
  const Segment s{forward ? from : to, forward ? to : from};
  const std::uint64_t h = mixed(mixed(mixed(mixed(0, s.a.column), s.a.row), s.b.column), s.b.row);
  std::size_t slot = static_cast<std::size_t>(h) & (kSegmentSlots - 1);
  while (slots_[slot] >= 0) {
    const Segment& t = segments_[static_cast<std::size_t>(slots_[slot])];
    if (t.a.column == s.a.column && t.a.row == s.a.row && t.b.column == s.b.column &&
        t.b.row == s.b.row) {
      return false;
    }
    // Linear probing, wrapping at the table's end; it stops because segments fill less than half
    // the slots.
    slot = (slot + 1) & (kSegmentSlots - 1);
  }
  assert(segments_.size() < segments_.capacity() && "more segments than a drawing has points");
  slots_[slot] = static_cast<std::int32_t>(segments_.size());
  segments_.push_back(s);
  return true;
}

}  // namespace tarvolk
