/*
 * Answers questions about the output formats from the table kFormatRows and builds the sink for
 * each. The predicates look up a format's row and read one property of it, and the name lists run
 * such a predicate over the whole table in its order. The sink makers are the functions the rows
 * point to: each picks from the SinkOrder the fields its sink needs.
 */
#include "output/formats.hpp"

#include <cassert>
#include <vector>

#include "core/value_text.hpp"
#include "output/gif_sink.hpp"
#include "output/glb_sink.hpp"
#include "output/pixel_sink.hpp"
#include "output/plot_file_sink.hpp"
#include "output/png_sink.hpp"
#include "output/svg_sink.hpp"

namespace tarvolk {

namespace {

char lowerCase(char c) {
  // Maps A to Z only, whatever the locale; other bytes, such as those of UTF-8 letters, pass
  // unchanged.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only text is lowered, so end must already be in lower case, as the rows' extensions are. For
// "walk.GIF" and ".gif" the tail is the last 4 of 8 characters, which match once lowered.
bool endsWithInAnyCase(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  const std::string_view tail = text.substr(text.size() - end.size());
  for (std::size_t i = 0; i < end.size(); ++i) {
    if (lowerCase(tail[i]) != end[i]) return false;
  }
  return true;
}

// An animation's settings, each frame shown for the order's delay.
ImageSettings timed(const SinkOrder& order) {
  // Works on a copy, as the order is const and its image.delay may differ from the delay settled
  // for the animation.
  ImageSettings settings = order.image;
  settings.delay = order.delay;
  return settings;
}

}  // namespace

std::span<const FormatRow> formatRows() {
  return kFormatRows;
}

const FormatRow& formatRow(OutputFormat format) {
  for (const FormatRow& row : kFormatRows) {
    if (row.format == format) return row;
  }
  // Reached only if an OutputFormat has no row. With assertions compiled out, the first row is
  // returned so that the reference stays valid.
  assert(false && "every format has a row");
  return kFormatRows[0];
}

const char* formatName(OutputFormat format) {
  return formatRow(format).name;
}

// The match is exact, case included: "gif" is found, "GIF" is not, unlike the extensions in
// formatOfFileName.
std::optional<OutputFormat> formatNamed(std::string_view name) {
  for (const FormatRow& row : kFormatRows) {
    if (name == row.name) return row.format;
  }
  return std::nullopt;
}

std::optional<OutputFormat> formatOfFileName(std::string_view name) {
  for (const FormatRow& row : kFormatRows) {
    // No row's extension is the ending of another's, so the order of the rows does not affect the
    // result.
    if (endsWithInAnyCase(name, row.extension)) return row.format;
  }
  return std::nullopt;
}

bool isAnimation(OutputFormat format) {
  return formatRow(format).kind == FormatKind::animation;
}

bool isPerFrame(OutputFormat format) {
  return formatRow(format).kind == FormatKind::perFrame;
}

bool isPicture(OutputFormat format) {
  return formatRow(format).picture;
}

bool takesCrop(OutputFormat format) {
  return formatRow(format).crop;
}

bool isText(OutputFormat format) {
  return formatRow(format).text;
}

bool takesMatte(OutputFormat format) {
  return formatRow(format).matte;
}

bool takesShading(OutputFormat format) {
  return isPicture(format) && format != OutputFormat::glb;
}

bool takesLoop(OutputFormat format) {
  return formatRow(format).loop;
}

bool isEncoded(OutputFormat format) {
  // The help text of --quality doubles as the mark of an encoded format, so a row that sets it
  // also makes isEncoded true.
  return formatRow(format).quality != nullptr;
}

// For example, takesLoop accepts the gif and webp rows, so those two names are joined, in that
// order.
std::string formatNamesTaking(bool (*takes)(OutputFormat), const char* lastJoin) {
  std::vector<std::string> names;
  for (const FormatRow& row : kFormatRows) {
    if (takes(row.format)) names.push_back(row.name);
  }
  return joinedList(names, lastJoin);
}

std::string formatNamesRefused(bool (*takes)(OutputFormat)) {
  std::vector<std::string> names;
  for (const FormatRow& row : kFormatRows) {
    if (!takes(row.format)) names.push_back(row.name);
  }
  return joinedList(names);
}

std::string frameAloneProblem(OutputFormat format) {
  if (!isAnimation(format)) return {};
  return std::string("--format ") + formatName(format) +
         " is one animation of every frame; a frame alone is a " + formatNamesRefused(isAnimation);
}

FrameNamePattern defaultFrameNames(OutputFormat format) {
  assert(!isAnimation(format) && "an animation is one file");
  FrameNamePattern pattern;
  // The parse fills pattern, so it has to stay outside the assert, which vanishes in builds with
  // NDEBUG; why is then unused, hence the attribute.
  [[maybe_unused]] const std::string why =
      parseFrameNamePattern(formatRow(format).defaultName, pattern);
  assert(why.empty() && "a row's default names are a valid pattern");
  return pattern;
}

std::unique_ptr<FrameSink> makePlotFileSink(const SinkOrder& order) {
  // SinkOrder leaves store null by default, and it is dereferenced below, so an order for plot
  // files must set it.
  assert(order.store != nullptr && "plot files go to a store");
  return std::make_unique<PlotFileSink>(*order.store);
}

std::unique_ptr<FrameSink> makeGifSink(const SinkOrder& order) {
  return std::make_unique<GifSink>(order.name, order.target, timed(order), order.pictureSize,
                                   order.calls);
}

std::unique_ptr<FrameSink> makePngSink(const SinkOrder& order) {
  // Takes the pattern frameNames in place of a name and target, and the image settings untimed, as
  // each picture is a file of its own.
  return std::make_unique<PngSink>(order.frameNames, order.image, order.pictureSize, order.calls);
}

std::unique_ptr<FrameSink> makeSvgSink(const SinkOrder& order) {
  return std::make_unique<SvgSink>(order.name, order.target, timed(order), order.pictureSize,
                                   order.calls);
}

std::unique_ptr<FrameSink> makeWebpSink(const SinkOrder& order) {
  // Without a quality in the order the animation is lossless; a given one, such as 80, is passed
  // on as it is.
  return std::make_unique<WebpSink>(order.name, order.target, timed(order), order.pictureSize,
                                    order.quality.value_or(kLosslessWebp), order.calls);
}

std::unique_ptr<FrameSink> makeGlbSink(const SinkOrder& order) {
  // The only animation sink here built without pictureSize: it takes the run's parameters and
  // animation instead.
  return std::make_unique<GlbSink>(order.name, order.target, timed(order), order.parameters,
                                   order.animation, order.calls);
}

std::unique_ptr<FrameSink> makeVideoSinkOf(VideoFormat codec, const SinkOrder& order) {
  // Frame timing comes from order.rate, so the image settings go in without timed. The codec is an
  // extra argument that SinkMaker has no place for; the rows bind it through the makeVideoSink
  // template.
  return std::make_unique<VideoSink>(order.name, order.target, order.image, order.pictureSize,
                                     codec, order.rate,
                                     order.quality.value_or(kDefaultVideoQuality), order.calls);
}

}  // namespace tarvolk
