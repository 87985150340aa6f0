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
  // The answer for the preview: the animation (gif, svg, webp, mp4, webm), or for png and
  // dat the frame file of request.frame, or every frame file as one archive when frame is
  // 0. At most maxBytes bytes. Once cancelled turns true (the client has gone) the render
  // ends within about a frame, answering kCancelledStatus. Precondition: the preview
  // passed checkPreview. Called from many threads at once.
  virtual Rendered render(const CheckedPreview& preview, std::size_t maxBytes,
                          const std::atomic<bool>& cancelled) = 0;
};

// The file an answer stands for and its media type: "tarvolk.svg" (or the base name of
// -o), "TEST03.PNG" (or the name of -o's pattern for frame 3), "TEST03.DAT",
// "tarvolk-png.tar", ...
Rendered cancelledRender();

struct AnswerFile {
  std::string name;
  std::string type;
};
AnswerFile answerFile(const CheckedPreview& preview);

}  // namespace tarvolk
