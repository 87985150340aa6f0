// The renderer of the server: a checked preview drawn through the program's own run (the
// frame pipeline, the frame reuse of a flat wave, the sinks of every format) into memory,
// so that its bytes are those the command line writes into files.
#pragma once

#include "output/atomic_file.hpp"
#include "serve/renderer.hpp"

namespace tarvolk {

class PipelineRenderer final : public Renderer {
 public:
  // The renders that may run at once: each holds at most two of the process's atomic
  // files at a time (a frame file and an animation), so that many leave room for the rest.
  static constexpr int kMaxRendersAtOnce = kMaxOpenAtomicFiles / 4;

  // Blocks of at least this many bytes get a mapping of their own (M_MMAP_THRESHOLD), and
  // a render whose files held at least kTrimAfterBytes hands the memory it freed back to
  // the system (malloc_trim), so that a server's memory falls back after large renders.
  static constexpr int kMmapThreshold = 64 << 10;
  static constexpr std::size_t kTrimAfterBytes = std::size_t{1} << 20;

  // Sets the process's malloc threshold to kMmapThreshold.
  PipelineRenderer();

  // Each render computes its frames on the calling thread alone; the server runs several
  // renders at once instead.
  Rendered render(const CheckedPreview& preview, std::size_t maxBytes,
                  const std::atomic<bool>& cancelled) override;
};

}  // namespace tarvolk
