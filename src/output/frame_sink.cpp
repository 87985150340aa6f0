/*
 * Holds the parts sinks share (file names, results, the one-at-a-time put) and the sink for
 * plot-data files. For those, render writes the text and begins the file in the store, and commit
 * completes it. A failure in render travels inside the product until commit reports it, which
 * keeps reports in frame order.
 */
#include "output/frame_sink.hpp"

#include <cassert>
#include <charconv>
#include <cstring>

#include "output/plot_writer.hpp"

namespace tarvolk {

namespace {

// A plot-data frame on its way: its file begun in the store, or the failure that stopped it.
struct PlotProduct final : FrameProduct {
  std::unique_ptr<FrameStore::Pending> pending;
  FrameFileName name;
  std::optional<StoreFailure> failure;
};

// Each worker's text buffer, large enough for any frame.
class PlotRenderer final : public FrameRenderer {
 public:
  explicit PlotRenderer(FrameStore& store)
      : store_(store), text_(std::make_unique_for_overwrite<PlotText>()) {
    text_->clear();
  }

  void render(std::int64_t k, const Drawing& drawing, bool unchanged,
              FrameProduct& product) override {
    auto& plot = static_cast<PlotProduct&>(product);
    // The text of this renderer's last frame is reused when the drawing is the same; hasText_
    // makes the first render write it whatever unchanged says.
    if (!unchanged || !hasText_) writePlotText(drawing, *text_);
    hasText_ = true;
    plot.name.set(k, ".DAT");
    // Assigned on each render, so a reused product does not carry the result of an earlier frame.
    plot.failure = store_.begin(*plot.pending, plot.name.text, text_->view());
  }

 private:
  FrameStore& store_;
  std::unique_ptr<PlotText> text_;
  bool hasText_ = false;
};

}  // namespace

SinkResult FrameSink::put(std::int64_t k, const Drawing& drawing, const FaceTriangles* faces) {
  // Made on first use, because makeRenderer and makeProduct are virtual and have no implementation
  // to call while the base is being constructed.
  if (ownRenderer_ == nullptr) ownRenderer_ = makeRenderer();
  if (ownProduct_ == nullptr) ownProduct_ = makeProduct();
  ownProduct_->faces = faces;
  // Passes false for unchanged, since put does not know whether the drawing is the one from the
  // call before.
  ownRenderer_->render(k, drawing, false, *ownProduct_);
  return commit(k, *ownProduct_);
}

int frameFileName(std::int64_t k, const char* extension, char (&name)[kMaxFileNameLength]) {
  assert(k >= 1 && "frame numbers start at 1");
  assert(std::strlen(extension) <= 4 && "extensions have at most four characters");
  char* p = name;
  std::memcpy(p, "TEST", 4);
  p += 4;
  if (k < 10) *p++ = '0';
  // The last 5 bytes are kept for the extension and terminator. That leaves 23 for "TEST" and the
  // number, just enough for 19 digits.
  p = std::to_chars(p, name + kMaxFileNameLength - 5, k).ptr;
  const std::size_t n = std::strlen(extension);
  std::memcpy(p, extension, n);
  p[n] = '\0';
  return static_cast<int>(p + n - name);
}

SinkResult sinkFailure(const StoreFailure& f, std::string_view name) {
  return sinkFailure(f, name, name);
}

SinkResult sinkFailure(const StoreFailure& f, std::string_view name, std::string_view path) {
  SinkResult result;
  result.failedAction = f.inFolder ? "create a file in" : f.action;
  result.error = f.error;
  // For "out/TEST01.DAT" a folder failure names "out/". The result only views the caller's text,
  // so name and path must outlive it.
  result.failedName = f.inFolder ? folderOf(path) : name;
  return result;
}

std::string_view folderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "./";
  return path.substr(0, slash + 1);
}

SinkResult sinkStored(std::string_view name) {
  SinkResult result;
  result.stored = name;
  return result;
}

std::unique_ptr<FrameRenderer> PlotFileSink::makeRenderer() {
  return std::make_unique<PlotRenderer>(store_);
}

std::unique_ptr<FrameProduct> PlotFileSink::makeProduct() {
  auto product = std::make_unique<PlotProduct>();
  // The pending file is made here once and reused by each render of this product.
  product->pending = store_.makePending();
  return product;
}

SinkResult PlotFileSink::commit(std::int64_t, FrameProduct& product) {
  auto& plot = static_cast<PlotProduct&>(product);
  // A frame whose begin failed has nothing to complete, so the store's commit is not called for
  // it.
  if (plot.failure) return sinkFailure(*plot.failure, plot.name.view());
  if (const auto failure = store_.commit(*plot.pending)) {
    return sinkFailure(*failure, plot.name.view());
  }
  return sinkStored(plot.name.view());
}

}  // namespace tarvolk
