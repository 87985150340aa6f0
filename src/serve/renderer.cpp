#include "serve/renderer.hpp"

#include <string_view>

#include "run/output_choice.hpp"
#include "output/frame_names.hpp"
#include "output/frame_sink.hpp"
#include "serve/parameter_description.hpp"

namespace tarvolk {

namespace {

// The name without its folders: what follows the last '/'.
std::string baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

Rendered cancelledRender() {
  return {"", RequestProblem{kCancelledStatus, "", "the client has gone"}};
}

AnswerFile answerFile(const CheckedPreview& preview) {
  const OutputChoice& output = preview.command.output;
  if (isAnimation(output.format)) {
    return {baseName(animationName(output)), formatMediaType(output.format)};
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
    return {baseName(name), formatMediaType(output.format)};
  }
  char name[kMaxFileNameLength];
  frameFileName(preview.request.frame, ".DAT", name);
  return {name, formatMediaType(output.format)};
}

}  // namespace tarvolk
