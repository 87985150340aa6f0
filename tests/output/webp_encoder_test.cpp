#include "output/webp_encoder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "support/fault_folder.hpp"
#include "support/file_faults.hpp"
#include "support/media_files.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::flatFrame;
using test_support::patternFrame;
using test_support::shownWebpFrames;
using test_support::TestFrame;
using test_support::toolPath;
using test_support::WebpInfo;
using test_support::webpInfo;

// The largest duration one WebP frame holds, in milliseconds (24 bits).
constexpr int kMaxFrameMilliseconds = (1 << 24) - 1;

class WebpAnimationTest : public test_support::FaultFolderTest {
 protected:
  void SetUp() override {
    webpmux = toolPath(TARVOLK_WEBPMUX);
    dwebp = toolPath(TARVOLK_DWEBP);
    if (webpmux.empty() || dwebp.empty()) GTEST_SKIP() << "webpmux or dwebp is missing";
  }

  // Encodes the frames with their delays into name; the failure of add or finish, if any.
  std::optional<EncodeFailure> encode(const std::string& name, const std::vector<TestFrame>& frames,
                                      const std::vector<int>& delays, WebpOptions options = {}) {
    WebpAnimation animation(frames.front().width, frames.front().height, options);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (auto failure = animation.add(frames[i].view(), delays[i])) return failure;
    }
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << name;
    DescriptorOutput out(fd);
    auto failure = animation.finish(out);
    ::close(fd);
    stored = animation.imagesStored();
    return failure;
  }

  // The decoded frames must show the given frames exactly: every alpha, and the colour of
  // every pixel that is not fully transparent (a lossless WebP may change what cannot be
  // seen).
  void expectShows(const std::string& name, const std::vector<const TestFrame*>& shown) {
    std::string error;
    const auto rgba = shownWebpFrames(webpmux, dwebp, dir.file(name), error);
    ASSERT_EQ(error, "");
    const TestFrame& first = *shown.front();
    const std::size_t frameBytes =
        4 * static_cast<std::size_t>(first.width) * static_cast<std::size_t>(first.height);
    ASSERT_EQ(rgba.size(), frameBytes * shown.size()) << "decoded frames of another number";
    for (std::size_t k = 0; k < shown.size(); ++k) {
      int wrong = 0;
      std::ostringstream first_wrong;
      for (int r = 0; r < first.height; ++r) {
        for (int c = 0; c < first.width; ++c) {
          const std::uint8_t* p =
              &rgba[k * frameBytes + 4 * (static_cast<std::size_t>(r) * first.width + c)];
          const std::uint32_t got = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                    std::uint32_t{p[2]} << 8 | p[3];
          const std::uint32_t want = shown[k]->rgbaAt(c, r);
          const bool same = (want & 0xffu) == 0 ? (got & 0xffu) == 0 : got == want;
          if (!same && wrong++ == 0) {
            first_wrong << " first at (" << c << ", " << r << "): " << std::hex << got << " for "
                        << want;
          }
        }
      }
      EXPECT_EQ(wrong, 0) << name << ", frame " << k + 1 << ":" << first_wrong.str();
    }
  }

  std::string webpmux;
  std::string dwebp;
  std::int64_t stored = 0;
};

// Lossless frames of either layout, opaque or not, at even and odd sides: one WebP frame per
// frame with its delay, looping forever, and every decoded pixel as given, alpha included.
TEST_F(WebpAnimationTest, LosslessFramesDecodeToTheirPixels) {
  struct Case {
    const char* what;
    int width;
    int height;
    PixelLayout layout;
    bool translucent;
  };
  const Case kCases[] = {
      {"opaque RGBA", 64, 48, PixelLayout::rgba, false},
      {"translucent RGBA", 64, 48, PixelLayout::rgba, true},
      {"grey, odd sides", 45, 31, PixelLayout::grey, false},
  };
  const std::vector<int> delays = {10, 3, 65535, 1, 25};
  for (const Case& c : kCases) {
    std::vector<TestFrame> frames;
    for (int k = 0; k < static_cast<int>(delays.size()); ++k) {
      frames.push_back(patternFrame(c.width, c.height, c.layout, 5 * k, c.translucent));
    }
    const std::string name = std::string("lossless-") + std::to_string(c.width) + ".webp";
    const auto failure = encode(name, frames, delays);
    ASSERT_FALSE(failure) << c.what << ": " << failure->why();
    const WebpInfo info = webpInfo(webpmux, dir.file(name));
    ASSERT_EQ(info.error, "") << c.what;
    EXPECT_TRUE(info.animation) << c.what;
    EXPECT_EQ(info.width, c.width) << c.what;
    EXPECT_EQ(info.height, c.height) << c.what;
    EXPECT_EQ(info.loopCount, 0) << c.what << ": loops forever";
    ASSERT_EQ(info.frames.size(), delays.size()) << c.what;
    // Translucent frames keep their alpha. Opaque ones are stored whole and opaque at the
    // start; a later rectangle may hold transparent pixels to blend, and the decoded
    // pictures below are then checked to be opaque all the same.
    if (c.translucent) {
      EXPECT_TRUE(info.transparency) << c.what;
    } else {
      EXPECT_FALSE(info.frames[0].alpha) << c.what;
    }
    for (std::size_t k = 0; k < delays.size(); ++k) {
      EXPECT_EQ(info.frames[k].duration, 10 * delays[k]) << c.what << ", frame " << k + 1;
      EXPECT_EQ(info.frames[k].compression, "lossless") << c.what << ", frame " << k + 1;
    }
    std::vector<const TestFrame*> shown;
    for (const TestFrame& f : frames) shown.push_back(&f);
    expectShows(name, shown);
  }
}

// Equal neighbours are one image shown for the sum of their delays; a frame equal to an
// earlier one that is not its neighbour is stored again.
TEST_F(WebpAnimationTest, EqualNeighboursShareOneImage) {
  const TestFrame a = patternFrame(40, 30, PixelLayout::rgba, 0, false);
  const TestFrame b = patternFrame(40, 30, PixelLayout::rgba, 7, false);
  const std::vector<TestFrame> frames = {a, a, b, b, b, a};
  const std::vector<int> delays = {10, 20, 30, 40, 50, 60};
  const auto failure = encode("merged.webp", frames, delays);
  ASSERT_FALSE(failure) << failure->why();
  EXPECT_EQ(stored, 3);
  const WebpInfo info = webpInfo(webpmux, dir.file("merged.webp"));
  ASSERT_EQ(info.error, "");
  ASSERT_EQ(info.frames.size(), 3u);
  EXPECT_EQ(info.frames[0].duration, 300);
  EXPECT_EQ(info.frames[1].duration, 1200);
  EXPECT_EQ(info.frames[2].duration, 600);
  expectShows("merged.webp", {&a, &b, &a});
}

// A still run longer than one WebP frame can last: the time is split over frames that show
// the same picture, and the whole still lasts as long as its frames together.
TEST_F(WebpAnimationTest, StillLongerThanAFrameHoldsKeepsItsWholeTime) {
  const TestFrame still = flatFrame(32, 32, PixelLayout::grey, 200);
  const int kFrames = 300;  // 300 x 655.35 s, more than eleven times a frame's limit
  const std::vector<TestFrame> frames(kFrames, still);
  const std::vector<int> delays(kFrames, 65535);
  const auto failure = encode("still.webp", frames, delays);
  ASSERT_FALSE(failure) << failure->why();
  const WebpInfo info = webpInfo(webpmux, dir.file("still.webp"));
  ASSERT_EQ(info.error, "");
  ASSERT_FALSE(info.frames.empty());
  std::int64_t total = 0;
  for (const auto& f : info.frames) {
    EXPECT_LE(f.duration, kMaxFrameMilliseconds);
    total += f.duration;
  }
  EXPECT_EQ(total, std::int64_t{kFrames} * 655350);
  std::string error;
  const auto rgba = shownWebpFrames(webpmux, dwebp, dir.file("still.webp"), error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(rgba.size(), info.frames.size() * 32 * 32 * 4);
  ASSERT_FALSE(rgba.empty());
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    ASSERT_EQ(rgba[i], 200) << "byte " << i << ": every frame shows the still";
    ASSERT_EQ(rgba[i + 3], 255) << "byte " << i;
  }
}

// A quality makes a lossy file: smaller with a lower quality, and close to the frames.
TEST_F(WebpAnimationTest, QualityMakesLossyFrames) {
  std::vector<TestFrame> frames;
  for (int k = 0; k < 4; ++k)
    frames.push_back(patternFrame(96, 96, PixelLayout::rgba, 9 * k, false));
  const std::vector<int> delays(frames.size(), 10);
  ASSERT_FALSE(encode("q90.webp", frames, delays, WebpOptions{90}));
  ASSERT_FALSE(encode("q5.webp", frames, delays, WebpOptions{5}));
  const WebpInfo info = webpInfo(webpmux, dir.file("q90.webp"));
  ASSERT_EQ(info.error, "");
  ASSERT_EQ(info.frames.size(), frames.size());
  for (const auto& f : info.frames) EXPECT_EQ(f.compression, "lossy");
  EXPECT_LT(test_support::readFile("q5.webp")->size(), test_support::readFile("q90.webp")->size());

  std::string error;
  const auto rgba = shownWebpFrames(webpmux, dwebp, dir.file("q90.webp"), error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(rgba.size(), frames.size() * 96 * 96 * 4);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    double difference = 0;
    for (std::size_t i = 0; i < 96 * 96 * 4; ++i) {
      difference += std::abs(int{rgba[k * 96 * 96 * 4 + i]} - int{frames[k].bytes[i]});
    }
    EXPECT_LT(difference / (96 * 96 * 4), 6.0) << "frame " << k + 1 << ": mean error per byte";
  }
}

// Quality 100 is the lossless default: every frame VP8L and every pixel as given, while
// each quality below it stores every frame lossy.
TEST_F(WebpAnimationTest, QualityHundredIsLosslessAndBelowItLossy) {
  struct Case {
    int quality;
    const char* compression;
  };
  const Case kCases[] = {{100, "lossless"}, {99, "lossy"}, {0, "lossy"}};
  std::vector<TestFrame> frames;
  for (int k = 0; k < 3; ++k) {
    frames.push_back(patternFrame(64, 40, PixelLayout::rgba, 4 * k, true));
  }
  const std::vector<int> delays = {10, 20, 30};
  for (const Case& c : kCases) {
    const std::string name = "q" + std::to_string(c.quality) + ".webp";
    const auto failure = encode(name, frames, delays, WebpOptions{c.quality});
    ASSERT_FALSE(failure) << "quality " << c.quality << ": " << failure->why();
    const WebpInfo info = webpInfo(webpmux, dir.file(name));
    ASSERT_EQ(info.error, "") << "quality " << c.quality;
    ASSERT_EQ(info.frames.size(), frames.size()) << "quality " << c.quality;
    for (std::size_t k = 0; k < frames.size(); ++k) {
      EXPECT_EQ(info.frames[k].compression, c.compression)
          << "quality " << c.quality << ", frame " << k + 1;
      EXPECT_EQ(info.frames[k].duration, 10 * delays[k])
          << "quality " << c.quality << ", frame " << k + 1;
    }
  }
  expectShows("q100.webp", {&frames[0], &frames[1], &frames[2]});
}

// An animation longer than a WebP timeline (2^31 - 1 ms, about 24.8 days) is refused when
// the frame that passes it comes, with the reason.
TEST_F(WebpAnimationTest, RefusesATimelinePastItsEnd) {
  const TestFrame still = flatFrame(16, 16, PixelLayout::grey, 0);
  WebpAnimation animation(16, 16);
  const int fitting = static_cast<int>(kMaxWebpMilliseconds / 655350);
  for (int k = 0; k < fitting; ++k) ASSERT_FALSE(animation.add(still.view(), 65535)) << k;
  const auto failure = animation.add(still.view(), 65535);
  ASSERT_TRUE(failure);
  EXPECT_STREQ(failure->action, "encode");
  EXPECT_NE(failure->why().find("longer than a WebP timeline holds"), std::string::npos)
      << failure->why();
}

// A write the output refuses comes back from finish as the output's failure.
TEST_F(WebpAnimationTest, FailedWriteIsReported) {
  const TestFrame frame = patternFrame(64, 64, PixelLayout::rgba, 0, false);
  WebpAnimation animation(64, 64);
  ASSERT_FALSE(animation.add(frame.view(), 10));
  test_support::gFileFaults.failAt(test_support::FileCall::write, 1, ENOSPC);
  const int fd = ::open("full.webp", O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  DescriptorOutput out(fd, test_support::faultyFileCalls());
  const auto failure = animation.finish(out);
  ::close(fd);
  ASSERT_TRUE(failure);
  EXPECT_STREQ(failure->action, "write");
  EXPECT_EQ(failure->error, ENOSPC);
  EXPECT_EQ(failure->why(), std::strerror(ENOSPC));
}

}  // namespace
}  // namespace tarvolk
