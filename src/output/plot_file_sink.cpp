/*
 * Makes a frame's plot file in two stages: a renderer puts the text into its own buffer and begins
 * the file in the store, then commitProduct finishes it or reports the failure that the render
 * left in the product. beginRun comes before the question for the renderer limit, which depends on
 * what it found.
 */
#include "output/plot_file_sink.hpp"

#include "output/plot_writer.hpp"

namespace tarvolk {

namespace {

// The digits of the plot-data frames' numbers: two at least (testFrameNames).
constexpr int kPlotNameDigits = 2;

// Each worker's text buffer, large enough for any frame.
class PlotRenderer final : public ProductRenderer<PlotProduct> {
 public:
  explicit PlotRenderer(FrameStore& store)
      : store_(store),
        names_(testFrameNames(".DAT")),
        text_(std::make_unique_for_overwrite<PlotText>()) {
    text_->clear();
  }

  void render(std::int64_t k, const Drawing& drawing, bool unchanged, const FaceTriangles*,
              PlotProduct& plot) override {
    // A renderer's first frame may already be marked unchanged while its buffer is still empty;
    // hasText_ makes it write the text then.
    if (!unchanged || !hasText_) writePlotText(drawing, *text_);
    hasText_ = true;
    plot.name.set(names_, kPlotNameDigits, k);
    plot.failure = store_.begin(*plot.pending, plot.name.text, text_->view());
  }

 private:
  FrameStore& store_;
  FrameNamePattern names_;
  std::unique_ptr<PlotText> text_;
  bool hasText_ = false;
};

}  // namespace

int plotFrameName(std::int64_t k, char (&name)[kMaxFrameNameLength]) {
  return formatFrameName(testFrameNames(".DAT"), kPlotNameDigits, k, name);
}

void PlotFileSink::beginRun(std::int64_t) {
  char first[kMaxFrameNameLength];
  plotFrameName(1, first);
  // Frame 1 stands for the whole run: with TEST02.DAT there but no TEST01.DAT, this is false.
  replacesFiles_ = store_.holds(first);
}

int PlotFileSink::maxRenderersOfUnchangedFrames() const {
  return replacesFiles_ ? maxRenderers() : kUnchangedPlotRenderers;
}

std::unique_ptr<ProductRenderer<PlotProduct>> PlotFileSink::makeRenderer() {
  return std::make_unique<PlotRenderer>(store_);
}

std::unique_ptr<PlotProduct> PlotFileSink::makeProduct() {
  auto product = std::make_unique<PlotProduct>();
  product->pending = store_.makePending();
  return product;
}

SinkResult PlotFileSink::commitProduct(std::int64_t, PlotProduct& plot) {
  // The name is set before the file is begun, so this report has it too.
  if (plot.failure) return sinkFailure(*plot.failure, plot.name.view());
  if (const auto failure = store_.commit(*plot.pending)) {
    return sinkFailure(*failure, plot.name.view());
  }
  return sinkStored(plot.name.view());
}

}  // namespace tarvolk
