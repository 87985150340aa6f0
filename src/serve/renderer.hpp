// What the server asks of the drawing: the bytes of one checked preview in its format, as
// the command line would write them. The server holds a Renderer, so its tests can put a
// double in its place to show the routes and bounds without drawing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "serve/preview_request.hpp"

namespace tarvolk {

struct Rendered {
  std::string bytes;
  // Why there are no bytes: 413 for an answer past maxBytes, 422 for a file whose name a
  // tar archive cannot hold (longer than kMaxTarNameLength), 500 for a failure of the
  // drawing itself. Empty when bytes hold the answer.
  std::optional<RequestProblem> problem;
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  // The answer for the preview: an animation format's one file, or for the formats of a
  // file per frame the frame file of request.frame, or every frame file as one archive
  // when frame is 0. At most maxBytes bytes. Precondition: the preview passed checkPreview. Called
  // from many threads at once.
  virtual Rendered render(const CheckedPreview& preview, std::size_t maxBytes) = 0;
};

// The file an answer stands for and its media type (the format's row's): an animation's
// default name or the base name of -o; frame 3's file under the format's default names
// (TEST03 and the extension) or -o's pattern; every frame as "tarvolk-" + the format's
// name + ".tar".
struct AnswerFile {
  std::string name;
  std::string type;
};
AnswerFile answerFile(const CheckedPreview& preview);

}  // namespace tarvolk
