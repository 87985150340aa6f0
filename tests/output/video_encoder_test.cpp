#include "output/video_encoder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fault_folder.hpp"
#include "support/file_faults.hpp"
#include "support/media_files.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::decodedPictures;
using test_support::flatFrame;
using test_support::gFileFaults;
using test_support::mp4Colour;
using test_support::mp4TopLevelBoxes;
using test_support::patternFrame;
using test_support::probeVideo;
using test_support::readFile;
using test_support::TestFrame;
using test_support::toolPath;

// Both the length of a pattern sequence and the count expected back from the decoders, so the two
// cannot drift apart.
constexpr int kFrames = 12;

// The pattern's fourth argument runs 0, 3, 6 up to 33, so each frame gets its own value. The order
// test depends on the frames differing, as it recognises a picture by the frame it is nearest to.
std::vector<TestFrame> patternFrames(int width, int height, PixelLayout layout) {
  std::vector<TestFrame> frames;
  for (int k = 0; k < kFrames; ++k)
    frames.push_back(patternFrame(width, height, layout, 3 * k, false));
  return frames;
}

// Serves as the file extension as well as the label in messages. Any format other than mp4 comes
// out as "webm", so a third format would need its own case here.
const char* nameOf(VideoFormat format) {
  return format == VideoFormat::mp4 ? "mp4" : "webm";
}

// Tests open files by bare name but hand the tools dir.file(name), so the working directory and
// dir must be the same folder.
class VideoEncoderTest : public test_support::FaultFolderTest {
 protected:
  void SetUp() override {
    ffprobe = toolPath(TARVOLK_FFPROBE);
    ffmpeg = toolPath(TARVOLK_FFMPEG);
    // A skip raised in SetUp keeps the test body from running, so the bodies use both paths
    // without checking them.
    if (ffprobe.empty() || ffmpeg.empty()) GTEST_SKIP() << "ffprobe or ffmpeg is missing";
  }

  // Encodes the frames into the open descriptor; the first failure, if any.
  static std::optional<EncodeFailure> encodeTo(int fd, const VideoOptions& options,
                                               const std::vector<TestFrame>& frames,
                                               FileCalls calls = posixFileCalls(),
                                               bool* fragmented = nullptr) {
    // Declared before the encoder and so destroyed after it: the output still exists while the
    // encoder is torn down, on the early returns too.
    DescriptorOutput out(fd, calls);
    VideoEncoder encoder(options);
    if (auto failure = encoder.start(out)) return failure;
    for (const TestFrame& f : frames) {
      if (auto failure = encoder.add(f.view())) return failure;
    }
    // The result is held back so that the encoder can still be asked whether it fragmented. When
    // start or add fails, *fragmented is left as the caller set it.
    auto failure = encoder.finish();
    if (fragmented != nullptr) *fragmented = encoder.isFragmented();
    return failure;
  }

  // Encodes the frames into the file name (created read and write, as the muxer reads its
  // MP4 back).
  static std::optional<EncodeFailure> encode(const std::string& name, const VideoOptions& options,
                                             const std::vector<TestFrame>& frames,
                                             FileCalls calls = posixFileCalls()) {
    // O_TRUNC lets a test reuse a name, as the failed-write test does, without old bytes showing
    // behind a shorter file.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // EXPECT and not ASSERT, because a fatal check returns without a value and this function has
    // to return one.
    EXPECT_GE(fd, 0) << name;
    // Kept in a variable so that the descriptor is closed whether the encoding failed or not.
    auto failure = encodeTo(fd, options, frames, calls);
    ::close(fd);
    return failure;
  }

  std::string ffprobe;
  std::string ffmpeg;
};

VideoOptions optionsFor(VideoFormat format, int width, int height, FrameRate rate,
                        int quality = kDefaultVideoQuality) {
  VideoOptions o;
  o.format = format;
  o.width = width;
  o.height = height;
  o.rate = rate;
  o.quality = quality;
  return o;
}

// What a player reads: the codec and profile browsers play, 4:2:0, every frame, the rate
// and the duration they give, sides padded to even; the MP4's index before its frames and
// the WebM's EBML head first.
TEST_F(VideoEncoderTest, StreamsHoldEveryFrameAtTheirRate) {
  struct Case {
    VideoFormat format;
    int width;
    int height;
    PixelLayout layout;
    FrameRate rate;
    const char* codec;
    const char* profile;
    const char* frameRate;
  };
  // Each format gets an even-sided RGBA case and an odd-sided grey one. The odd cases also use
  // rates that are not whole numbers, such as 100/3, which a rounded rate would fail.
  const Case kCases[] = {
      {VideoFormat::mp4, 64, 48, PixelLayout::rgba, {100, 10}, "h264", "High", "10/1"},
      {VideoFormat::mp4, 45, 31, PixelLayout::grey, {100, 3}, "h264", "High", "100/3"},
      {VideoFormat::webm, 64, 48, PixelLayout::rgba, {25, 1}, "vp9", "Profile 0", "25/1"},
      {VideoFormat::webm, 45, 31, PixelLayout::grey, {100, 7}, "vp9", "Profile 0", "100/7"},
  };
  for (const Case& c : kCases) {
    std::ostringstream context;
    context << nameOf(c.format) << " " << c.width << "x" << c.height << " at " << c.rate.numerator
            << "/" << c.rate.denominator;
    const std::string name = std::string("video.") + nameOf(c.format);
    const auto failure = encode(name, optionsFor(c.format, c.width, c.height, c.rate),
                                patternFrames(c.width, c.height, c.layout));
    ASSERT_FALSE(failure) << context.str() << ": " << failure->why();

    std::string error;
    auto probe = probeVideo(ffprobe, dir.file(name), error);
    ASSERT_EQ(error, "") << context.str();
    EXPECT_EQ(probe["codec_name"], c.codec) << context.str();
    EXPECT_EQ(probe["profile"], c.profile) << context.str();
    EXPECT_EQ(probe["pix_fmt"], "yuv420p") << context.str();
    // Rounds up to even: 45 gives 46 / 2 * 2 = 46, while 64 gives 65 / 2 * 2 = 64, since the
    // integer division drops the half.
    EXPECT_EQ(probe["width"], std::to_string((c.width + 1) / 2 * 2)) << context.str();
    EXPECT_EQ(probe["height"], std::to_string((c.height + 1) / 2 * 2)) << context.str();
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(kFrames)) << context.str();
    EXPECT_EQ(probe["r_frame_rate"], c.frameRate) << context.str();
    // At 100/3, 12 frames last 12 * 3 / 100 = 0.36 s and one frame lasts 0.03 s. The tolerance of
    // half a frame, 0.015 s, therefore still catches a duration that is one frame short or long.
    const double seconds = kFrames * static_cast<double>(c.rate.denominator) / c.rate.numerator;
    const double frameTime = static_cast<double>(c.rate.denominator) / c.rate.numerator;
    EXPECT_NEAR(std::atof(probe["format.duration"].c_str()), seconds, frameTime / 2)
        << context.str() << ": " << probe["format.duration"];

    const auto bytes = readFile(name);
    ASSERT_TRUE(bytes) << context.str();
    if (c.format == VideoFormat::mp4) {
      const auto boxes = mp4TopLevelBoxes(*bytes, error);
      EXPECT_EQ(error, "") << context.str();
      ASSERT_GE(boxes.size(), 3u) << context.str();
      EXPECT_EQ(boxes.front(), "ftyp") << context.str();
      std::vector<std::string> indexAndFrames;
      // Only these two kinds are kept, so other boxes may stand anywhere after ftyp. The
      // comparison then demands exactly one of each, with moov first.
      for (const auto& b : boxes) {
        if (b == "moov" || b == "mdat") indexAndFrames.push_back(b);
      }
      EXPECT_EQ(indexAndFrames, (std::vector<std::string>{"moov", "mdat"})) << context.str();
    } else {
      EXPECT_EQ(bytes->substr(0, 4), "\x1a\x45\xdf\xa3") << context.str() << ": EBML head";
    }
  }
}

// The decoded pictures show the frames in their order, close to their colours; the
// padding of an odd side repeats the last column and row.
TEST_F(VideoEncoderTest, PicturesShowTheFramesInOrder) {
  constexpr int kWidth = 45;
  constexpr int kHeight = 31;
  const auto frames = patternFrames(kWidth, kHeight, PixelLayout::rgba);
  for (const VideoFormat format : {VideoFormat::mp4, VideoFormat::webm}) {
    const std::string name = std::string("order.") + nameOf(format);
    // A high quality, so that a picture is much nearer its own frame than its neighbours.
    ASSERT_FALSE(encode(name, optionsFor(format, kWidth, kHeight, {10, 1}, 90), frames))
        << nameOf(format);
    std::string error;
    const auto rgb = decodedPictures(ffmpeg, dir.file(name), "rgb24", error);
    ASSERT_EQ(error, "") << nameOf(format);
    // Bytes of one decoded picture, padding included: 3 * 46 * 32 = 4416. The pictures follow each
    // other without gaps, so picture k starts at k * 4416.
    const std::size_t coded = 3 * (kWidth + 1) * (kHeight + 1);
    ASSERT_EQ(rgb.size(), coded * kFrames) << nameOf(format);
    for (int k = 0; k < kFrames; ++k) {
      // The mean error against each frame: the least must be frame k's own.
      std::vector<double> errors;
      for (const TestFrame& f : frames) {
        double sum = 0;
        for (int r = 0; r < kHeight; ++r) {
          for (int c = 0; c < kWidth; ++c) {
            // The row stride is the padded width, 46 pixels, while the loops cover just the 45x31
            // source, so padding does not count towards the error. Picture 1, row 2, column 3
            // starts at 4416 + 3 * (2 * 46 + 3) = 4701.
            const std::uint8_t* p = &rgb[static_cast<std::size_t>(k) * coded +
                                         3 * (static_cast<std::size_t>(r) * (kWidth + 1) + c)];
            const std::uint32_t want = f.rgbaAt(c, r);
            for (int i = 0; i < 3; ++i) {
              // rgbaAt packs red in the top byte and alpha in the lowest; shifts of 24, 16 and 8
              // pick red, green and blue and leave alpha out. The shift binds tighter than the
              // mask, and the cast to int keeps the difference signed.
              sum += std::abs(int{p[i]} - static_cast<int>(want >> (24 - 8 * i) & 0xffu));
            }
          }
        }
        errors.push_back(sum / (3.0 * kWidth * kHeight));
      }
      // On a tie min_element gives the earliest, so a frame identical to a previous one would make
      // this fail.
      const auto best = std::min_element(errors.begin(), errors.end()) - errors.begin();
      EXPECT_EQ(best, k) << nameOf(format) << ", picture " << k + 1;
      // Being the nearest is not enough, as wrong colours could still keep the order. This bounds
      // the error itself, on a scale of 0 to 255.
      EXPECT_LT(errors[static_cast<std::size_t>(k)], 8.0)
          << nameOf(format) << ", picture " << k + 1;
    }
  }
}

// A frame black but for a white last column and row: the padding column and row must be
// white too (an unset padding decodes dark, one of the background would be black).
TEST_F(VideoEncoderTest, OddSidesArePaddedWithTheirLastColumnAndRow) {
  constexpr int kWidth = 33;
  constexpr int kHeight = 17;
  TestFrame frame = flatFrame(kWidth, kHeight, PixelLayout::grey, 0);
  // Grey frames hold one byte per pixel, so the last column of row r is at r * 33 + 32.
  for (int r = 0; r < kHeight; ++r)
    frame.bytes[static_cast<std::size_t>(r * kWidth + kWidth - 1)] = 255;
  for (int c = 0; c < kWidth; ++c)
    frame.bytes[static_cast<std::size_t>((kHeight - 1) * kWidth + c)] = 255;
  for (const VideoFormat format : {VideoFormat::mp4, VideoFormat::webm}) {
    const std::string name = std::string("odd.") + nameOf(format);
    ASSERT_FALSE(encode(name, optionsFor(format, kWidth, kHeight, {10, 1}, 100),
                        std::vector<TestFrame>(3, frame)))
        << nameOf(format);
    std::string error;
    const auto grey = decodedPictures(ffmpeg, dir.file(name), "gray", error);
    ASSERT_EQ(error, "") << nameOf(format);
    constexpr int kCoded = (kWidth + 1) * (kHeight + 1);
    ASSERT_EQ(grey.size(), 3u * kCoded) << nameOf(format);
    // The bound is inclusive because the coded picture is 34x18: row 17 and column 33 are the
    // padding, and both loops reach their shared corner. Only the first of the three pictures is
    // examined.
    for (int r = 0; r <= kHeight; ++r) {
      EXPECT_GT(grey[static_cast<std::size_t>(r * (kWidth + 1) + kWidth)], 200)
          << nameOf(format) << ": padding column, row " << r;
    }
    for (int c = 0; c <= kWidth; ++c) {
      EXPECT_GT(grey[static_cast<std::size_t>(kHeight * (kWidth + 1) + c)], 200)
          << nameOf(format) << ": padding row, column " << c;
    }
    // Guards against a picture that is white all over, which would pass both loops. The pixel lies
    // well inside, away from the white edges, and the limits of 200 and 50 leave room for lossy
    // coding.
    EXPECT_LT(grey[static_cast<std::size_t>(5 * (kWidth + 1) + 5)], 50)
        << nameOf(format) << ": the black inside";
  }
}

// The pixels are sRGB turned into YUV with the BT.709 matrix: the stream says so (BT.709
// primaries and matrix, the sRGB transfer, video range), and the MP4 has it in its colr box
// too, as the code points of ISO/IEC 23091-2: primaries 1, transfer 13, matrix 1.
TEST_F(VideoEncoderTest, TheColourTagsSayWhatThePixelsAre) {
  for (const VideoFormat format : {VideoFormat::mp4, VideoFormat::webm}) {
    const std::string name = std::string("tags.") + nameOf(format);
    ASSERT_FALSE(
        encode(name, optionsFor(format, 32, 32, {10, 1}), patternFrames(32, 32, PixelLayout::rgba)))
        << nameOf(format);
    std::string error;
    auto probe = probeVideo(ffprobe, dir.file(name), error);
    ASSERT_EQ(error, "") << nameOf(format);
    EXPECT_EQ(probe["color_primaries"], "bt709") << nameOf(format);
    EXPECT_EQ(probe["color_transfer"], "iec61966-2-1") << nameOf(format);
    EXPECT_EQ(probe["color_space"], "bt709") << nameOf(format);
    EXPECT_EQ(probe["color_range"], "tv") << nameOf(format);
  }
  const auto bytes = readFile(dir.file("tags.mp4"));
  ASSERT_TRUE(bytes);
  std::string error;
  const auto colr = mp4Colour(*bytes, error);
  ASSERT_EQ(error, "");
  ASSERT_TRUE(colr.found) << "no colr box of type nclx in the sample entry";
  EXPECT_EQ(colr.primaries, 1);
  EXPECT_EQ(colr.transfer, 13);
  EXPECT_EQ(colr.matrix, 1);
  EXPECT_FALSE(colr.fullRange);
}

// The luma of a flat primary colour is its BT.709 weight (Kr 0.2126, Kg 0.7152, Kb 0.0722)
// of full white; BT.601's (0.299, 0.587, 0.114) would give 76, 150 and 29.
TEST_F(VideoEncoderTest, ColoursAreConvertedWithTheBt709Matrix) {
  struct Case {
    const char* colour;
    std::uint32_t rgba;
    double weight;
  };
  const Case kCases[] = {
      {"red", 0xff0000ffu, 0.2126},
      {"green", 0x00ff00ffu, 0.7152},
      {"blue", 0x0000ffffu, 0.0722},
  };
  constexpr int kSide = 32;
  for (const VideoFormat format : {VideoFormat::mp4, VideoFormat::webm}) {
    for (const Case& c : kCases) {
      const std::string context = std::string(nameOf(format)) + " " + c.colour;
      TestFrame frame = flatFrame(kSide, kSide, PixelLayout::rgba, 0);
      for (std::size_t i = 0; i < frame.bytes.size(); i += 4) {
        for (int b = 0; b < 4; ++b) {
          frame.bytes[i + static_cast<std::size_t>(b)] =
              static_cast<std::uint8_t>(c.rgba >> (24 - 8 * b));
        }
      }
      const std::string name = std::string("flat.") + nameOf(format);
      ASSERT_FALSE(encode(name, optionsFor(format, kSide, kSide, {10, 1}, 100),
                          std::vector<TestFrame>(2, frame)))
          << context;
      std::string error;
      const auto grey = decodedPictures(ffmpeg, dir.file(name), "gray", error);
      ASSERT_EQ(error, "") << context;
      ASSERT_EQ(grey.size(), 2u * kSide * kSide) << context;
      EXPECT_NEAR(grey[kSide * kSide / 2 + kSide / 2], 255 * c.weight, 3.0) << context;
    }
  }
}

// With alpha a WebM carries the frames' alpha as VP9's alpha stream, the track marked so:
// libvpx's decoder gives it back, transparent where the frames were (the band on the left,
// its alpha 0 at the top to 255 at the bottom) and opaque elsewhere.
TEST_F(VideoEncoderTest, AWebmWithAlphaKeepsTheFramesAlpha) {
  constexpr int kSide = 64;
  std::vector<TestFrame> frames;
  for (int k = 0; k < 3; ++k)
    frames.push_back(patternFrame(kSide, kSide, PixelLayout::rgba, k, true));
  VideoOptions options = optionsFor(VideoFormat::webm, kSide, kSide, {10, 1}, 90);
  options.alpha = true;
  ASSERT_FALSE(encode("alpha.webm", options, frames));
  std::string error;
  auto probe = probeVideo(ffprobe, dir.file("alpha.webm"), error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(probe["tags.alpha_mode"], "1");
  const auto rgba = decodedPictures(ffmpeg, dir.file("alpha.webm"), "rgba", error, "libvpx-vp9");
  ASSERT_EQ(error, "");
  ASSERT_EQ(rgba.size(), 3u * 4 * kSide * kSide);
  struct Point {
    int c, r;
    int alpha;
    const char* where;
  };
  const Point kPoints[] = {
      {2, 0, 0, "the band's top"},
      {2, kSide / 2, 255 * (kSide / 2) / (kSide - 1), "the band's middle"},
      {2, kSide - 1, 255, "the band's bottom"},
      {kSide - 3, 2, 255, "the opaque ground"},
  };
  for (int k = 0; k < 3; ++k) {
    for (const Point& p : kPoints) {
      const std::size_t at =
          (static_cast<std::size_t>(k) * kSide * kSide + static_cast<std::size_t>(p.r) * kSide +
           static_cast<std::size_t>(p.c)) *
              4 +
          3;
      EXPECT_NEAR(rgba[at], p.alpha, 12) << "picture " << k + 1 << ", " << p.where;
    }
  }
  // Without alpha the same frames make an opaque video, with no alpha track.
  ASSERT_FALSE(
      encode("opaque.webm", optionsFor(VideoFormat::webm, kSide, kSide, {10, 1}, 90), frames));
  probe = probeVideo(ffprobe, dir.file("opaque.webm"), error);
  EXPECT_EQ(probe.count("tags.alpha_mode"), 0u);
  const auto opaque = decodedPictures(ffmpeg, dir.file("opaque.webm"), "rgba", error, "libvpx-vp9");
  ASSERT_EQ(opaque.size(), rgba.size());
  EXPECT_EQ(opaque[3], 255) << "the band's top without alpha";
}

// To a FIFO the MP4 is fragmented (its index first, then fragments) and the WebM streamed;
// both decode whole.
TEST_F(VideoEncoderTest, StreamsToAFifo) {
  for (const VideoFormat format : {VideoFormat::mp4, VideoFormat::webm}) {
    const std::string fifo = std::string("stream-") + nameOf(format);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO blocks until the other end is opened too, and a full pipe blocks its writer,
    // so the reading has to run beside the encoding.
    std::thread reader([&] {
      const int in = ::open(fifo.c_str(), O_RDONLY);
      if (in < 0) return;
      char buffer[65536];
      for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        // An interrupted read is tried again; a result of 0 means that the writing end has been
        // closed.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(in);
    });
    const int out = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(out, 0);
    bool fragmented = false;
    const auto failure =
        encodeTo(out, optionsFor(format, 64, 48, {100, 10}),
                 patternFrames(64, 48, PixelLayout::rgba), posixFileCalls(), &fragmented);
    ::close(out);
    // The writing end must be closed before this, or the reader would wait for more and the join
    // would never return. Only after the join may received be read here.
    reader.join();
    ASSERT_FALSE(failure) << nameOf(format) << ": " << failure->why();
    EXPECT_EQ(fragmented, format == VideoFormat::mp4) << nameOf(format);

    const std::string copy = std::string("streamed.") + nameOf(format);
    test_support::writeFile(copy, received);
    std::string error;
    auto probe = probeVideo(ffprobe, dir.file(copy), error);
    ASSERT_EQ(error, "") << nameOf(format);
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(kFrames)) << nameOf(format);
    if (format == VideoFormat::mp4) {
      const auto boxes = mp4TopLevelBoxes(received, error);
      EXPECT_EQ(error, "");
      // ftyp, moov, and at least one moof with a box after it for its data.
      ASSERT_GE(boxes.size(), 4u);
      EXPECT_EQ(boxes[0], "ftyp");
      EXPECT_EQ(boxes[1], "moov");
      EXPECT_EQ(boxes[2], "moof") << "the frames come in fragments after the index";
    }
  }
}

// A frame's pixels inside a buffer of the caller's with other bytes around them: after
// each row (a stride longer than the row) and after the last row.
struct EmbeddedFrame {
  std::vector<std::uint8_t> buffer;
  FramePixels view;
};

EmbeddedFrame embed(const TestFrame& f, std::size_t rowPadding, std::uint8_t around) {
  const std::size_t rowBytes =
      static_cast<std::size_t>(f.width) * static_cast<std::size_t>(bytesPerPixel(f.layout));
  const std::size_t stride = rowBytes + rowPadding;
  // As much again as a row after the last one: a reader that runs on past the frame's end
  // finds these bytes, not the heap's.
  EmbeddedFrame e{
      std::vector<std::uint8_t>(stride * static_cast<std::size_t>(f.height + 1), around), {}};
  for (int r = 0; r < f.height; ++r) {
    std::memcpy(e.buffer.data() + stride * static_cast<std::size_t>(r),
                f.bytes.data() + rowBytes * static_cast<std::size_t>(r), rowBytes);
  }
  e.view = FramePixels{e.buffer.data(), f.width, f.height, static_cast<std::ptrdiff_t>(stride),
                       f.layout};
  return e;
}

// Leaves freed memory of many sizes holding `fill`, where the next allocations will find it.
void scribbleOverFreedMemory(std::uint8_t fill) {
  std::vector<std::vector<std::uint8_t>> blocks;
  for (std::size_t size = 48; size <= (std::size_t{1} << 20); size += size / 4 + 16) {
    blocks.emplace_back(size, fill);
  }
}

// The same frames make the same bytes: whatever lies beyond the frame's rows in the
// caller's buffer, and however often they are encoded in one process, between encodes of
// other sizes (whose memory the next encode may be given again, holding their bytes).
// Sides even and odd, grey and RGBA, for both codecs.
TEST_F(VideoEncoderTest, TheSameFramesMakeTheSameBytes) {
  struct Case {
    VideoFormat format;
    int width;
    int height;
    PixelLayout layout;
  };
  const Case kCases[] = {
      {VideoFormat::mp4, 96, 96, PixelLayout::grey},
      {VideoFormat::mp4, 45, 31, PixelLayout::rgba},
      {VideoFormat::mp4, 64, 48, PixelLayout::rgba},
      {VideoFormat::mp4, 33, 17, PixelLayout::grey},
      {VideoFormat::webm, 96, 96, PixelLayout::grey},
      {VideoFormat::webm, 45, 31, PixelLayout::rgba},
      {VideoFormat::webm, 64, 48, PixelLayout::rgba},
      {VideoFormat::webm, 33, 17, PixelLayout::grey},
  };
  // What lies around the frame's rows: nothing, or bytes after each row and the last.
  struct Around {
    std::size_t rowPadding;
    std::uint8_t fill;
  };
  const Around kArounds[] = {{0, 0x00}, {0, 0xff}, {16, 0x00}, {16, 0xff}, {3, 0x80}};
  const auto encodeEmbedded = [](const std::string& name, const VideoOptions& options,
                                 const std::vector<TestFrame>& frames, const Around& around) {
    std::vector<EmbeddedFrame> embedded;
    for (const TestFrame& f : frames) embedded.push_back(embed(f, around.rowPadding, around.fill));
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << name;
    DescriptorOutput out(fd);
    VideoEncoder encoder(options);
    auto failure = encoder.start(out);
    for (const EmbeddedFrame& e : embedded) {
      if (!failure) failure = encoder.add(e.view);
    }
    if (!failure) failure = encoder.finish();
    ::close(fd);
    EXPECT_FALSE(failure) << name << ": " << failure->why();
    return readFile(name).value_or("");
  };
  for (const Case& c : kCases) {
    std::ostringstream context;
    context << nameOf(c.format) << " " << c.width << "x" << c.height
            << (c.layout == PixelLayout::grey ? " grey" : " rgba");
    const VideoOptions options = optionsFor(c.format, c.width, c.height, {25, 1});
    const auto frames = patternFrames(c.width, c.height, c.layout);
    const std::string name = std::string("same.") + nameOf(c.format);
    const std::string first = encodeEmbedded(name, options, frames, kArounds[0]);
    ASSERT_FALSE(first.empty()) << context.str();
    for (const Around& around : kArounds) {
      // Another video in between, of other sides and the other layout.
      const Case& other = kCases[(&c - kCases + 1) % std::size(kCases)];
      const PixelLayout otherLayout =
          c.layout == PixelLayout::grey ? PixelLayout::rgba : PixelLayout::grey;
      scribbleOverFreedMemory(around.fill);
      encodeEmbedded("other.video",
                     optionsFor(other.format, other.width + 2, other.height + 1, {25, 1}),
                     patternFrames(other.width + 2, other.height + 1, otherLayout), {7, 0x5a});
      scribbleOverFreedMemory(static_cast<std::uint8_t>(~around.fill));
      EXPECT_TRUE(encodeEmbedded(name, options, frames, around) == first)
          << context.str() << ", rows padded by " << around.rowPadding << " bytes of "
          << int{around.fill};
    }
  }
}

// A higher quality gives a larger file, for both codecs.
TEST_F(VideoEncoderTest, QualitySetsTheSize) {
  const auto frames = patternFrames(96, 64, PixelLayout::rgba);
  for (const VideoFormat format : {VideoFormat::mp4, VideoFormat::webm}) {
    std::vector<std::size_t> sizes;
    // The checks below need the default quality to lie strictly between 10 and 95.
    for (const int quality : {10, kDefaultVideoQuality, 95}) {
      const std::string name = std::string("q") + std::to_string(quality) + "." + nameOf(format);
      ASSERT_FALSE(encode(name, optionsFor(format, 96, 64, {10, 1}, quality), frames))
          << nameOf(format) << " quality " << quality;
      sizes.push_back(readFile(name)->size());
    }
    EXPECT_LT(sizes[0], sizes[1]) << nameOf(format);
    EXPECT_LT(sizes[1], sizes[2]) << nameOf(format);
  }
}

// A write that fails, at the head, in the middle or at the end of the file, comes back as
// the output's failure from the call that made it; nothing leaks (the sanitizer build
// checks), and the encoder is simply dropped.
TEST_F(VideoEncoderTest, FailedWritesAreReported) {
  const auto frames = patternFrames(320, 240, PixelLayout::rgba);
  for (const VideoFormat format : {VideoFormat::mp4, VideoFormat::webm}) {
    const VideoOptions options = optionsFor(format, 320, 240, {100, 10}, 95);
    const std::string name = std::string("counted.") + nameOf(format);
    gFileFaults = test_support::FileFaults{};
    // A run without faults that only counts the writes, so the runs below can place a fault at a
    // known one.
    ASSERT_FALSE(encode(name, options, frames, test_support::faultyFileCalls())) << nameOf(format);
    const int writes = gFileFaults.writes;
    ASSERT_GE(writes, 3) << nameOf(format) << ": a file of several writes";
    // Ten writes would give faults at 1, 5 and 10. The last one is reached only if encoding the
    // same frames again makes as many writes as the counting run did.
    for (const int at : {1, writes / 2, writes}) {
      // Clears the count and the fault left by the previous run, so that write number at is
      // counted from the start of this file.
      gFileFaults = test_support::FileFaults{};
      gFileFaults.failAt(test_support::FileCall::write, at, ENOSPC);
      const auto failure = encode(std::string("full.") + nameOf(format), options, frames,
                                  test_support::faultyFileCalls());
      ASSERT_TRUE(failure) << nameOf(format) << ", write " << at << " of " << writes;
      EXPECT_STREQ(failure->action, "write") << nameOf(format) << ", write " << at;
      EXPECT_EQ(failure->error, ENOSPC) << nameOf(format) << ", write " << at;
    }
  }
}

// An encoder dropped before finish writes nothing more: no end of the file is made up.
TEST_F(VideoEncoderTest, DroppedEncoderWritesNothingMore) {
  const auto frames = patternFrames(64, 48, PixelLayout::rgba);
  for (const VideoFormat format : {VideoFormat::mp4, VideoFormat::webm}) {
    const std::string name = std::string("dropped.") + nameOf(format);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    DescriptorOutput out(fd);
    std::int64_t written = 0;
    {
      // The inner scope destroys the encoder while the descriptor is still open, so anything its
      // destructor wrote would reach the file and show in the size compared below.
      VideoEncoder encoder(optionsFor(format, 64, 48, {100, 10}));
      ASSERT_FALSE(encoder.start(out)) << nameOf(format);
      for (const TestFrame& f : frames) ASSERT_FALSE(encoder.add(f.view())) << nameOf(format);
      written = out.size();
    }
    ::close(fd);
    EXPECT_EQ(readFile(name)->size(), static_cast<std::size_t>(written)) << nameOf(format);
  }
}

// A regular file as a shell opens it: for reading and writing, for writing only (>) or to
// append (>>, after what the file held). Each gets a whole video that decodes to every
// frame: the MP4's index in front when the file can be read back, after the frames when it
// can only be sought in, and the fragmented form when every write goes to the end, where a
// seek would not take it; the WebM with its duration wherever it can go back to write it.
TEST_F(VideoEncoderTest, EveryOpeningOfAFileGetsAWholeVideo) {
  struct Case {
    const char* opening;
    int flags;
    std::vector<std::string> mp4Boxes;  // the MP4's first top-level boxes but "free", in order
    bool fragmented;
  };
  const std::vector<std::string> indexFirst = {"ftyp", "moov", "mdat"};
  const std::vector<std::string> indexLast = {"ftyp", "mdat", "moov"};
  const std::vector<std::string> fragments = {"ftyp", "moov", "moof", "mdat"};
  const Case kCases[] = {
      {"read and write", O_RDWR, indexFirst, false},
      {"write only", O_WRONLY, indexLast, false},
      {"append", O_WRONLY | O_APPEND, fragments, true},
      {"read and append", O_RDWR | O_APPEND, fragments, true},
  };
  const std::string earlier = "earlier bytes\n";
  const auto frames = patternFrames(64, 48, PixelLayout::grey);
  for (const VideoFormat format : {VideoFormat::mp4, VideoFormat::webm}) {
    for (const Case& c : kCases) {
      const std::string context = std::string(nameOf(format)) + ", " + c.opening;
      const std::string name = std::string("opened.") + nameOf(format);
      test_support::writeFile(name, earlier);
      const int fd = ::open(name.c_str(), c.flags);
      ASSERT_GE(fd, 0) << context;
      if ((c.flags & O_APPEND) == 0) {
        ASSERT_EQ(::lseek(fd, 0, SEEK_END), 14) << context;
      }
      bool fragmented = false;
      const auto failure = encodeTo(fd, optionsFor(format, 64, 48, {100, 10}), frames,
                                    posixFileCalls(), &fragmented);
      ::close(fd);
      ASSERT_FALSE(failure) << context << ": " << failure->why();
      const auto bytes = readFile(name);
      ASSERT_TRUE(bytes) << context;
      ASSERT_EQ(bytes->substr(0, earlier.size()), earlier) << context << ": the earlier bytes";
      const std::string video = bytes->substr(earlier.size());
      const std::string copy = std::string("video-alone.") + nameOf(format);
      test_support::writeFile(copy, video);
      std::string error;
      auto probe = probeVideo(ffprobe, dir.file(copy), error);
      ASSERT_EQ(error, "") << context;
      EXPECT_EQ(probe["nb_read_frames"], std::to_string(kFrames)) << context;
      if (format == VideoFormat::mp4) {
        EXPECT_EQ(fragmented, c.fragmented) << context;
        std::vector<std::string> boxes;
        for (const std::string& box : mp4TopLevelBoxes(video, error)) {
          if (box != "free") boxes.push_back(box);
        }
        EXPECT_EQ(error, "") << context;
        if (boxes.size() > c.mp4Boxes.size()) boxes.resize(c.mp4Boxes.size());
        EXPECT_EQ(boxes, c.mp4Boxes) << context;
      } else {
        EXPECT_EQ(probe["format.duration"] == "N/A", c.fragmented)
            << context << ": duration " << probe["format.duration"];
      }
    }
  }
}

}  // namespace
}  // namespace tarvolk
