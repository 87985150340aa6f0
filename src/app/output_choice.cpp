#include "app/output_choice.hpp"

#include <cassert>

#include "output/gif_writer.hpp"
#include "output/png_writer.hpp"
#include "output/svg_writer.hpp"

namespace tarvolk {

namespace {

constexpr OutputFormat kFormats[] = {OutputFormat::dat, OutputFormat::gif, OutputFormat::png,
                                     OutputFormat::svg};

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
  }
  return "?";
}

std::optional<OutputFormat> formatNamed(std::string_view name) {
  for (const OutputFormat format : kFormats) {
    if (name == formatName(format)) return format;
  }
  return std::nullopt;
}

bool isAnimation(OutputFormat format) {
  return format == OutputFormat::gif || format == OutputFormat::svg;
}

bool isPicture(OutputFormat format) {
  return format != OutputFormat::dat;
}

std::string animationName(const OutputChoice& choice) {
  assert(isAnimation(choice.format) && "only an animation is one named file");
  if (!choice.name.empty()) return choice.name;
  return choice.format == OutputFormat::gif ? kDefaultGifName : kDefaultSvgName;
}

std::unique_ptr<FrameSink> makeSink(const OutputChoice& choice, double pictureSize,
                                    FrameStore& store, FileCalls calls) {
  switch (choice.format) {
    case OutputFormat::dat:
      break;
    case OutputFormat::gif:
      return std::make_unique<GifSink>(animationName(choice), choice.image, pictureSize, calls);
    case OutputFormat::png:
      return std::make_unique<PngSink>(choice.image, pictureSize, calls);
    case OutputFormat::svg:
      return std::make_unique<SvgSink>(animationName(choice), choice.image, pictureSize, calls);
  }
  return std::make_unique<PlotFileSink>(store);
}

}  // namespace tarvolk
