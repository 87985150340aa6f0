#include "output/frame_sink.hpp"

#include <cassert>
#include <charconv>
#include <cstring>

namespace tarvolk {

int frameFileName(std::int64_t k, const char* extension, char (&name)[kMaxFileNameLength]) {
  assert(k >= 1 && "frame numbers start at 1");
  assert(std::strlen(extension) <= 4 && "extensions have at most four characters");
  char* p = name;
  std::memcpy(p, "TEST", 4);
  p += 4;
  if (k < 10) *p++ = '0';
  p = std::to_chars(p, name + kMaxFileNameLength - 5, k).ptr;
  const std::size_t n = std::strlen(extension);
  std::memcpy(p, extension, n);
  p[n] = '\0';
  return static_cast<int>(p + n - name);
}

SinkResult PlotFileSink::put(std::int64_t k, const Drawing&, std::string_view plotText) {
  const int length = frameFileName(k, ".DAT", name_);
  const std::string_view name(name_, static_cast<std::size_t>(length));
  SinkResult result;
  if (const auto failure = store_.store(name_, plotText)) {
    result.failedAction = failure->action;
    result.error = failure->error;
    result.failedName = name;
  } else {
    result.stored = name;
  }
  return result;
}

}  // namespace tarvolk
