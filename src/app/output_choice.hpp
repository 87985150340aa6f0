// What a run writes: plot-data files, a looping GIF, PNG pictures, an animated SVG, an
// animated WebP or a video (MP4, WebM), the name of an animation's file, the pictures'
// settings, the frame rate and the encoders' quality; and the sink that writes them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "output/frame_sink.hpp"
#include "output/frame_store.hpp"
#include "output/image_settings.hpp"
#include "output/video_encoder.hpp"

namespace tarvolk {

enum class OutputFormat { dat, gif, png, svg, webp, mp4, webm };

// The frame rates --fps takes, frames per second: from one frame in 100 s to one frame in
// a hundredth of a second, the shortest delay.
inline constexpr double kMinFramesPerSecond = 0.01;
inline constexpr double kMaxFramesPerSecondOption = 100.0;
// The qualities --quality takes.
inline constexpr int kMinQuality = 0;
inline constexpr int kMaxQuality = 100;

struct OutputChoice {
  OutputFormat format = OutputFormat::dat;
  std::string name;       // the animation's file; empty: tarvolk.gif, tarvolk.svg, ...
  ImageSettings image{};  // the pictures' size, line width and delay (all but dat)
  // --fps: frames per second instead of image.delay (the animations); none: the delay.
  std::optional<double> fps;
  // --quality (webp, mp4, webm); none: lossless WebP, the video format's default.
  std::optional<int> quality;
};

// "dat", "gif", "png", "svg", "webp", "mp4", "webm", and back; nothing for any other name.
const char* formatName(OutputFormat format);
std::optional<OutputFormat> formatNamed(std::string_view name);

// gif, svg, webp, mp4 and webm: the whole run is one file, named by -o, its frames shown
// for a delay or at a frame rate.
bool isAnimation(OutputFormat format);
// Every format but dat: the frames are drawn as pictures of the image settings.
bool isPicture(OutputFormat format);
// webp, mp4 and webm: the pictures go through an encoder that takes a quality.
bool isEncoded(OutputFormat format);

// The file an animation is written to: the choice's name, or the format's default.
std::string animationName(const OutputChoice& choice);

// The time a frame is shown, in hundredths of a second: the delay, or with --fps the one
// nearest 100 / fps.
int frameDelay(const OutputChoice& choice);

// A video's frame rate: --fps as a fraction of thousandths (29.97 is 2997/100), or
// 100 / delay.
FrameRate frameRate(const OutputChoice& choice);

// The sink for the choice: the plot-data files through store, or the pictures over a
// picture square of side pictureSize. Preconditions: the image settings are valid,
// pictureSize > 0 for the pictures.
std::unique_ptr<FrameSink> makeSink(const OutputChoice& choice, double pictureSize,
                                    FrameStore& store);

}  // namespace tarvolk
