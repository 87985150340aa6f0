// Every format the program writes, one row each with everything that is known about it:
// the name --format takes, the extension by which -o tells it, its default file names, the
// media type the server answers with, the label people write it with, how it stores the
// frames, which settings it takes, the help that says what it writes, and how its sink is
// made. The command line, its help and completion, the run, the server and its page read
// the rows; nothing else names a format. To add a format, add its row (and its encoder).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/animation.hpp"
#include "core/model.hpp"
#include "output/atomic_file.hpp"
#include "output/frame_names.hpp"
#include "output/frame_sink.hpp"
#include "output/frame_store.hpp"
#include "output/image_settings.hpp"
#include "output/output_target.hpp"
#include "output/video_encoder.hpp"

namespace tarvolk {

enum class OutputFormat { dat, gif, png, svg, webp, mp4, webm, glb };

// How a format stores the frames of a run.
enum class FormatKind {
  plotFiles,  // one plot-data file per frame under the default names, through a FrameStore
  perFrame,   // one picture per frame, named by a pattern (-o 'walk-%03d' + the extension)
  animation,  // the whole run as one file, named by -o
};

// What a format's sink is made from, as the run settles it.
struct SinkOrder {
  std::string name;             // an animation: the file as reported
  OutputTarget target;          // an animation: where its bytes go
  FrameNamePattern frameNames;  // a file per frame: the pattern of the names
  ImageSettings image;          // valid; image.delay as --delay gave it
  int delay = 0;                // an animation's frame time, hundredths (--delay or --fps)
  FrameRate rate;               // a video's frame rate (--fps, or 100 / delay)
  std::optional<int> quality;   // --quality; none: the format's default
  double pictureSize = 0;       // > 0 for pictures
  FrameStore* store = nullptr;  // plot files: where they are stored
  // A solid's file (glb): the run's parameters and animation, which set each frame's view.
  ModelParameters parameters{};
  Animation animation{};
  FileCalls calls = posixFileCalls();
};
using SinkMaker = std::unique_ptr<FrameSink> (*)(const SinkOrder& order);

// The sinks of the rows (formats.cpp).
std::unique_ptr<FrameSink> makePlotFileSink(const SinkOrder& order);
std::unique_ptr<FrameSink> makeGifSink(const SinkOrder& order);
std::unique_ptr<FrameSink> makePngSink(const SinkOrder& order);
std::unique_ptr<FrameSink> makeSvgSink(const SinkOrder& order);
std::unique_ptr<FrameSink> makeWebpSink(const SinkOrder& order);
std::unique_ptr<FrameSink> makeGlbSink(const SinkOrder& order);
std::unique_ptr<FrameSink> makeVideoSinkOf(VideoFormat codec, const SinkOrder& order);
template <VideoFormat codec>
std::unique_ptr<FrameSink> makeVideoSink(const SinkOrder& order) {
  return makeVideoSinkOf(codec, order);
}

struct FormatRow {
  OutputFormat format;
  const char* name;       // what --format takes, lower case
  const char* label;      // the name as people write it
  const char* extension;  // of its files, lower case with the dot, by which -o tells it
  FormatKind kind;
  // An animation: the file written without -o. Otherwise the pattern of the frames' names
  // without -o (see parseFrameNamePattern).
  const char* defaultName;
  const char* mediaType;  // of the server's answer with one of its files
  const char* help;       // what it writes, for --format's help
  const char* summary;    // what it writes, for the program's description
  bool text;              // its files are lines of text, which a terminal can show
  bool picture;           // drawn as pictures: takes the size, line width and colours
  bool matte;             // no alpha: a transparent background is laid over a matte
  bool loop;              // holds how often it plays: takes --loop (ImageSettings::plays)
  bool crop;              // flat pictures of pixels or of a viewBox: takes --crop
  const char* quality;    // what --quality does, for its help; nullptr: takes none
  // What a run without --quality gets, as the page shows it (a Q, or "lossless");
  // nullptr with quality.
  const char* defaultQuality;
  SinkMaker makeSink;
};

// The first row is the default format.
inline constexpr FormatRow kFormatRows[] = {
    {.format = OutputFormat::dat,
     .name = "dat",
     .label = "plot data",
     .extension = ".dat",
     .kind = FormatKind::plotFiles,
     .defaultName = "TEST%02d.DAT",
     .mediaType = "text/plain; charset=us-ascii",
     .help = "the plot-data files TEST01.DAT, TEST02.DAT, ...; the default",
     .summary = "plot-data files TEST01.DAT, TEST02.DAT, ...",
     .text = true,
     .picture = false,
     .matte = false,
     .loop = false,
     .crop = false,
     .quality = nullptr,
     .defaultQuality = nullptr,
     .makeSink = makePlotFileSink},
    {.format = OutputFormat::gif,
     .name = "gif",
     .label = "GIF",
     .extension = ".gif",
     .kind = FormatKind::animation,
     .defaultName = "tarvolk.gif",
     .mediaType = "image/gif",
     .help = "one looping animated GIF of all frames, tarvolk.gif",
     .summary = "a looping GIF",
     .text = false,
     .picture = true,
     .matte = true,  // a GIF pixel is either transparent or opaque
     .loop = true,
     .crop = true,
     .quality = nullptr,
     .defaultQuality = nullptr,
     .makeSink = makeGifSink},
    {.format = OutputFormat::png,
     .name = "png",
     .label = "PNG",
     .extension = ".png",
     .kind = FormatKind::perFrame,
     .defaultName = "TEST%02d.PNG",
     .mediaType = "image/png",
     .help = "one picture per frame, TEST01.PNG, TEST02.PNG, ...",
     .summary = "PNG pictures",
     .text = false,
     .picture = true,
     .matte = false,
     .loop = false,
     .crop = true,
     .quality = nullptr,
     .defaultQuality = nullptr,
     .makeSink = makePngSink},
    {.format = OutputFormat::svg,
     .name = "svg",
     .label = "SVG",
     .extension = ".svg",
     .kind = FormatKind::animation,
     .defaultName = "tarvolk.svg",
     .mediaType = "image/svg+xml",
     .help = "one animated SVG of all frames that plays in a browser, tarvolk.svg",
     .summary = "an animated SVG",
     .text = true,
     .picture = true,
     .matte = false,
     .loop = false,
     .crop = true,
     .quality = nullptr,
     .defaultQuality = nullptr,
     .makeSink = makeSvgSink},
    {.format = OutputFormat::webp,
     .name = "webp",
     .label = "WebP",
     .extension = ".webp",
     .kind = FormatKind::animation,
     .defaultName = "tarvolk.webp",
     .mediaType = "image/webp",
     .help = "one looping animated WebP, lossless unless --quality is below 100, tarvolk.webp",
     .summary = "an animated WebP",
     .text = false,
     .picture = true,
     .matte = false,
     .loop = true,
     .crop = true,
     .quality = "makes the WebP lossy below 100 (100, the default, is lossless)",
     .defaultQuality = "lossless",
     .makeSink = makeWebpSink},
    {.format = OutputFormat::mp4,
     .name = "mp4",
     .label = "MP4",
     .extension = ".mp4",
     .kind = FormatKind::animation,
     .defaultName = "tarvolk.mp4",
     .mediaType = "video/mp4",
     .help = "an H.264 video, tarvolk.mp4",
     .summary = "an MP4 video",
     .text = false,
     .picture = true,
     .matte = true,
     .loop = false,
     .crop = true,
     .quality = "sets the MP4's constant-rate factor, crf = (100 - Q) x 51 / 100 (default Q 55, "
                "crf 23)",
     .defaultQuality = "55",
     .makeSink = makeVideoSink<VideoFormat::mp4>},
    {.format = OutputFormat::webm,
     .name = "webm",
     .label = "WebM",
     .extension = ".webm",
     .kind = FormatKind::animation,
     .defaultName = "tarvolk.webm",
     .mediaType = "video/webm",
     .help = "a VP9 video, with its alpha over a transparent background, tarvolk.webm",
     .summary = "a WebM video",
     .text = false,
     .picture = true,
     .matte = false,
     .loop = false,
     .crop = true,
     .quality = "sets the WebM's constant-rate factor, crf = (100 - Q) x 63 / 100 (default Q 37, "
                "crf 40)",
     .defaultQuality = "37",
     .makeSink = makeVideoSink<VideoFormat::webm>},
    {.format = OutputFormat::glb,
     .name = "glb",
     .label = "glTF",
     .extension = ".glb",
     .kind = FormatKind::animation,
     .defaultName = "tarvolk.glb",
     .mediaType = "model/gltf-binary",
     .help = "one binary glTF of the chip in 3D, each frame a solid shown in turn, tarvolk.glb; "
             "seen at frame 1's zoom, as glTF cannot animate a camera's magnification",
     .summary = "a 3D glTF model",
     .text = false,
     .picture = true,  // the lines' and faces' colours
     .matte = false,
     .loop = false,
     .crop = false,
     .quality = nullptr,
     .defaultQuality = nullptr,
     .makeSink = makeGlbSink},
};

// kFormatRows, and the row of a format.
std::span<const FormatRow> formatRows();
const FormatRow& formatRow(OutputFormat format);
// The format of the first row, which a run writes unless told otherwise.
inline constexpr OutputFormat kDefaultFormat = kFormatRows[0].format;

// The row's name, and back; nothing for any other name.
const char* formatName(OutputFormat format);
std::optional<OutputFormat> formatNamed(std::string_view name);

// The format whose extension ends the file name, in any case ("walk.GIF"); nothing for a
// name without one of their extensions.
std::optional<OutputFormat> formatOfFileName(std::string_view name);

// An animation format: the whole run is one file, named by -o, its frames shown for a
// delay or at a frame rate.
bool isAnimation(OutputFormat format);
// A per-frame format: one picture per frame, named by a pattern given with -o.
bool isPerFrame(OutputFormat format);
// A picture format: the frames are drawn as pictures of the image settings.
bool isPicture(OutputFormat format);
// A text format: lines of text, which a terminal can show; the others are binary.
bool isText(OutputFormat format);
// A format without alpha, which takes a matte.
bool takesMatte(OutputFormat format);
// A format that holds how often the animation plays, which takes a loop count.
bool takesLoop(OutputFormat format);
// A format of flat pictures, which --crop cuts to the drawings (not the solid's 3D file).
bool takesCrop(OutputFormat format);
// A format drawn in the picture's plane, whose faces can be shaded: every picture format
// but the solid's 3D file (glb), which a viewer lights itself.
bool takesShading(OutputFormat format);
// An encoded format: the pictures go through an encoder that takes a quality.
bool isEncoded(OutputFormat format);

// Why a frame alone cannot be written in the format, or empty when it can: an animation is
// one file of every frame ("--format gif is one animation of every frame; a frame alone is
// a dat or png"). The command line's --frame and the server's frame item both say it.
std::string frameAloneProblem(OutputFormat format);

// The names of the formats that takes accepts, in the order of the table, as the usage
// errors list them: "a, b or c" (lastJoin " or "). Precondition: it accepts one at least.
std::string formatNamesTaking(bool (*takes)(OutputFormat), const char* lastJoin = " or ");
// The names of those it refuses, the same way; empty when it refuses none.
std::string formatNamesRefused(bool (*takes)(OutputFormat));

// The names a format's files take without -o, as a pattern: the frames' names of a
// format of a file per frame (TEST01.DAT, ...). Precondition: not an animation format.
FrameNamePattern defaultFrameNames(OutputFormat format);

}  // namespace tarvolk
