/*
 * Turns the chosen output format and its settings into the sink that a run writes its frames to.
 * The predicates sort the formats into groups, and makeSink uses them with the name and timing
 * helpers to build one sink. Timing takes two forms: a whole-number delay per frame for GIF, SVG
 * and WebP, and an exact fraction for MP4 and WebM.
 */
#include "app/output_choice.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>

#include "output/encoded_file_sink.hpp"
#include "output/gif_writer.hpp"
#include "output/png_writer.hpp"
#include "output/svg_writer.hpp"

namespace tarvolk {

namespace {

// formatNamed searches this list, so a format left out of it cannot be chosen by name.
constexpr OutputFormat kFormats[] = {OutputFormat::dat,  OutputFormat::gif, OutputFormat::png,
                                     OutputFormat::svg,  OutputFormat::webp, OutputFormat::mp4,
                                     OutputFormat::webm};

}  // namespace

const char* formatName(OutputFormat format) {
  switch (format) {
    case OutputFormat::dat:
      return "dat";
    case OutputFormat::gif:
      return "gif";
    case OutputFormat::png:
      return "png";
    case OutputFormat::svg:
      return "svg";
    case OutputFormat::webp:
      return "webp";
    case OutputFormat::mp4:
      return "mp4";
    case OutputFormat::webm:
      return "webm";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

// Compares with formatName's own spellings, so the two directions cannot disagree; the match is
// exact and case-sensitive, and an unknown name gives nullopt.
std::optional<OutputFormat> formatNamed(std::string_view name) {
  for (const OutputFormat format : kFormats) {
    if (name == formatName(format)) return format;
  }
  return std::nullopt;
}

bool isAnimation(OutputFormat format) {
  return format != OutputFormat::dat && format != OutputFormat::png;
}

bool isPicture(OutputFormat format) {
  return format != OutputFormat::dat;
}

bool isEncoded(OutputFormat format) {
  return format == OutputFormat::webp || format == OutputFormat::mp4 ||
         format == OutputFormat::webm;
}

std::string animationName(const OutputChoice& choice) {
  assert(isAnimation(choice.format) && "only an animation is one named file");
  if (!choice.name.empty()) return choice.name;
  switch (choice.format) {
    case OutputFormat::svg:
      return kDefaultSvgName;
    case OutputFormat::webp:
      return kDefaultWebpName;
    case OutputFormat::mp4:
      return kDefaultMp4Name;
    case OutputFormat::webm:
      return kDefaultWebmName;
    // GIF lands here; the assertion above rules out dat and png in debug builds.
    default:
      return kDefaultGifName;
  }
}

int frameDelay(const OutputChoice& choice) {
  if (!choice.fps) return choice.image.delay;
  assert(*choice.fps >= kMinFramesPerSecond && *choice.fps <= kMaxFramesPerSecondOption &&
         "a frame rate out of range");
  // Hundredths of a second, rounded to a whole number: 30 frames per second gives 3.33, so 3. The
  // lower bound keeps a high rate from rounding to 0.
  return static_cast<int>(std::clamp(std::lround(100.0 / *choice.fps), 1L, long{kMaxFrameDelay}));
}

FrameRate frameRate(const OutputChoice& choice) {
  // A delay in hundredths is the rate 100/delay: a delay of 4 gives 100/4, or 25 frames per
  // second.
  if (!choice.fps) return FrameRate{100, choice.image.delay};
  const auto thousandths = static_cast<int>(std::lround(*choice.fps * 1000.0));
  // Reduces the fraction to lowest terms: 29.97 becomes 29970/1000, the divisor is 10, and the
  // result is 2997/100.
  const int common = std::gcd(thousandths, 1000);
  return FrameRate{thousandths / common, 1000 / common};
}

std::unique_ptr<FrameSink> makeSink(const OutputChoice& choice, double pictureSize,
                                    FrameStore& store) {
  ImageSettings timed = choice.image;
  if (isAnimation(choice.format)) timed.delay = frameDelay(choice);
  switch (choice.format) {
    case OutputFormat::dat:
      break;
    case OutputFormat::gif:
      return std::make_unique<GifSink>(animationName(choice), timed, pictureSize);
    case OutputFormat::png:
      return std::make_unique<PngSink>(choice.image, pictureSize);
    case OutputFormat::svg:
      return std::make_unique<SvgSink>(animationName(choice), timed, pictureSize);
    case OutputFormat::webp:
      return std::make_unique<WebpSink>(animationName(choice), timed, pictureSize,
                                        choice.quality.value_or(kLosslessWebp));
    case OutputFormat::mp4:
    case OutputFormat::webm:
      return std::make_unique<VideoSink>(
          animationName(choice), choice.image, pictureSize,
          choice.format == OutputFormat::mp4 ? VideoFormat::mp4 : VideoFormat::webm,
          frameRate(choice), choice.quality.value_or(kDefaultVideoQuality));
  }
  // Only dat writes through store; the other sinks are built without it.
  return std::make_unique<PlotFileSink>(store);
}

}  // namespace tarvolk
