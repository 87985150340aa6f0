// The plot-data files of a run: frame k's text (writePlotText) stored as TEST<k>.DAT
// (testFrameNames: TEST01.DAT .. TEST09.DAT, TEST10.DAT, ..., TEST100.DAT) through a
// FrameStore: written on the worker (FrameStore::begin), put under its name in commit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "output/frame_names.hpp"
#include "output/frame_sink.hpp"
#include "output/frame_store.hpp"

namespace tarvolk {

// Writes the name of plot-data frame k (1 or more), TEST01.DAT ..., and returns its length.
int plotFrameName(std::int64_t k, char (&name)[kMaxFrameNameLength]);

// A plot-data frame on its way: its file begun in the store, or the failure that stopped it.
struct PlotProduct {
  std::unique_ptr<FrameStore::Pending> pending;
  FrameFileName name;
  std::optional<StoreFailure> failure;
};

// The renderers of a run whose frames are all unchanged (the flat default) and whose files
// are new: each frame is then one file created, written and closed, and two workers keep
// the committing thread's renames fed; more make the folder's lock, which every creation
// and rename in it takes, the bottleneck of the run.
inline constexpr int kUnchangedPlotRenderers = 2;

// Failures: the store's ("create", "write").
class PlotFileSink final : public ProductSink<PlotProduct> {
 public:
  explicit PlotFileSink(FrameStore& store) : store_(store) {}
  SinkResult finish() override { return {}; }
  // Looks whether the run's first frame file is there already (see
  // maxRenderersOfUnchangedFrames).
  void beginRun(std::int64_t frameCount) override;
  // An unchanged frame's text is the renderer's from before: its file alone is made. Where
  // the first frame's file stood at beginRun (a run over an earlier one's files), each
  // frame also ends the removal of the file it replaced (see AtomicFile), work that spreads
  // over every worker: then no bound; otherwise (and before beginRun: none)
  // kUnchangedPlotRenderers.
  int maxRenderersOfUnchangedFrames() const override;

 private:
  std::unique_ptr<ProductRenderer<PlotProduct>> makeRenderer() override;
  std::unique_ptr<PlotProduct> makeProduct() override;
  SinkResult commitProduct(std::int64_t k, PlotProduct& product) override;

  FrameStore& store_;
  bool replacesFiles_ = true;
};

}  // namespace tarvolk
