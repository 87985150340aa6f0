// What a run writes: a format of the table (formats.hpp), the name of an animation's file
// or the pattern of the frames' names, the pictures' settings, the frame rate and the
// encoders' quality; and the sink that writes them.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/animation.hpp"
#include "core/model.hpp"
#include "output/formats.hpp"
#include "output/frame_names.hpp"
#include "output/frame_sink.hpp"
#include "output/frame_store.hpp"
#include "output/image_settings.hpp"
#include "output/output_target.hpp"
#include "output/video_encoder.hpp"

namespace tarvolk {

// The frame rates --fps takes, frames per second: from one frame in 100 s to one frame in
// a hundredth of a second, the shortest delay.
inline constexpr double kMinFramesPerSecond = 0.01;
inline constexpr double kMaxFramesPerSecondOption = 100.0;
// The qualities --quality takes.
inline constexpr int kMinQuality = 0;
inline constexpr int kMaxQuality = 100;

struct OutputChoice {
  OutputFormat format = kDefaultFormat;
  // -o: an animation's file (empty: the row's default name), or the pattern of a per-frame
  // format's names, read into frameNames by settleOutputFormat.
  std::string name;
  std::optional<FrameNamePattern> frameNames;  // none: the row's default names
  ImageSettings image{};  // the pictures' size, line width and delay (picture formats)
  // --fps: frames per second instead of image.delay (animation formats); none: the delay.
  std::optional<double> fps;
  // --quality (encoded formats); none: the format's default.
  std::optional<int> quality;
};

// Settles what -o says about the format, once the options are read: without --format
// (formatGiven false) the name's extension chooses it, and the name of a per-frame format
// becomes the choice's frame names. Returns the usage error:
// - no --format and a name whose extension names no format ("-" included);
// - a name whose extension is that of another format than --format's;
// - a per-frame format's name that is not a valid pattern (see parseFrameNamePattern).
// A name for a format that takes none (plot files) is left to the options' own check. The
// error says why only; the caller puts the option and its value before it.
std::optional<std::string> settleOutputFormat(OutputChoice& choice, bool formatGiven);

// The file an animation is written to: the choice's name, or the format's default.
std::string animationName(const OutputChoice& choice);

// The names of the files of a format of a file per frame: -o's pattern, or the format's
// default names.
FrameNamePattern frameNamePattern(const OutputChoice& choice);

// The time a frame is shown, in hundredths of a second: the delay, or with --fps the one
// nearest 100 / fps.
int frameDelay(const OutputChoice& choice);

// A video's frame rate: --fps as a fraction of thousandths (29.97 is 2997/100), or
// 100 / delay.
FrameRate frameRate(const OutputChoice& choice);

// The sink for the choice: the plot-data files through store, or the pictures over a
// picture square of side pictureSize, written through calls (a run in memory passes
// MemoryFiles::calls()). Preconditions: the image settings are valid, pictureSize > 0 for
// the pictures.
std::unique_ptr<FrameSink> makeSink(const OutputChoice& choice, double pictureSize,
                                    FrameStore& store, FileCalls calls = posixFileCalls());
// The same, an animation written where target leads (see resolveOutputTarget); without a
// target, as above, to the file of its name.
std::unique_ptr<FrameSink> makeSink(const OutputChoice& choice, double pictureSize,
                                    FrameStore& store, const std::optional<OutputTarget>& target,
                                    FileCalls calls = posixFileCalls());
// The same for a run of these parameters and animation, which a solid's file needs
// for each frame's view; the overloads above take the built-in parameters at pictureSize
// and no animation.
std::unique_ptr<FrameSink> makeSink(const OutputChoice& choice, const ModelParameters& parameters,
                                    const Animation& animation, FrameStore& store,
                                    const std::optional<OutputTarget>& target,
                                    FileCalls calls = posixFileCalls());

}  // namespace tarvolk
