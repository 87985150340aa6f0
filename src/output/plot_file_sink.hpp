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

// Failures: the store's ("create", "write").
class PlotFileSink final : public ProductSink<PlotProduct> {
 public:
  explicit PlotFileSink(FrameStore& store) : store_(store) {}
  SinkResult finish() override { return {}; }

 private:
  std::unique_ptr<ProductRenderer<PlotProduct>> makeRenderer() override;
  std::unique_ptr<PlotProduct> makeProduct() override;
  SinkResult commitProduct(std::int64_t k, PlotProduct& product) override;

  FrameStore& store_;
};

}  // namespace tarvolk
