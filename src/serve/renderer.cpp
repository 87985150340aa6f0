#include "serve/renderer.hpp"

#include "app/output_choice.hpp"
#include "output/frame_names.hpp"
#include "output/frame_sink.hpp"
#include "serve/parameter_description.hpp"

namespace tarvolk {

AnswerFile answerFile(const CheckedPreview& preview) {
  const OutputChoice& output = preview.command.output;
  switch (output.format) {
    case OutputFormat::svg:
    case OutputFormat::gif:
    case OutputFormat::webp:
    case OutputFormat::mp4:
    case OutputFormat::webm: {
      const std::string name = animationName(output);
      const std::size_t slash = name.rfind('/');
      return {slash == std::string::npos ? name : name.substr(slash + 1),
              formatMediaType(output.format)};
    }
    case OutputFormat::png:
    case OutputFormat::dat:
      break;
  }
  const bool png = output.format == OutputFormat::png;
  if (preview.request.frame == 0) {
    return {png ? "tarvolk-png.tar" : "tarvolk-dat.tar", "application/x-tar"};
  }
  if (png) {
    // The picture's name as the run gives it: the -o pattern's, without its folders.
    char name[kMaxFrameNameLength];
    const int digits = frameNumberDigits(output.frameNames, preview.command.parameters.frameCount);
    formatFrameName(output.frameNames, digits, preview.request.frame, name);
    const std::string_view path = name;
    const std::size_t slash = path.rfind('/');
    return {std::string(slash == std::string_view::npos ? path : path.substr(slash + 1)),
            formatMediaType(output.format)};
  }
  char name[kMaxFileNameLength];
  frameFileName(preview.request.frame, ".DAT", name);
  return {name, formatMediaType(output.format)};
}

}  // namespace tarvolk
