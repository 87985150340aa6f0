#include "run/output_choice.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#include "output/gif_sink.hpp"
#include "output/pixel_sink.hpp"
#include "output/plot_file_sink.hpp"
#include "output/png_writer.hpp"
#include "output/svg_sink.hpp"

namespace tarvolk {

namespace {

char lowerCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool endsWithInAnyCase(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  const std::string_view tail = text.substr(text.size() - end.size());
  for (std::size_t i = 0; i < end.size(); ++i) {
    if (lowerCase(tail[i]) != end[i]) return false;
  }
  return true;
}

// The extensions of the formats that -o can name, for the usage errors: ".gif, .png, .svg, ...".
std::string joined(const std::vector<const char*>& words) {
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) list += i + 1 == words.size() ? " or " : ", ";
    list += words[i];
  }
  return list;
}

std::string namedExtensions() {
  std::vector<const char*> named;
  for (const FormatRow& row : kFormatRows) {
    if (row.kind != FormatKind::plotFiles) named.push_back(row.extension);
  }
  return joined(named);
}

std::optional<std::string> readFrameNames(OutputChoice& choice) {
  const std::string& name = choice.name;
  if (!looksLikeFrameNamePattern(name)) {
    return std::string("--format ") + formatName(choice.format) +
           " writes a file per frame: give a name with %d for the frame number (as in "
           "walk-%03d" +
           formatRow(choice.format).extension + ")";
  }
  FrameNamePattern pattern;
  const std::string why = parseFrameNamePattern(name, pattern);
  if (!why.empty()) return "the frame names' pattern " + why;
  choice.frameNames = std::move(pattern);
  return std::nullopt;
}

}  // namespace

std::span<const FormatRow> formatRows() {
  return kFormatRows;
}

const FormatRow& formatRow(OutputFormat format) {
  for (const FormatRow& row : kFormatRows) {
    if (row.format == format) return row;
  }
  assert(false && "every format has a row");
  return kFormatRows[0];
}

const char* formatName(OutputFormat format) {
  return formatRow(format).name;
}

std::optional<OutputFormat> formatNamed(std::string_view name) {
  for (const FormatRow& row : kFormatRows) {
    if (name == row.name) return row.format;
  }
  return std::nullopt;
}

std::optional<OutputFormat> formatOfFileName(std::string_view name) {
  for (const FormatRow& row : kFormatRows) {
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
  return formatRow(format).kind != FormatKind::plotFiles;
}

bool isText(OutputFormat format) {
  return formatRow(format).text;
}

std::optional<std::string> settleOutputFormat(OutputChoice& choice, bool formatGiven) {
  const std::string& name = choice.name;
  if (name.empty()) return std::nullopt;
  const std::optional<OutputFormat> named = formatOfFileName(name);
  if (!formatGiven) {
    if (name == "-") {
      return "standard output has no name to tell the format by: give --format " +
             formatNamesTaking(isAnimation);
    }
    if (!named) {
      return "the format cannot be told from the name: end it in " + namedExtensions() +
             ", or give --format";
    }
    choice.format = *named;
  } else if (named && *named != choice.format) {
    return std::string("the name ends in ") + formatRow(*named).extension + ", but the format is " +
           formatName(choice.format);
  }
  if (isPerFrame(choice.format)) return readFrameNames(choice);
  return std::nullopt;
}

bool isEncoded(OutputFormat format) {
  return format == OutputFormat::webp || format == OutputFormat::mp4 ||
         format == OutputFormat::webm;
}

std::string formatNamesTaking(bool (*takes)(OutputFormat)) {
  std::vector<const char*> names;
  for (const FormatRow& row : kFormatRows) {
    if (takes(row.format)) names.push_back(row.name);
  }
  return joined(names);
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
    default:
      return kDefaultGifName;
  }
}

int frameDelay(const OutputChoice& choice) {
  if (!choice.fps) return choice.image.delay;
  assert(*choice.fps >= kMinFramesPerSecond && *choice.fps <= kMaxFramesPerSecondOption &&
         "a frame rate out of range");
  return static_cast<int>(std::clamp(std::lround(100.0 / *choice.fps), 1L, long{kMaxFrameDelay}));
}

FrameRate frameRate(const OutputChoice& choice) {
  if (!choice.fps) return FrameRate{100, choice.image.delay};
  const auto thousandths = static_cast<int>(std::lround(*choice.fps * 1000.0));
  const int common = std::gcd(thousandths, 1000);
  return FrameRate{thousandths / common, 1000 / common};
}

std::unique_ptr<FrameSink> makeSink(const OutputChoice& choice, double pictureSize,
                                    FrameStore& store, FileCalls calls) {
  return makeSink(choice, pictureSize, store, std::nullopt, calls);
}

std::unique_ptr<FrameSink> makeSink(const OutputChoice& choice, double pictureSize,
                                    FrameStore& store, const std::optional<OutputTarget>& target,
                                    FileCalls calls) {
  ImageSettings timed = choice.image;
  if (isAnimation(choice.format)) timed.delay = frameDelay(choice);
  switch (choice.format) {
    case OutputFormat::dat:
      break;
    case OutputFormat::gif:
    case OutputFormat::svg:
    case OutputFormat::webp:
    case OutputFormat::mp4:
    case OutputFormat::webm: {
      const std::string name = animationName(choice);
      const OutputTarget where = target.value_or(OutputTarget{TargetKind::replaceFile, name});
      switch (choice.format) {
        case OutputFormat::gif:
          return std::make_unique<GifSink>(name, where, timed, pictureSize, calls);
        case OutputFormat::svg:
          return std::make_unique<SvgSink>(name, where, timed, pictureSize, calls);
        case OutputFormat::webp:
          return std::make_unique<WebpSink>(name, where, timed, pictureSize,
                                            choice.quality.value_or(kLosslessWebp), calls);
        default:
          return std::make_unique<VideoSink>(
              name, where, choice.image, pictureSize,
              choice.format == OutputFormat::mp4 ? VideoFormat::mp4 : VideoFormat::webm,
              frameRate(choice), choice.quality.value_or(kDefaultVideoQuality), calls);
      }
    }
    case OutputFormat::png:
      return std::make_unique<PngSink>(choice.frameNames, choice.image, pictureSize, calls);
  }
  return std::make_unique<PlotFileSink>(store);
}

}  // namespace tarvolk
