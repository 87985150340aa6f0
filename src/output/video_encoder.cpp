#include "output/video_encoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/zero_pages.hpp"

namespace tarvolk {

namespace {

// The bytes libavformat gathers before it hands them to the output.
constexpr int kIoBufferSize = 1 << 16;

// libx264's speed preset. "medium", its own default, is fast enough for frames of lines
// (bench/README.md); the quicker presets give larger files at the same crf.
constexpr const char* kX264Preset = "medium";
// libvpx-vp9: the "good" deadline at speed 1 of 0 (slowest) to 5, rows in parallel. Speed
// 4 made files a quarter larger and 2 dB worse at the same crf (bench/README.md).
constexpr const char* kVp9Speed = "1";
// libx264's look-ahead (rc-lookahead) and its frame threads hold frames of their own: as
// many as fit in kLookaheadBytes and kFrameThreadBytes, between the minimum and the
// preset's own (40 frames at "medium", kCodecThreads threads), so that a large video takes
// a bounded share of memory and a small one is encoded as the preset would. A shorter
// look-ahead moves where a crf lands (lower quality, a smaller file) but not the size for
// the quality; fewer threads change a few bytes at most (bench/README.md). With fewer than
// kMinX264Lookahead frames the size for the quality grows (2.5 % with 4 at 4,096 px).
constexpr std::int64_t kLookaheadBytes = std::int64_t{96} << 20;
constexpr std::int64_t kFrameThreadBytes = std::int64_t{64} << 20;
constexpr int kMaxX264Lookahead = 40;
constexpr int kMinX264Lookahead = 8;
// What a frame looked ahead holds per pixel, in bytes: the 4:2:0 picture and its four
// half-size copies of the luma; and a frame thread: its picture, the reconstructed one
// with its half-pixel planes, and the frames its look-ahead keeps in step.
constexpr std::int64_t kLookaheadBytesPerPixel = 3;
constexpr std::int64_t kFrameThreadBytesPerPixel = 10;
// libvpx-vp9 in one pass at constant quality makes the same bytes whatever number of
// frames it may look ahead (lag-in-frames 0 to 25 gave the same files, bench/README.md),
// while each costs a bordered frame of its own: it is given none.
constexpr const char* kVp9Lag = "0";
// The codec's own threads: a fixed number, so that the bytes of a video do not depend on
// the machine's (libx264's frame threads change them) and its memory stays bounded. Four
// are as fast as the machine's fifteen for frames of 480 pixels, in half the memory
// (bench/README.md).
constexpr int kCodecThreads = 4;

// libx264's instruction sets on this processor, as its "asm" setting names them: each one
// libavutil finds but AVX-512, whose macroblock-tree code makes the bytes of a video depend
// on what the process did before (the same frames, encoded twice in one process, differ in
// a few macroblocks). libx264's code is bit-exact across the other sets. Empty elsewhere
// than on x86, where libx264's own choice stands.
std::string x264InstructionSets() {
#if defined(__x86_64__) || defined(__i386__)
  struct Set {
    int needs;  // libavutil's flags of the processor the set needs
    const char* name;
  };
  static constexpr Set kSets[] = {
      {AV_CPU_FLAG_MMXEXT, "MMX2"},
      {AV_CPU_FLAG_SSE, "SSE"},
      {AV_CPU_FLAG_SSE2, "SSE2"},
      {AV_CPU_FLAG_SSE2 | AV_CPU_FLAG_SSE2SLOW, "SSE2Slow"},
      {AV_CPU_FLAG_SSE3, "SSE3"},
      {AV_CPU_FLAG_SSSE3, "SSSE3"},
      {AV_CPU_FLAG_SSE4, "SSE4.1"},
      {AV_CPU_FLAG_SSE42, "SSE4.2"},
      {AV_CPU_FLAG_AVX, "AVX"},
      {AV_CPU_FLAG_AVX | AV_CPU_FLAG_XOP, "XOP"},
      {AV_CPU_FLAG_AVX | AV_CPU_FLAG_FMA4, "FMA4"},
      {AV_CPU_FLAG_AVX | AV_CPU_FLAG_FMA3, "FMA3"},
      {AV_CPU_FLAG_AVX | AV_CPU_FLAG_BMI1, "BMI1"},
      {AV_CPU_FLAG_AVX | AV_CPU_FLAG_BMI1 | AV_CPU_FLAG_BMI2, "BMI2"},
      {AV_CPU_FLAG_AVX2 | AV_CPU_FLAG_FMA3 | AV_CPU_FLAG_BMI1 | AV_CPU_FLAG_BMI2, "AVX2"},
      {AV_CPU_FLAG_ATOM, "SlowAtom"},
  };
  const int cpu = av_get_cpu_flags();
  std::string sets;
  for (const Set& set : kSets) {
    if ((cpu & set.needs) != set.needs) continue;
    if (!sets.empty()) sets += ',';
    sets += set.name;
  }
  // libx264 takes SSE2 for fast on a processor of SSSE3 unless it is known to be slow.
  if ((cpu & AV_CPU_FLAG_SSSE3) && !(cpu & (AV_CPU_FLAG_SSE2SLOW | AV_CPU_FLAG_ATOM))) {
    sets += ",SSE2Fast";
  }
  return sets;
#else
  return {};
#endif
}

// How many of a thing of bytesPerPixel for each of the sides' pixels fit in bytes, from
// least to most.
int countThatFits(std::int64_t bytes, int width, int height, std::int64_t bytesPerPixel, int least,
                  int most) {
  const std::int64_t one = std::int64_t{width} * height * bytesPerPixel;
  return static_cast<int>(std::clamp<std::int64_t>(bytes / one, least, most));
}

struct Codec {
  const char* encoder;  // libavcodec's name of the encoder
  const char* muxer;    // libavformat's name of the container
  int largestCrf;       // the constant-rate factor of the lowest quality
  int smallestCrf;      // and of the highest
  int defaultQuality;
};

const Codec& codecOf(VideoFormat format) {
  // H.264's crf 0 is lossless, which the High profile cannot hold (libx264 then refuses to
  // start, with a message of its own on standard error).
  static constexpr Codec kH264{"libx264", "mp4", 51, 1, kDefaultMp4Quality};
  static constexpr Codec kVp9{"libvpx-vp9", "webm", 63, 0, kDefaultWebmQuality};
  return format == VideoFormat::mp4 ? kH264 : kVp9;
}

void silenceLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
  return text;
}

// The output as libavformat writes it: appends and seeks.
int writePacket(void* opaque, std::uint8_t* bytes, int size) {
  auto* out = static_cast<ByteOutput*>(opaque);
  if (!out->write(
          std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)))) {
    const auto failure = out->failure();
    return AVERROR(failure ? failure->error : EIO);
  }
  return size;
}

std::int64_t seekOffset(std::int64_t size, std::int64_t position, std::int64_t offset, int whence) {
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      return offset;
    case SEEK_CUR:
      return position + offset;
    case SEEK_END:
      return size + offset;
    default:
      return -1;
  }
}

// libavformat turns every seek into SEEK_SET or a question for the size.
std::int64_t seekOutput(void* opaque, std::int64_t offset, int whence) {
  auto* out = static_cast<ByteOutput*>(opaque);
  if (whence & AVSEEK_SIZE) return out->size();
  const std::int64_t target = seekOffset(out->size(), -1, offset, whence);
  if (target < 0 || !out->seek(target)) return AVERROR(EINVAL);
  return target;
}

// What the MP4 muxer reads back of its own output when it moves the index to the front.
struct ReadBack {
  ByteOutput* out;
  std::int64_t position = 0;
};

int readPacket(void* opaque, std::uint8_t* bytes, int size) {
  auto* back = static_cast<ReadBack*>(opaque);
  const std::int64_t n = back->out->readAt(
      back->position,
      std::span<char>(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(size)));
  if (n < 0) return AVERROR(EIO);
  if (n == 0) return AVERROR_EOF;
  back->position += n;
  return static_cast<int>(n);
}

std::int64_t seekReadBack(void* opaque, std::int64_t offset, int whence) {
  auto* back = static_cast<ReadBack*>(opaque);
  if (whence & AVSEEK_SIZE) return back->out->size();
  const std::int64_t target = seekOffset(back->out->size(), back->position, offset, whence);
  if (target < 0) return AVERROR(EINVAL);
  back->position = target;
  return target;
}

AVIOContext* newIoContext(bool writing, void* opaque, int (*read)(void*, std::uint8_t*, int),
                          int (*write)(void*, std::uint8_t*, int),
                          std::int64_t (*seek)(void*, std::int64_t, int)) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return nullptr;
  AVIOContext* io =
      avio_alloc_context(buffer, kIoBufferSize, writing ? 1 : 0, opaque, read, write, seek);
  if (io == nullptr) av_free(buffer);
  return io;
}

// Frees a context of newIoContext with its buffer (which libavformat may have replaced).
void freeIoContext(AVIOContext*& io) {
  if (io == nullptr) return;
  av_freep(&io->buffer);
  avio_context_free(&io);
}

int openReadBack(AVFormatContext* format, AVIOContext** io, const char* /*url*/, int flags,
                 AVDictionary** /*options*/) {
  // The muxer opens its own output again only to read it back; it writes no other file.
  if (flags & AVIO_FLAG_WRITE) return AVERROR(EPERM);
  auto* out = static_cast<ByteOutput*>(format->opaque);
  if (!out->isReadable()) return AVERROR(EBADF);
  auto* back = new (std::nothrow) ReadBack{out};
  if (back == nullptr) return AVERROR(ENOMEM);
  *io = newIoContext(false, back, readPacket, nullptr, seekReadBack);
  if (*io == nullptr) {
    delete back;
    return AVERROR(ENOMEM);
  }
  (*io)->seekable = AVIO_SEEKABLE_NORMAL;
  return 0;
}

int closeReadBack(AVFormatContext* /*format*/, AVIOContext* io) {
  delete static_cast<ReadBack*>(io->opaque);
  freeIoContext(io);
  return 0;
}

// The pixels of a frame of an odd width, rows one pixel longer, that pixel a copy of the
// row's last, into `into` (which holds at least (width + 1) x height pixels of the layout).
// libswscale makes each chroma sample of a pair of pixels, and of the last pair of a row of
// an odd width it reads the pixel after the row, which is none of the frame's: the next
// row's first, the caller's padding, or for the last row whatever follows the buffer.
FramePixels widenedByOnePixel(const FramePixels& frame, std::vector<std::uint8_t>& into) {
  const auto bytes = static_cast<std::size_t>(bytesPerPixel(frame.layout));
  const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * bytes;
  const std::size_t stride = rowBytes + bytes;
  assert(into.size() >= stride * static_cast<std::size_t>(frame.height) &&
         "a widened frame larger than its buffer");
  for (int r = 0; r < frame.height; ++r) {
    std::uint8_t* row = into.data() + stride * static_cast<std::size_t>(r);
    std::memcpy(row, frame.row(r), rowBytes);
    std::memcpy(row + rowBytes, row + rowBytes - bytes, bytes);
  }
  return FramePixels{into.data(), frame.width, frame.height, static_cast<std::ptrdiff_t>(stride),
                     frame.layout};
}

// The MP4 muxer's flags for an output of this reach, or nullptr for its plain form (the
// index after the frames).
const char* mp4Flags(OutputReach reach) {
  switch (reach) {
    case OutputReach::appendOnly:
      return "+frag_keyframe+empty_moov+default_base_moof";
    case OutputReach::seekable:
      return nullptr;
    case OutputReach::readable:
      return "+faststart";
  }
  return nullptr;
}

}  // namespace

struct VideoEncoder::Library {
  ByteOutput* out = nullptr;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;  // owned by format
  AVFrame* picture = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scale = nullptr;
  AVPixelFormat scaleFrom = AV_PIX_FMT_NONE;
  std::vector<std::uint8_t> widened;  // a frame of an odd width, one pixel wider

  ~Library() {
    sws_freeContext(scale);
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&codec);
    avformat_free_context(format);
    freeIoContext(io);
  }
};

int constantRateFactor(VideoFormat format, int quality) {
  const Codec& codec = codecOf(format);
  const int q = quality == kDefaultVideoQuality ? codec.defaultQuality : quality;
  assert(q >= 0 && q <= 100 && "a video quality runs from 0 to 100");
  const auto crf = static_cast<int>(std::lround((100 - q) * codec.largestCrf / 100.0));
  return std::max(crf, codec.smallestCrf);
}

VideoEncoder::VideoEncoder(const VideoOptions& options)
    : library_(std::make_unique<Library>()), options_(options) {
  assert(areValidVideoOptions(options) && "video options out of range");
  silenceLibraries();
}

VideoEncoder::~VideoEncoder() = default;

std::optional<EncodeFailure> VideoEncoder::fail(const char* what, int code) {
  failed_ = true;
  if (library_->out != nullptr) {
    if (const auto failure = library_->out->failure()) {
      return EncodeFailure{"write", failure->error, {}};
    }
  }
  if (code == AVERROR(ENOMEM)) return EncodeFailure{"encode", ENOMEM, {}};
  std::string reason = codecOf(options_.format).encoder;
  reason += ": ";
  reason += what;
  reason += ": ";
  reason += errorText(code);
  return EncodeFailure{"encode", 0, reason};
}

std::optional<EncodeFailure> VideoEncoder::start(ByteOutput& out) {
  assert(library_->out == nullptr && "an encoder starts once");
  library_->out = &out;
  if (auto failure = openCodec()) return failure;
  return openFile(out);
}

std::optional<EncodeFailure> VideoEncoder::openCodec() {
  Library& lib = *library_;
  const Codec& codec = codecOf(options_.format);
  const AVCodec* encoder = avcodec_find_encoder_by_name(codec.encoder);
  if (encoder == nullptr) {
    failed_ = true;
    return EncodeFailure{"encode", 0, std::string("libavcodec has no encoder ") + codec.encoder};
  }
  lib.codec = avcodec_alloc_context3(encoder);
  lib.picture = av_frame_alloc();
  lib.packet = av_packet_alloc();
  if (lib.codec == nullptr || lib.picture == nullptr || lib.packet == nullptr) {
    return fail("cannot start", AVERROR(ENOMEM));
  }
  AVCodecContext* c = lib.codec;
  c->width = codedWidth();
  c->height = codedHeight();
  c->pix_fmt = options_.alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{options_.rate.denominator, options_.rate.numerator};
  c->framerate = AVRational{options_.rate.numerator, options_.rate.denominator};
  c->sample_aspect_ratio = AVRational{1, 1};
  // The pixels are sRGB: its primaries (those of BT.709) and its transfer curve, turned
  // into YUV with the BT.709 matrix at video (limited) range (convert).
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_IEC61966_2_1;
  c->colorspace = AVCOL_SPC_BT709;
  c->color_range = AVCOL_RANGE_MPEG;
  c->thread_count = kCodecThreads;
  // MP4 and WebM keep the codec's set-up in the file's head, not in the first frame.
  const AVOutputFormat* container = av_guess_format(codec.muxer, nullptr, nullptr);
  if (container != nullptr && (container->flags & AVFMT_GLOBALHEADER)) {
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  const std::string crf = std::to_string(constantRateFactor(options_.format, options_.quality));
  AVDictionary* settings = nullptr;
  av_dict_set(&settings, "crf", crf.c_str(), 0);
  if (options_.format == VideoFormat::mp4) {
    av_dict_set(&settings, "preset", kX264Preset, 0);
    av_dict_set(&settings, "profile", "high", 0);
    av_dict_set_int(&settings, "rc-lookahead",
                    countThatFits(kLookaheadBytes, c->width, c->height, kLookaheadBytesPerPixel,
                                  kMinX264Lookahead, kMaxX264Lookahead),
                    0);
    c->thread_count = countThatFits(kFrameThreadBytes, c->width, c->height,
                                    kFrameThreadBytesPerPixel, 1, kCodecThreads);
    if (const std::string sets = x264InstructionSets(); !sets.empty()) {
      av_dict_set(&settings, "x264-params", ("asm=" + sets).c_str(), 0);
    }
  } else {
    c->bit_rate = 0;  // constant quality, no bit-rate cap
    av_dict_set(&settings, "deadline", "good", 0);
    av_dict_set(&settings, "cpu-used", kVp9Speed, 0);
    av_dict_set(&settings, "row-mt", "1", 0);
    av_dict_set(&settings, "lag-in-frames", kVp9Lag, 0);
  }
  // libvpx clears a token buffer sized for the worst frame, most of which a frame of lines
  // never writes: its pages of zeros are given back (zero_pages.hpp). libx264 clears no
  // such buffer, and asks for huge pages, which giving back a part of them would split.
  int opened = 0;
  const auto open = [&] { opened = avcodec_open2(c, encoder, &settings); };
  if (options_.format == VideoFormat::webm) {
    releaseZeroPagesMappedBy(open);
  } else {
    open();
  }
  const bool allTaken = av_dict_count(settings) == 0;
  av_dict_free(&settings);
  if (opened < 0) return fail("cannot open the encoder", opened);
  assert(allTaken && "the encoder ignored a setting");
  (void)allTaken;

  lib.picture->format = c->pix_fmt;
  lib.picture->width = c->width;
  lib.picture->height = c->height;
  if (const int result = av_frame_get_buffer(lib.picture, 0); result < 0) {
    return fail("cannot start", result);
  }
  if (codedWidth() > options_.width) {
    try {
      lib.widened.resize(static_cast<std::size_t>(codedWidth()) *
                         static_cast<std::size_t>(options_.height) *
                         static_cast<std::size_t>(bytesPerPixel(PixelLayout::rgba)));
    } catch (const std::bad_alloc&) {
      return fail("cannot start", AVERROR(ENOMEM));
    }
  }
  return std::nullopt;
}

std::optional<EncodeFailure> VideoEncoder::openFile(ByteOutput& out) {
  Library& lib = *library_;
  const Codec& codec = codecOf(options_.format);
  int result = avformat_alloc_output_context2(&lib.format, nullptr, codec.muxer, nullptr);
  if (result < 0) return fail("cannot start the file", result);
  lib.io = newIoContext(true, &out, nullptr, writePacket, out.isSeekable() ? seekOutput : nullptr);
  if (lib.io == nullptr) return fail("cannot start the file", AVERROR(ENOMEM));
  lib.io->seekable = out.isSeekable() ? AVIO_SEEKABLE_NORMAL : 0;
  lib.format->pb = lib.io;
  // No random identifiers (a WebM's segment UID) nor library versions in the file: the
  // same frames make the same bytes.
  lib.format->flags |= AVFMT_FLAG_BITEXACT;
  // The MP4 muxer reads its output back through these to move the index to the front.
  lib.format->opaque = &out;
  lib.format->io_open = openReadBack;
  lib.format->io_close2 = closeReadBack;
  lib.stream = avformat_new_stream(lib.format, nullptr);
  if (lib.stream == nullptr) return fail("cannot start the file", AVERROR(ENOMEM));
  if ((result = avcodec_parameters_from_context(lib.stream->codecpar, lib.codec)) < 0) {
    return fail("cannot start the file", result);
  }
  lib.stream->time_base = lib.codec->time_base;
  lib.stream->avg_frame_rate = lib.codec->framerate;

  AVDictionary* muxing = nullptr;
  if (options_.format == VideoFormat::mp4) {
    fragmented_ = !out.isSeekable();
    // The index in front needs the frames read back; a file open for writing only keeps
    // it at the end, where the muxer writes it after going back to fill in a size.
    if (const char* flags = mp4Flags(out.reach())) av_dict_set(&muxing, "movflags", flags, 0);
  }
  result = avformat_write_header(lib.format, &muxing);
  av_dict_free(&muxing);
  if (result < 0) return fail("cannot write the head of the file", result);
  return std::nullopt;
}

std::optional<EncodeFailure> VideoEncoder::add(const FramePixels& frame) {
  assert(library_->format != nullptr && !failed_ && "adding to a video not started or failed");
  assert(isValidView(frame) && frame.width == options_.width && frame.height == options_.height &&
         "a frame of another size than the video");
  if (auto failure = convert(frame)) return failure;
  library_->picture->pts = framesAdded_++;
  return encode(false);
}

std::optional<EncodeFailure> VideoEncoder::convert(const FramePixels& frame) {
  Library& lib = *library_;
  const int width = options_.width;
  const int height = options_.height;
  const AVPixelFormat from = frame.layout == PixelLayout::rgba ? AV_PIX_FMT_RGBA : AV_PIX_FMT_GRAY8;
  if (lib.scale == nullptr || lib.scaleFrom != from) {
    sws_freeContext(lib.scale);
    lib.scale = sws_getContext(width, height, from, width, height, lib.codec->pix_fmt, SWS_BICUBIC,
                               nullptr, nullptr, nullptr);
    lib.scaleFrom = from;
    if (lib.scale == nullptr) return fail("cannot convert the pixels", AVERROR(ENOMEM));
    // The BT.709 matrix the file is tagged with (libswscale's own is BT.601), from RGB of
    // full range to YUV of video range.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    if (sws_setColorspaceDetails(lib.scale, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16) < 0) {
      return fail("cannot convert the pixels", AVERROR(EINVAL));
    }
  }
  int result = av_frame_make_writable(lib.picture);
  if (result < 0) return fail("cannot convert the pixels", result);
  AVFrame* p = lib.picture;
  const FramePixels in = codedWidth() > width ? widenedByOnePixel(frame, lib.widened) : frame;
  const std::uint8_t* source[4] = {in.data, nullptr, nullptr, nullptr};
  const int sourceStride[4] = {static_cast<int>(in.stride), 0, 0, 0};
  sws_scale(lib.scale, source, sourceStride, 0, height, p->data, p->linesize);
  // The padding of an odd side: a copy of the last column or row of the full-size planes,
  // the luma and the alpha. The chroma planes already cover it (their sides are the luma's
  // halved, rounded up).
  padPlane(p->data[0], p->linesize[0]);
  if (options_.alpha) {
    // A grey frame has no alpha of its own: every pixel is opaque.
    if (frame.layout != PixelLayout::rgba) {
      for (int r = 0; r < height; ++r) {
        std::memset(p->data[3] + static_cast<std::ptrdiff_t>(r) * p->linesize[3], 255,
                    static_cast<std::size_t>(width));
      }
    }
    padPlane(p->data[3], p->linesize[3]);
  }
  return std::nullopt;
}

void VideoEncoder::padPlane(std::uint8_t* plane, int stride) const {
  const int width = options_.width;
  const int height = options_.height;
  if (codedWidth() > width) {
    for (int r = 0; r < height; ++r) {
      std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(r) * stride;
      row[width] = row[width - 1];
    }
  }
  if (codedHeight() > height) {
    std::memcpy(plane + static_cast<std::ptrdiff_t>(height) * stride,
                plane + static_cast<std::ptrdiff_t>(height - 1) * stride,
                static_cast<std::size_t>(codedWidth()));
  }
}

std::optional<EncodeFailure> VideoEncoder::encode(bool last) {
  Library& lib = *library_;
  int result = avcodec_send_frame(lib.codec, last ? nullptr : lib.picture);
  if (result < 0) return fail("cannot encode a frame", result);
  for (;;) {
    result = avcodec_receive_packet(lib.codec, lib.packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return std::nullopt;
    if (result < 0) return fail("cannot encode a frame", result);
    av_packet_rescale_ts(lib.packet, lib.codec->time_base, lib.stream->time_base);
    lib.packet->stream_index = lib.stream->index;
    result = av_interleaved_write_frame(lib.format, lib.packet);
    if (result < 0) return fail("cannot write a frame", result);
  }
}

std::optional<EncodeFailure> VideoEncoder::finish() {
  assert(library_->format != nullptr && !failed_ && "finishing a video not started or failed");
  assert(framesAdded_ > 0 && "a video needs a frame");
  if (auto failure = encode(true)) return failure;
  const int result = av_write_trailer(library_->format);
  if (result < 0) return fail("cannot write the end of the file", result);
  if (library_->io->error < 0) return fail("cannot write the end of the file", library_->io->error);
  if (const auto failure = library_->out->failure()) {
    failed_ = true;
    return EncodeFailure{"write", failure->error, {}};
  }
  return std::nullopt;
}

}  // namespace tarvolk
