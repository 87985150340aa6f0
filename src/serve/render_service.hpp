// What the server does with a preview's query, apart from HTTP: reads and checks it
// (readPreviewRequest, checkPreview), and draws it through the renderer within the render
// slots (RenderLimiter), answering the same settings from the cache (RenderCache). The
// routes of PreviewServer read the request, ask this service and answer what it says.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "serve/parameter_description.hpp"
#include "serve/preview_request.hpp"
#include "serve/render_cache.hpp"
#include "serve/render_limiter.hpp"
#include "serve/renderer.hpp"
#include "serve/serve_limits.hpp"

namespace tarvolk {

// A render's answer: the bytes and the file they stand for, or why there are none (the
// request's problem, the renderer's, a 503 when every slot and waiting place is taken, or
// kCancelledStatus when the client has gone). The bytes are made once and shared with the
// cache: the HTTP layer sends them from where they lie, holding this pointer until sent.
struct RenderAnswer {
  std::shared_ptr<const std::string> bytes;
  AnswerFile file;
  bool download = false;  // to be saved as the file (the query's download=1)
  std::optional<RequestProblem> problem;
};

class RenderService {
 public:
  // The description and renderer must outlive the service.
  RenderService(const ServeLimits& limits, const ParameterDescription& description,
                Renderer& renderer);

  // The query read and checked as a render of it would be.
  std::variant<CheckedPreview, RequestProblem> check(const QueryItems& query) const;

  // The query's answer, drawn now or taken from the cache. Called from many threads. The
  // caller sets cancelled when the client has gone: a render waiting for a slot (or for
  // the same render of another request) gives up its place, a running one ends within
  // about a frame and frees its slot; the answer is then kCancelledStatus, to be sent to
  // no one.
  RenderAnswer render(const QueryItems& query, const std::atomic<bool>& cancelled);

  // For checks: the renders waiting now for a slot, of either kind, and those holding a
  // render slot.
  int rendersWaiting() const;
  int rendersRunning() const;

 private:
  // Draws the preview once a slot is free: the encoded formats first take one of their
  // own slots.
  Rendered renderInSlots(const CheckedPreview& preview, const std::atomic<bool>& cancelled);
  // The 503 of a render turned away when all `slots` slots of its kind and the waiting
  // places are taken.
  Rendered busy(const char* slot, int slots) const;

  ServeLimits limits_;
  const ParameterDescription& description_;
  Renderer& renderer_;
  RenderLimiter limiter_;
  RenderLimiter encodedLimiter_;  // taken before limiter_ by the renders of encoded formats
  RenderCache cache_;
};

}  // namespace tarvolk
