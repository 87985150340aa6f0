#include "output/png_writer.hpp"

#include <cassert>
#include <cerrno>

#include "output/raster.hpp"

namespace tarvolk {

namespace {

bool appendToFile(void* context, std::string_view bytes) {
  auto* file = static_cast<BufferedFile*>(context);
  file->append(bytes);
  return !file->failure();
}

}  // namespace

PngSink::PngSink(const ImageSettings& settings, double pictureSize, FileCalls calls)
    : settings_(settings), pictureSize_(pictureSize), file_(calls) {
  assert(areImageSettingsValid(settings) && "image settings out of range");
  assert(pictureSize > 0 && "the picture square has no size");
}

PngSink::~PngSink() = default;

SinkResult PngSink::failure(const char* action, int error) {
  file_.discard();
  SinkResult result;
  result.failedAction = action;
  result.error = error;
  result.failedName = nameView_;
  return result;
}

SinkResult PngSink::put(std::int64_t k, const Drawing& drawing, std::string_view) {
  nameView_ = std::string_view(name_, static_cast<std::size_t>(frameFileName(k, ".PNG", name_)));
  if (raster_ == nullptr) raster_ = std::make_unique<Raster>(settings_, pictureSize_);
  if (!raster_->isReady()) return failure("draw", ENOMEM);
  raster_->draw(drawing);
  if (const auto f = file_.create(name_)) return failure(f->action, f->error);
  const bool encoded = raster_->writePng(appendToFile, &file_);
  if (file_.failure()) return failure(file_.failure()->action, file_.failure()->error);
  if (!encoded) return failure("write", EIO);
  if (const auto f = file_.commit()) return failure(f->action, f->error);
  SinkResult result;
  result.stored = nameView_;
  return result;
}

}  // namespace tarvolk
