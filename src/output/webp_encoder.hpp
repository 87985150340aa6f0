// An animated WebP made with libwebp's WebPAnimEncoder: the frames of a run, each shown for
// its delay, looping forever or played a given number of times (WebpOptions::plays).
//
// Lossless at quality 100, the default (every decoded pixel equals the frame's; the colour
// of a fully transparent one may change), or lossy with a quality below it, every frame
// alike.
// The encoder stores of each frame only the rectangle that changed from the one before,
// and a frame equal to the one before is not stored at all: the image before it is shown
// for the sum of their delays. The frames keep their alpha; the encoder may also store the
// unchanged pixels of a changed rectangle as transparent, to be blended over the frame
// before, so even an animation of opaque frames may be marked as having transparency
// while every picture it shows is opaque.
//
// WebPAnimEncoder assembles the whole file in memory and writes it in finish, so memory
// grows with the encoded size of the animation (a few kilobytes a frame for lines on
// white), besides about eight frames' pixels of working room. For a lossy frame libwebp
// starts a thread of its own in add; the bytes are the same as without it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "output/byte_output.hpp"
#include "output/encode_failure.hpp"
#include "output/frame_pixels.hpp"

namespace tarvolk {

// The quality that makes a lossless WebP, the best there is.
inline constexpr int kLosslessWebp = 100;
inline constexpr int kMaxWebpSide = 16383;
// The longest time a WebP timeline spans, in milliseconds (the encoder's timestamps are int).
inline constexpr std::int64_t kMaxWebpMilliseconds = 2147483647;

struct WebpOptions {
  // 0 (smallest) to 99 (best) for a lossy WebP, or kLosslessWebp (100).
  int quality = kLosslessWebp;
  // The times the animation plays in all, the ANIM chunk's loop count: 0 forever (the
  // default), up to 65535.
  int plays = 0;
};

// True when the quality is within 0 to kLosslessWebp.
inline bool isValidWebpQuality(int quality) {
  return quality >= 0 && quality <= kLosslessWebp;
}

class WebpAnimation {
 public:
  // An animation of width x height pixels. Preconditions: 1 <= width, height <=
  // kMaxWebpSide; isValidWebpQuality(options.quality). When libwebp cannot start (no
  // memory), the first add reports it.
  WebpAnimation(int width, int height, WebpOptions options = {});
  ~WebpAnimation();
  WebpAnimation(const WebpAnimation&) = delete;
  WebpAnimation& operator=(const WebpAnimation&) = delete;

  // Appends a frame shown for delay hundredths of a second (kMinFrameDelay to
  // kMaxFrameDelay). A frame with the same pixels as the one before only lengthens that
  // one's time. Failures, after which nothing more may be added: "encode" with libwebp's
  // reason (ENOMEM when it ran out of memory), or when the animation would last longer than
  // kMaxWebpMilliseconds.
  // Preconditions: the frame is a valid view of width x height pixels; no failure before;
  // finish not called.
  std::optional<EncodeFailure> add(const FramePixels& frame, int delay);

  // Ends the animation and writes the whole file to out. Failures: "encode" (libwebp could
  // not assemble the file), "write" with the output's error. Preconditions: at least one
  // frame added, no failure before, called once.
  std::optional<EncodeFailure> finish(ByteOutput& out);

  // The images the frames added so far took (equal neighbours share one).
  std::int64_t imagesStored() const { return imagesStored_; }

 private:
  struct Library;

  // Hands the frame to libwebp at timestamp_; isNew: a picture other than the last one,
  // which becomes the last one (false: the last one again, to lengthen a still).
  std::optional<EncodeFailure> store(const FramePixels& frame, bool isNew);
  std::optional<EncodeFailure> fail(EncodeFailure failure);

  std::unique_ptr<Library> library_;
  int width_;
  int height_;
  PixelCopy last_;
  std::int64_t timestamp_ = 0;  // milliseconds from the start to the end of the last frame
  std::int64_t storedAt_ = 0;   // the timestamp of the last frame handed to libwebp
  std::int64_t imagesStored_ = 0;
  bool failed_ = false;
  bool finished_ = false;
};

}  // namespace tarvolk
