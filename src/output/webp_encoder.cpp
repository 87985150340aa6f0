#include "output/webp_encoder.hpp"

#include <webp/encode.h>
#include <webp/mux.h>

#include <cassert>
#include <cerrno>
#include <string>
#include <string_view>

#include "output/frame_delay.hpp"

namespace tarvolk {

namespace {

// Lossless effort: libwebp's level 0 (fastest) to 9 (smallest). Level 6, method 4 with
// quality 75, is what cwebp and img2webp use by default; with the encoder's search for the
// smallest way to store each frame (minimize_size) it gives img2webp -lossless -min_size's
// bytes. Quicker levels lose on some runs: level 1 by 12 % at 2,048 pixels and by 8 % on a
// filled run over a transparent background; method 1 with quality 75 by 2.7 % on the
// latter (bench/README.md).
constexpr int kLosslessLevel = 6;
// Lossy frames: the method, 0 (fast) to 6 (small); 4 is img2webp's default.
constexpr int kLossyMethod = 4;
// The longest time between two frames handed to libwebp, in milliseconds: well below the
// 2^24 - 1 a WebP frame's duration holds, which the encoder cannot split by itself when
// the time between two of its frames passes it.
constexpr std::int64_t kMaxStillMilliseconds = std::int64_t{1} << 23;

struct PictureGuard {
  WebPPicture picture;
  PictureGuard() { WebPPictureInit(&picture); }
  ~PictureGuard() { WebPPictureFree(&picture); }
  PictureGuard(const PictureGuard&) = delete;
  PictureGuard& operator=(const PictureGuard&) = delete;
};

struct DataGuard {
  WebPData data;
  DataGuard() { WebPDataInit(&data); }
  ~DataGuard() { WebPDataClear(&data); }
  DataGuard(const DataGuard&) = delete;
  DataGuard& operator=(const DataGuard&) = delete;
};

EncodeFailure libraryFailure(std::string_view what, const char* detail) {
  std::string reason = "libwebp: ";
  reason += what;
  if (detail != nullptr && *detail != '\0') {
    reason += ": ";
    reason += detail;
  }
  return EncodeFailure{"encode", 0, reason};
}

EncodeFailure pictureFailure(const WebPPicture& picture) {
  if (picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY ||
      picture.error_code == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY) {
    return EncodeFailure{"encode", ENOMEM, {}};
  }
  return libraryFailure("cannot encode a frame",
                        ("error " + std::to_string(picture.error_code)).c_str());
}

// The frame's pixels into the picture's ARGB words. Returns false when libwebp had no
// memory for them.
bool importPixels(const FramePixels& frame, WebPPicture& picture) {
  picture.use_argb = 1;
  picture.width = frame.width;
  picture.height = frame.height;
  if (frame.layout == PixelLayout::rgba) {
    return WebPPictureImportRGBA(&picture, frame.data, static_cast<int>(frame.stride)) != 0;
  }
  if (!WebPPictureAlloc(&picture)) return false;
  for (int r = 0; r < frame.height; ++r) {
    const std::uint8_t* in = frame.row(r);
    std::uint32_t* out = picture.argb + static_cast<std::ptrdiff_t>(r) * picture.argb_stride;
    for (int c = 0; c < frame.width; ++c) {
      const std::uint32_t g = in[c];
      out[c] = 0xff000000u | g << 16 | g << 8 | g;
    }
  }
  return true;
}

}  // namespace

struct WebpAnimation::Library {
  WebPAnimEncoder* encoder = nullptr;
  WebPConfig config;

  ~Library() {
    if (encoder != nullptr) WebPAnimEncoderDelete(encoder);
  }
};

WebpAnimation::WebpAnimation(int width, int height, WebpOptions options)
    : library_(std::make_unique<Library>()), width_(width), height_(height) {
  assert(width >= 1 && width <= kMaxWebpSide && height >= 1 && height <= kMaxWebpSide &&
         "a WebP side runs from 1 to 16383 pixels");
  assert(isValidWebpQuality(options.quality) && "a WebP quality runs from 0 to 100");
  WebPConfig& config = library_->config;
  const bool configured = WebPConfigInit(&config) != 0;
  assert(configured && "libwebp's headers and library differ");
  (void)configured;
  const bool lossless = options.quality == kLosslessWebp;
  if (lossless) {
    WebPConfigLosslessPreset(&config, kLosslessLevel);
  } else {
    config.quality = static_cast<float>(options.quality);
    config.method = kLossyMethod;
  }
  // A second thread for the analysis of each lossy frame (libwebp makes the same bytes
  // with or without it).
  config.thread_level = 1;
  assert(WebPValidateConfig(&config) && "the WebP settings are out of range");

  WebPAnimEncoderOptions encoderOptions;
  if (!WebPAnimEncoderOptionsInit(&encoderOptions)) return;
  encoderOptions.anim_params.loop_count = options.plays;  // 0: forever
  encoderOptions.anim_params.bgcolor = 0xffffffffu;       // white, a hint for players
  // Every frame after the first stored as the rectangle that changed: no key frames.
  encoderOptions.kmin = 0;
  encoderOptions.kmax = 0;
  // Lossless frames are stored in whichever of the ways (blended or not, the frame before
  // disposed or not) is smallest, each way encoded in full. Lossy ones take the way whose
  // rectangle is smaller, as img2webp does: the search encodes each frame twice, and a
  // lossy run took twice img2webp's time for 5 % fewer bytes.
  encoderOptions.minimize_size = lossless ? 1 : 0;
  // Every frame as asked, lossless or lossy: mixing would store lossy frames lossless
  // wherever that is smaller, and a quality would no longer say what the file holds.
  encoderOptions.allow_mixed = 0;
  library_->encoder = WebPAnimEncoderNew(width, height, &encoderOptions);
}

WebpAnimation::~WebpAnimation() = default;

std::optional<EncodeFailure> WebpAnimation::fail(EncodeFailure failure) {
  failed_ = true;
  return failure;
}

std::optional<EncodeFailure> WebpAnimation::add(const FramePixels& frame, int delay) {
  assert(!failed_ && !finished_ && "adding to an animation that failed or is finished");
  assert(isValidView(frame) && frame.width == width_ && frame.height == height_ &&
         "a frame of another size than the animation");
  assert(delay >= kMinFrameDelay && delay <= kMaxFrameDelay && "a frame delay out of range");
  if (library_->encoder == nullptr) return fail(EncodeFailure{"encode", ENOMEM, {}});
  const std::int64_t end = timestamp_ + std::int64_t{10} * delay;
  if (end > kMaxWebpMilliseconds) {
    return fail(libraryFailure("the animation would last longer than a WebP timeline holds",
                               "2147483647 ms"));
  }
  if (!last_.empty() && samePixels(last_.view(), frame)) {
    // A still that would outlast what the encoder can hand over at once is given the same
    // picture again; libwebp then lengthens the frame or starts a new one.
    if (end - storedAt_ > kMaxStillMilliseconds) {
      if (auto failure = store(last_.view(), false)) return fail(*failure);
    }
    timestamp_ = end;
    return std::nullopt;
  }
  if (auto failure = store(frame, true)) return fail(*failure);
  timestamp_ = end;
  return std::nullopt;
}

std::optional<EncodeFailure> WebpAnimation::store(const FramePixels& frame, bool isNew) {
  PictureGuard guard;
  if (!importPixels(frame, guard.picture)) return EncodeFailure{"encode", ENOMEM, {}};
  if (!WebPAnimEncoderAdd(library_->encoder, &guard.picture, static_cast<int>(timestamp_),
                          &library_->config)) {
    if (guard.picture.error_code != VP8_ENC_OK) return pictureFailure(guard.picture);
    return libraryFailure("cannot add a frame", WebPAnimEncoderGetError(library_->encoder));
  }
  storedAt_ = timestamp_;
  if (!isNew) return std::nullopt;
  last_.assign(frame);
  ++imagesStored_;
  return std::nullopt;
}

std::optional<EncodeFailure> WebpAnimation::finish(ByteOutput& out) {
  assert(!failed_ && !finished_ && "finishing an animation that failed or is finished");
  assert(imagesStored_ > 0 && "an animation needs a frame");
  finished_ = true;
  WebPAnimEncoder* encoder = library_->encoder;
  // The end of the last frame, which sets its duration.
  if (!WebPAnimEncoderAdd(encoder, nullptr, static_cast<int>(timestamp_), nullptr)) {
    return fail(libraryFailure("cannot end the animation", WebPAnimEncoderGetError(encoder)));
  }
  DataGuard assembled;
  if (!WebPAnimEncoderAssemble(encoder, &assembled.data)) {
    return fail(libraryFailure("cannot assemble the animation", WebPAnimEncoderGetError(encoder)));
  }
  const std::string_view bytes(reinterpret_cast<const char*>(assembled.data.bytes),
                               assembled.data.size);
  if (!out.write(bytes)) {
    const auto failure = out.failure();
    return fail(EncodeFailure{"write", failure ? failure->error : EIO, {}});
  }
  return std::nullopt;
}

}  // namespace tarvolk
