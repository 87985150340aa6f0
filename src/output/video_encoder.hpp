// A video of the frames of a run, made with FFmpeg's libraries: libswscale turns each
// frame into 4:2:0 YUV, libavcodec encodes it, libavformat writes the file.
//
// - mp4: H.264 (libx264), High profile, the level the size and rate need, constant-quality
//   rate control, which browsers and phones play. To a readable output (OutputReach) the
//   index (moov) goes before the frames (mdat), so a player can start before the whole
//   file is there: the muxer writes the frames, then reads them back through the output and
//   writes them again after the index. To a seekable output that cannot be read back (a
//   file open for writing only) the index follows the frames, and the muxer only goes back
//   to write the size of the frames' box. To an append-only one (a FIFO, a pipe, a file open
//   to append) the file is a fragmented MP4 (an empty moov at the front, then one fragment
//   per key frame), which plays the same in browsers and needs no going back.
// - webm: VP9 (libvpx-vp9), constant quality, libvpx's "good" deadline at cpu-used 1
//   (FFmpeg's default for it: as good a picture for the size, bench/README.md). To a
//   seekable output the muxer goes back to write the seek index (cues), the duration and
//   the sizes, and reads nothing back; to an append-only one the file has no cues and no
//   duration in its head, which players then find as they go.
//
// The pixels are sRGB, turned into YUV of video range with the BT.709 matrix, and the
// video says so: BT.709 primaries and matrix, the sRGB transfer curve (IEC 61966-2-1), in
// the codec's own header and in the container (the MP4's colr box, the WebM's Colour).
//
// 4:2:0 needs an even width and height: an odd side is padded by one pixel, a copy of the
// last column or row, so nothing of the picture is lost and the border stays even. Without
// VideoOptions::alpha the colour of an RGBA pixel is taken as it is, whatever its alpha;
// with it (webm) the alpha is a plane of its own, which libvpx encodes as a second VP9
// stream beside the colours and the muxer keeps in each block's additions, the track
// marked as having alpha (AlphaMode), as browsers play it.
//
// Memory: libx264 looks ahead as many frames, and runs as many frame threads, as fit in a
// bound of memory (at most its "medium" preset's 40 frames and kCodecThreads threads), and
// libvpx looks ahead none, so that a large video takes a bounded share of memory; a small
// one is encoded as before. libvpx clears a token buffer sized for the worst frame when it
// starts (some 800 MB at 4,096 pixels), of which a frame of lines writes little: in a
// process of one thread its pages of zeros are given back to the system as start returns
// (zero_pages.hpp), and only those it writes later take memory again.
//
// The codecs use four threads of their own (libx264 fewer for large frames, as above),
// whatever the machine, so a video's bytes are the same on every machine. The same frames
// make the same bytes however often, and after whatever else, a process encodes them:
// libx264 leaves AVX-512 aside (its code there makes the bytes depend on what the
// process's memory held before), and a frame of an odd width reaches libswscale through a
// copy with the padding column, so that it reads nothing beyond the frame's pixels. They
// start in start, add and finish: a caller that wants the interrupt signals kept from them
// blocks the signals around those calls.
//
// The libraries' log lines are silenced for the whole process: a failure comes back as a
// value with the library's reason, and the program reports it once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "output/byte_output.hpp"
#include "output/encode_failure.hpp"
#include "output/frame_pixels.hpp"

namespace tarvolk {

enum class VideoFormat { mp4, webm };

// Frames per second as a fraction: numerator / denominator. A run's delay of d hundredths
// of a second per frame is {100, d}.
struct FrameRate {
  int numerator = 10;
  int denominator = 1;
};

// The quality that picks the format's default (kDefaultMp4Quality, kDefaultWebmQuality).
inline constexpr int kDefaultVideoQuality = -1;
// Quality 0 (smallest) to 100 (best) maps linearly onto the codec's constant-rate factor,
// from its largest (51 for H.264, 63 for VP9) to 0: crf = round((100 - q) x largest / 100),
// but at least 1 for H.264, whose crf 0 (lossless) the High profile cannot hold. The
// defaults give libx264's own default, crf 23, and crf 40 for VP9.
inline constexpr int kDefaultMp4Quality = 55;
inline constexpr int kDefaultWebmQuality = 37;
// The sides a video may have (each padded to even), and the frame rates it may run at.
inline constexpr int kMinVideoSide = 16;
inline constexpr int kMaxVideoSide = 8192;
inline constexpr int kMaxFramesPerSecond = 1000;

struct VideoOptions {
  VideoFormat format = VideoFormat::mp4;
  int width = 0;
  int height = 0;
  FrameRate rate;
  int quality = kDefaultVideoQuality;
  // webm only: the frames' alpha goes into the video (VP9 with an alpha channel).
  bool alpha = false;
};

// True when the sides lie within kMinVideoSide to kMaxVideoSide, the rate is a positive
// fraction of at most kMaxFramesPerSecond frames per second (and at least one frame per
// 65535 s), the quality is kDefaultVideoQuality or 0 to 100, and alpha goes with webm.
inline bool areValidVideoOptions(const VideoOptions& o) {
  const bool sides = o.width >= kMinVideoSide && o.width <= kMaxVideoSide &&
                     o.height >= kMinVideoSide && o.height <= kMaxVideoSide;
  const bool rate = o.rate.numerator > 0 && o.rate.denominator > 0 &&
                    o.rate.numerator <= std::int64_t{kMaxFramesPerSecond} * o.rate.denominator &&
                    o.rate.denominator <= std::int64_t{65535} * o.rate.numerator;
  const bool quality = o.quality == kDefaultVideoQuality || (o.quality >= 0 && o.quality <= 100);
  const bool alpha = !o.alpha || o.format == VideoFormat::webm;
  return sides && rate && quality && alpha;
}

// The constant-rate factor a quality gives with the format (quality kDefaultVideoQuality:
// the format's default).
int constantRateFactor(VideoFormat format, int quality);

class VideoEncoder {
 public:
  // Precondition: areValidVideoOptions(options).
  explicit VideoEncoder(const VideoOptions& options);
  // An encoder that was not finished frees everything and writes nothing more.
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Opens the codec and writes the head of the file to out, which must outlive the
  // encoder. Failures: "encode" with the library's reason (the codec is missing from
  // libavcodec, or refused the settings; ENOMEM), "write" with the output's error.
  // Precondition: called once, first.
  std::optional<EncodeFailure> start(ByteOutput& out);

  // Encodes the next frame, shown for 1 / rate seconds; the codec may hold a few frames
  // back before their bytes reach the output. Failures as for start. Preconditions: start
  // succeeded, no failure since, the frame is a valid view of width x height pixels.
  std::optional<EncodeFailure> add(const FramePixels& frame);

  // Encodes the frames held back and writes the end of the file (for mp4 to a readable
  // output, moving the index to the front). Failures as for start. Preconditions: start
  // succeeded, at least one frame added, no failure since, called once.
  std::optional<EncodeFailure> finish();

  // The size the frames are encoded at: the options' sides, each rounded up to even.
  int codedWidth() const { return (options_.width + 1) / 2 * 2; }
  int codedHeight() const { return (options_.height + 1) / 2 * 2; }
  // Whether start found an append-only output and wrote a fragmented MP4.
  bool isFragmented() const { return fragmented_; }

 private:
  struct Library;

  std::optional<EncodeFailure> openCodec();
  std::optional<EncodeFailure> openFile(ByteOutput& out);
  std::optional<EncodeFailure> convert(const FramePixels& frame);
  // Copies the last column and row of a plane of the options' sides into the padding of
  // an odd side.
  void padPlane(std::uint8_t* plane, int stride) const;
  // Sends a frame (nullptr: the end) to the codec and writes every packet it gives back.
  std::optional<EncodeFailure> encode(bool last);
  std::optional<EncodeFailure> fail(const char* what, int code);

  std::unique_ptr<Library> library_;
  VideoOptions options_;
  bool fragmented_ = false;
  bool failed_ = false;
  std::int64_t framesAdded_ = 0;
};

}  // namespace tarvolk
