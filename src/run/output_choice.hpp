// What a run writes: plot-data files, a looping GIF, PNG pictures, an animated SVG, an
// animated WebP or a video (MP4, WebM), the name of an animation's file, the pictures'
// settings, the frame rate and the encoders' quality; and the sink that writes them.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "output/frame_names.hpp"
#include "output/frame_sink.hpp"
#include "output/frame_store.hpp"
#include "output/image_settings.hpp"
#include "output/output_target.hpp"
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

// The names of the PNG pictures without -o: TEST01.PNG ... TEST99.PNG, TEST100.PNG, ...
inline const FrameNamePattern kDefaultPictureNames{"TEST", ".PNG", 2};

struct OutputChoice {
  OutputFormat format = OutputFormat::dat;
  // -o: the animation's file (gif, svg, webp, mp4, webm; empty: tarvolk.gif, tarvolk.svg,
  // ...), or the pattern of the pictures' names (png), read into frameNames by
  // settleOutputFormat.
  std::string name;
  FrameNamePattern frameNames = kDefaultPictureNames;
  ImageSettings image{};  // the pictures' size, line width and delay (all but dat)
  // --fps: frames per second instead of image.delay (the animations); none: the delay.
  std::optional<double> fps;
  // --quality (webp, mp4, webm); none: lossless WebP, the video format's default.
  std::optional<int> quality;
};

// How a format stores the frames of a run.
enum class FormatKind {
  plotFiles,  // one plot-data file per frame, TEST01.DAT, ...
  perFrame,   // one picture per frame, named by a pattern (-o 'walk-%03d.png')
  animation,  // the whole run as one file, named by -o
};

// Every format in one table: the name --format takes, the extension of its files (lower
// case, with the dot) by which -o tells the format, how it stores the frames, and whether
// its files are text.
struct FormatRow {
  OutputFormat format;
  const char* name;
  const char* extension;
  FormatKind kind;
  bool text;
};
inline constexpr FormatRow kFormatRows[] = {
    {OutputFormat::dat, "dat", ".dat", FormatKind::plotFiles, true},
    {OutputFormat::gif, "gif", ".gif", FormatKind::animation, false},
    {OutputFormat::png, "png", ".png", FormatKind::perFrame, false},
    {OutputFormat::svg, "svg", ".svg", FormatKind::animation, true},
    {OutputFormat::webp, "webp", ".webp", FormatKind::animation, false},
    {OutputFormat::mp4, "mp4", ".mp4", FormatKind::animation, false},
    {OutputFormat::webm, "webm", ".webm", FormatKind::animation, false},
};
// kFormatRows, and the row of a format.
std::span<const FormatRow> formatRows();
const FormatRow& formatRow(OutputFormat format);

// "dat", "gif", "png", "svg", "webp", "mp4", "webm", and back; nothing for any other name.
const char* formatName(OutputFormat format);
std::optional<OutputFormat> formatNamed(std::string_view name);

// The format whose extension ends the file name, in any case ("walk.GIF" is gif); nothing
// for a name without one of their extensions.
std::optional<OutputFormat> formatOfFileName(std::string_view name);

// gif, svg, webp, mp4 and webm: the whole run is one file, named by -o, its frames shown
// for a delay or at a frame rate.
bool isAnimation(OutputFormat format);
// png: one picture per frame, named by a pattern given with -o.
bool isPerFrame(OutputFormat format);
// Every format but dat: the frames are drawn as pictures of the image settings.
bool isPicture(OutputFormat format);
// dat and svg: lines of text, which a terminal can show; the others are binary.
bool isText(OutputFormat format);
// webp, mp4 and webm: the pictures go through an encoder that takes a quality.
bool isEncoded(OutputFormat format);

// The names of the formats that takes accepts, in the order of their table, as the usage
// errors list them: "gif, mp4 or webm", "png". Precondition: it accepts one at least.
std::string formatNamesTaking(bool (*takes)(OutputFormat));

// Settles what -o says about the format, once the options are read: without --format
// (formatGiven false) the name's extension chooses it, and the name of a per-frame format
// becomes the choice's frame names. Returns the usage error:
// - no --format and a name whose extension names no format ("-" included);
// - a name whose extension is that of another format than --format's ("--format gif -o
//   walk.svg");
// - a per-frame format's name that is not a valid pattern (see parseFrameNamePattern).
// A name for a format that takes none (dat) is left to the options' own check. The error
// says why only; the caller puts the option and its value before it.
std::optional<std::string> settleOutputFormat(OutputChoice& choice, bool formatGiven);

// The file an animation is written to: the choice's name, or the format's default.
std::string animationName(const OutputChoice& choice);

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

}  // namespace tarvolk
