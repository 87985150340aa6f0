// Where the frames of a run go, in two stages. A frame's costly work (its plot text and the
// temporary file it is written to, a picture's pixels and their encoding, a palette
// frame's grey levels, a text frame's group) is done by a FrameRenderer on a worker thread, into a
// FrameProduct; the sink's commit then takes the products on one thread strictly in frame
// order and only completes them: renames a frame's temporary file over its name, or appends
// the frame to the one animation file. Every file a commit completes is announced by the run
// with a "file:" line. The frame pipeline (run/frame_pipeline.hpp) drives both stages; with
// one job it runs them one after the other on the calling thread.
//
// Threads and calls, for a sink S:
//   calling thread, before any worker starts: S.beginRun(frameCount) (by the run's driver),
//     S.maxRenderers() and S.maxFramesHeld(), then S.makeRenderer() once per worker and
//     S.makeProduct() once per frame slot;
//   worker w, for each frame k it claims: R_w.render(k, drawing, unchanged, P) with a product
//     P no other thread touches meanwhile; renderers keep per-worker state (a raster, buffers)
//     and are used by one thread only; render may run for frames after a failed one;
//   calling thread, k = 1, 2, ... in order: S.commit(k, P) for the product rendered for k,
//     until one fails or the run stops; S.finish() after the last frame, never after a
//     failure;
//   calling thread, at the end (also after a failure or an exception): the products and
//     renderers are destroyed, workers joined first; a product's destructor removes what it
//     holds uncommitted (its temporary file), so frames after a failure leave nothing.
// The worker threads keep SIGINT, SIGTERM and SIGHUP blocked, so the signal clean-up runs
// on the calling thread and removes the temporary files workers created (AtomicFile).
//
// Adding a format: a product type holding what the ordered stage needs (a temporary file,
// pixels, text), a renderer turning a Drawing into it, and commit appending or renaming. An
// in-order encoder (a video stream) lives in the sink and is fed in commit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "output/frame_store.hpp"
#include "picture/drawing.hpp"
#include "picture/faces.hpp"

namespace tarvolk {

// What one call of a sink did. Names point into the sink or the product committed and stay
// valid until the next call of the sink.
struct SinkResult {
  std::string_view stored;             // the file this call completed, empty when none
  const char* failedAction = nullptr;  // "create", "write", ... when the call failed
  int error = 0;                       // the system's error number of the failure
  std::string_view failedName;         // the file that could not be stored
  std::string_view reason;             // why, in a library's words, when error is 0

  bool failed() const { return failedAction != nullptr; }
};

// One frame on its way from its renderer to the sink's commit. Each sink has its own kind;
// a renderer and commit get only products of their own sink's makeProduct. A product is
// used again for a later frame once committed. Its destructor leaves nothing behind.
class FrameProduct {
 public:
  virtual ~FrameProduct() = default;

  // The triangles of the frame's faces in picture coordinates (faces.hpp), for a renderer
  // that fills the chip beneath its lines: set by the pipeline before each render when the
  // run removes hidden lines or the sink wantsFaces(), nullptr otherwise. They belong to the
  // worker and are valid during that render only: what commit needs of them, render keeps.
  const FaceTriangles* faces = nullptr;
};

// The worker side of a sink: one per worker, used by that worker's thread only.
class FrameRenderer {
 public:
  virtual ~FrameRenderer() = default;
  // Makes frame k's product from its drawing, replacing what product held (committed or
  // never committed: a product given back to render holds nothing uncommitted). unchanged:
  // the drawing is the one this renderer was given for its last frame, unmodified (a flat
  // wave), so what depends on the drawing alone may be kept. Never throws and reports
  // nothing: a failure is kept in the product and reported by commit, in frame order.
  virtual void render(std::int64_t k, const Drawing& drawing, bool unchanged,
                      FrameProduct& product) = 0;
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;

  // The number of frames of the run, told once before anything else on the calling thread,
  // for what depends on it (the digits of the frames' numbers in their names).
  virtual void beginRun(std::int64_t frameCount) { static_cast<void>(frameCount); }
  // The most frames whose products may be held at once (memory), at least 1.
  virtual int maxFramesHeld() const { return 1 << 20; }
  // True when the renderers use the products' faces (a fill) even when the run shows every
  // line, so that the workers build them.
  virtual bool wantsFaces() const { return false; }
  // The most renderers that may exist at once (memory: a renderer of pictures holds a
  // whole image), at least 1; a run starts no more workers than this.
  virtual int maxRenderers() const { return 1 << 20; }
  // A renderer for one worker. Precondition: no worker runs.
  virtual std::unique_ptr<FrameRenderer> makeRenderer() = 0;
  // An empty product. Precondition: no worker runs.
  virtual std::unique_ptr<FrameProduct> makeProduct() = 0;
  // Completes frame k (1, 2, ... in order) from its product: reports the product's failure
  // or that of completing it (the product then holds nothing any more), or the file the
  // call completed.
  virtual SinkResult commit(std::int64_t k, FrameProduct& product) = 0;
  // After the last frame: completes what spans the whole run. Not called after a failure.
  virtual SinkResult finish() = 0;

  // Frame k rendered on this thread with the sink's own renderer and product, then
  // committed: for callers that hand frames over one at a time (tests, tools). faces: the
  // faces of the drawing's chip, handed to the renderer as a pipeline hands them
  // (FrameProduct::faces), or nullptr.
  // Precondition: as for commit; no pipeline uses this sink.
  SinkResult put(std::int64_t k, const Drawing& drawing, const FaceTriangles* faces = nullptr);

 private:
  std::unique_ptr<FrameRenderer> ownRenderer_;
  std::unique_ptr<FrameProduct> ownProduct_;
};

// Room for "TEST" + the digits of the largest frame number + ".DAT" + the terminator.
inline constexpr int kMaxFileNameLength = 4 + 19 + 4 + 1;

// Writes the name of frame k (1 or more) with the given extension (".DAT"): TEST01.DAT ..
// TEST09.DAT, TEST10.DAT, ..., TEST100.DAT. Returns the length of the name. The extension
// has at most four characters.
int frameFileName(std::int64_t k, const char* extension, char (&name)[kMaxFileNameLength]);

// A frame's own file name (frameFileName), kept in the products of the sinks that store one
// file per frame.
struct FrameFileName {
  char text[kMaxFileNameLength] = {};
  std::size_t length = 0;

  void set(std::int64_t k, const char* extension) {
    length = static_cast<std::size_t>(frameFileName(k, extension, text));
  }
  std::string_view view() const { return {text, length}; }
};

// The result of a failure of the file `name`, made as `path` (the name, or where its links
// lead). A failure of the folder (StoreFailure::inFolder) names the folder of the path,
// through its last slash ("./" for the current one): "create a file in" out/.
SinkResult sinkFailure(const StoreFailure& f, std::string_view name);
SinkResult sinkFailure(const StoreFailure& f, std::string_view name, std::string_view path);

// The folder of a path through its last slash, or "./".
std::string_view folderOf(std::string_view path);
// The result of a stored file `name`.
SinkResult sinkStored(std::string_view name);

// The plot-data files of a run: frame k's text (writePlotText) stored as TEST<k>.DAT
// through a FrameStore: written on the worker (FrameStore::begin), put under its name in
// commit. Failures: the store's ("create", "write").
class PlotFileSink final : public FrameSink {
 public:
  explicit PlotFileSink(FrameStore& store) : store_(store) {}
  std::unique_ptr<FrameRenderer> makeRenderer() override;
  std::unique_ptr<FrameProduct> makeProduct() override;
  SinkResult commit(std::int64_t k, FrameProduct& product) override;
  SinkResult finish() override { return {}; }

 private:
  FrameStore& store_;
};

}  // namespace tarvolk
