// What the server asks of the drawing: the bytes of one checked preview in its format, as
// the command line would write them. The server holds a Renderer, so its tests can put a
// double in its place to show the routes and bounds without drawing.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

#include "serve/preview_request.hpp"

namespace tarvolk {

// The status of a render given up because its client has gone: nothing is sent and
// nothing kept (the nginx convention of a request its client closed).
inline constexpr int kCancelledStatus = 499;

struct Rendered {
  std::string bytes;
  // Why there are no bytes: kCancelledStatus for a render given up, 413 for an answer past
  // maxBytes, 422 for a file whose name a tar archive cannot hold (longer than kMaxTarNameLength),
  // 500 for a failure of the drawing itself. Empty when bytes hold the answer.
  std::optional<RequestProblem> problem;
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  // The answer for the preview: an animation format's one file, or for the formats of a
  // file per frame the frame file of request.frame, or every frame file as one archive
  // when frame is 0. At most maxBytes bytes. Once cancelled turns true (the client has
  // gone) the render ends within about a frame, answering kCancelledStatus. Precondition:
  // the preview passed checkPreview. Called from many threads at once.
  virtual Rendered render(const CheckedPreview& preview, std::size_t maxBytes,
                          const std::atomic<bool>& cancelled) = 0;
};

// The answer of a render whose client has gone: kCancelledStatus, sent to no one.
Rendered cancelledRender();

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
