/*
 * Turns a query into a finished answer or the problem that prevents it. The query is checked
 * first, then the cache is asked for the settings' key, and only when it has neither a kept answer
 * nor a render under way does this request take slots and call the renderer. One cancellation flag
 * is passed through every waiting stage and into the drawing itself.
 */
#include "serve/render_service.hpp"

#include "run/output_choice.hpp"

namespace tarvolk {

namespace {

// What decides an answer's bytes: the format's frame and every option, in one order.
std::string cacheKey(const CheckedPreview& preview) {
  std::string key = "frame=" + std::to_string(preview.request.frame);
  for (const std::string& argument : commandArguments(preview.request)) key += "\n" + argument;
  return key;
}

// The slots of the encoded formats' renders, for the busy answer: "slot for the renders of
// a, b and c".
std::string encodedSlotName() {
  return "slot for the renders of " + formatNamesTaking(isEncoded, " and ");
}

}  // namespace

RenderService::RenderService(const ServeLimits& limits, const ParameterDescription& description,
                             Renderer& renderer)
    : limits_(limits),
      description_(description),
      renderer_(renderer),
      limiter_(rendersAtOnce(limits), waitingRenders(limits)),
      encodedLimiter_(encodedRendersAtOnce(limits), waitingRenders(limits)),
      cache_(limits.cacheBytes) {}

std::variant<CheckedPreview, RequestProblem> RenderService::check(const QueryItems& query) const {
  auto request = readPreviewRequest(query, description_);
  if (auto* problem = std::get_if<RequestProblem>(&request)) return *problem;
  return checkPreview(std::get<PreviewRequest>(request), description_, limits_);
}

// For 2 slots and 8 waiting places the line reads "every render slot (2) and waiting place (8) is
// taken".
Rendered RenderService::busy(const char* slot, int slots) const {
  return {"",
          RequestProblem{503, "",
                         std::string("the server is busy: every ") + slot + " (" +
                             std::to_string(slots) + ") and waiting place (" +
                             std::to_string(waitingRenders(limits_)) + ") is taken; try again"}};
}

Rendered RenderService::renderInSlots(const CheckedPreview& preview,
                                      const std::atomic<bool>& cancelled) {
  const bool encoded = isEncoded(preview.command.output.format);
  // The encoded slot comes first, so a render queued for one does not hold a general slot idle
  // that other formats could use. Both slots are held until the drawing returns, and the general
  // one is given back first.
  const RenderLimiter::Slot encodedSlot =
      encoded ? encodedLimiter_.enter(&cancelled) : RenderLimiter::Slot();
  // Tested before the slot, because an empty slot can mean either a client that has gone or full
  // waiting places, and only the latter is a 503. A slot granted despite the cancellation is given
  // back by this return.
  if (cancelled) return cancelledRender();
  if (encoded && !encodedSlot) {
    return busy(encodedSlotName().c_str(), encodedRendersAtOnce(limits_));
  }
  const RenderLimiter::Slot slot = limiter_.enter(&cancelled);
  if (cancelled) return cancelledRender();
  if (!slot) return busy("render slot", rendersAtOnce(limits_));
  return renderer_.render(preview, limits_.maxAnswerBytes, cancelled);
}

RenderAnswer RenderService::render(const QueryItems& query, const std::atomic<bool>& cancelled) {
  const auto checked = check(query);
  RenderAnswer refused;
  if (const auto* problem = std::get_if<RequestProblem>(&checked)) {
    refused.problem = *problem;
    return refused;
  }
  const CheckedPreview& preview = std::get<CheckedPreview>(checked);
  // The cache calls the lambda on this thread before get returns, so capturing preview and
  // cancelled by reference is sound. A 503 from it also reaches the requests waiting on the same
  // key, but is not kept.
  RenderCache::Answer answer = cache_.get(
      cacheKey(preview), [&]() -> Rendered { return renderInSlots(preview, cancelled); },
      &cancelled);
  if (answer.problem) {
    refused.problem = std::move(answer.problem);
    return refused;
  }
  // The file name and download flag come from this request's own preview, not from the cache,
  // which holds only bytes.
  return {std::move(answer.bytes), answerFile(preview), preview.request.download, std::nullopt};
}

// An encoded render that has its encoded slot but still waits for a general one is not counted
// here; rendersWaiting counts it.
int RenderService::rendersRunning() const {
  return limiter_.running();
}

// A render waits in one limiter at a time, so the sum counts none twice. Requests waiting in the
// cache for another's render are not included.
int RenderService::rendersWaiting() const {
  return limiter_.waiting() + encodedLimiter_.waiting();
}

}  // namespace tarvolk
