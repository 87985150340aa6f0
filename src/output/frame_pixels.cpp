/*
 * Checks, compares and copies frames one row at a time, so the padding between rows is never read.
 * The other functions assume a view that isValidView accepts and only assert it.
 */
#include "output/frame_pixels.hpp"

#include <cassert>
#include <cstring>

namespace tarvolk {

int bytesPerPixel(PixelLayout layout) {
  return layout == PixelLayout::rgba ? 4 : 1;
}

bool isValidView(const FramePixels& f) {
  // The width is widened before the multiplication, so the row size is not computed in int. A
  // negative stride (rows stored bottom up) is refused.
  return f.data != nullptr && f.width > 0 && f.height > 0 &&
         f.stride >= static_cast<std::ptrdiff_t>(f.width) * bytesPerPixel(f.layout);
}

bool hasTransparency(const FramePixels& f) {
  assert(isValidView(f) && "reading pixels through an invalid view");
  if (f.layout == PixelLayout::grey) return false;
  for (int r = 0; r < f.height; ++r) {
    const std::uint8_t* row = f.row(r);
    for (int c = 0; c < f.width; ++c) {
      if (row[4 * c + 3] != 255) return true;
    }
  }
  return false;
}

bool samePixels(const FramePixels& a, const FramePixels& b) {
  assert(isValidView(a) && isValidView(b) && "comparing pixels through an invalid view");
  // Once these match, the row size computed from a holds for b as well; the strides may differ.
  if (a.width != b.width || a.height != b.height || a.layout != b.layout) return false;
  const auto rowBytes =
      static_cast<std::size_t>(a.width) * static_cast<std::size_t>(bytesPerPixel(a.layout));
  for (int r = 0; r < a.height; ++r) {
    if (std::memcmp(a.row(r), b.row(r), rowBytes) != 0) return false;
  }
  return true;
}

void PixelCopy::assign(const FramePixels& f) {
  assert(isValidView(f) && "copying pixels through an invalid view");
  const auto rowBytes =
      static_cast<std::size_t>(f.width) * static_cast<std::size_t>(bytesPerPixel(f.layout));
  // Resizing may move the buffer, so view_ is rebuilt after it, with a stride equal to the packed
  // row: 10 rgba pixels take 40 bytes.
  bytes_.resize(rowBytes * static_cast<std::size_t>(f.height));
  for (int r = 0; r < f.height; ++r) {
    std::memcpy(bytes_.data() + rowBytes * static_cast<std::size_t>(r), f.row(r), rowBytes);
  }
  view_ = FramePixels{bytes_.data(), f.width, f.height, static_cast<std::ptrdiff_t>(rowBytes),
                      f.layout};
}

}  // namespace tarvolk
