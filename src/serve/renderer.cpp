/*
 * Builds the fixed answer for a render given up, and works out the file name and media type an
 * answer is sent under. The name depends on whether the answer is an animation, an archive of all
 * frames or a single frame.
 */
#include "serve/renderer.hpp"

#include <string_view>

#include "core/path_text.hpp"
#include "output/frame_names.hpp"
#include "output/frame_sink.hpp"
#include "run/output_choice.hpp"
#include "serve/parameter_description.hpp"

namespace tarvolk {

namespace {


}  // namespace

Rendered cancelledRender() {
  return {"", RequestProblem{kCancelledStatus, "", "the client has gone"}};
}

AnswerFile answerFile(const CheckedPreview& preview) {
  const OutputChoice& output = preview.command.output;
  if (isAnimation(output.format)) {
    return {std::string(baseName(animationName(output))), formatMediaType(output.format)};
  }
  // Frame 0 stands for every frame, so the answer is an archive.
  if (preview.request.frame == 0) {
    return {std::string("tarvolk-") + formatName(output.format) + ".tar", "application/x-tar"};
  }
  // The frame's name as the run gives it: the -o pattern's or the default one, without its
  // folders.
  const FrameNamePattern names = frameNamePattern(output);
  char name[kMaxFrameNameLength];
  // The width follows from the whole run's frame count, not from this frame's number, so a single
  // frame is named as it would be among all of them.
  const int digits = frameNumberDigits(names, preview.command.parameters.frameCount);
  formatFrameName(names, digits, preview.request.frame, name);
  return {std::string(baseName(name)), formatMediaType(output.format)};
}

}  // namespace tarvolk
