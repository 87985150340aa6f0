/*
 * Runs a single frame through render and commit on one thread, and builds the results for stored
 * and failed files.
 */
#include "output/frame_sink.hpp"

#include "core/path_text.hpp"

namespace tarvolk {

SinkResult FrameSink::put(std::int64_t k, const Drawing& drawing, const FaceTriangles* faces) {
  if (!prepared_) prepare(1, 1);
  prepared_ = true;
  // Passes unchanged as false, as put never compares this drawing with the last.
  render(0, 0, k, drawing, false, faces);
  return commit(k, 0);
}

SinkResult sinkFailure(const StoreFailure& f, std::string_view name) {
  return sinkFailure(f, name, name);
}

SinkResult sinkFailure(const StoreFailure& f, std::string_view name, std::string_view path) {
  SinkResult result;
  result.failedAction = f.inFolder ? "create a file in" : f.action;
  result.error = f.error;
  const std::string_view folder = folderOf(path);
  result.failedName = !f.inFolder ? name : folder.empty() ? std::string_view("./") : folder;
  return result;
}

SinkResult sinkStored(std::string_view name) {
  SinkResult result;
  // A view, not a copy: name's characters must outlive the result.
  result.stored = name;
  return result;
}

}  // namespace tarvolk
