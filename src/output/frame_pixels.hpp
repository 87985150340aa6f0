// The pixels of one frame as the encoders take them: a view of rows of RGBA or grey bytes
// that the caller owns, and the few questions the encoders ask of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvolk {

enum class PixelLayout {
  rgba,  // four bytes a pixel in memory order red, green, blue, alpha; alpha not premultiplied
  grey,  // one byte a pixel, 0 black to 255 white, opaque
};

// Bytes a pixel takes: 4 for rgba, 1 for grey.
int bytesPerPixel(PixelLayout layout);

// A frame's pixels, row 0 at the top. The view does not own them; they must stay unchanged
// while an encoder call that takes them runs.
struct FramePixels {
  const std::uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;  // bytes from the start of a row to the start of the next
  PixelLayout layout = PixelLayout::rgba;

  const std::uint8_t* row(int r) const { return data + r * stride; }
};

// True when the view can be read: data set, width and height above 0, and each row's
// stride at least its width in bytes.
bool isValidView(const FramePixels& f);

// True when some pixel is not fully opaque (an rgba alpha below 255; grey never is).
// Precondition: isValidView(f).
bool hasTransparency(const FramePixels& f);

// True when a and b have the same size and layout and every pixel the same bytes (the
// padding between rows is not compared). Preconditions: both views valid.
bool samePixels(const FramePixels& a, const FramePixels& b);

// A copy of a frame's pixels that outlives the caller's buffer: the encoders keep the last
// frame they stored, to see whether the next one is the same picture.
class PixelCopy {
 public:
  // Replaces the copy by f's pixels, rows packed. Precondition: isValidView(f).
  void assign(const FramePixels& f);
  bool empty() const { return view_.data == nullptr; }
  // The copy; an empty view (data nullptr) before the first assign.
  const FramePixels& view() const { return view_; }

 private:
  std::vector<std::uint8_t> bytes_;
  FramePixels view_;
};

}  // namespace tarvolk
