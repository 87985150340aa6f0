// Where the frames of a run go, in two stages. A frame's costly work (its plot text and the
// temporary file it is written to, a picture's pixels and their encoding, a palette frame's
// grey levels, a text frame's group) is done by one of the sink's renderers on a worker
// thread, into one of its products; the sink's commit then takes the products on one thread
// strictly in frame order and only completes them: renames a frame's temporary file over its
// name, or appends the frame to the one animation file. Every file a commit completes is
// announced by the run with a "file:" line. The frame pipeline (run/frame_pipeline.hpp)
// drives both stages; with one job it runs them one after the other on the calling thread.
//
// Threads and calls, for a sink S:
//   calling thread, before any worker starts: S.beginRun(frameCount) (by the run's driver),
//     with S.cropOrder() S.cropTo(window) once the run has measured the frames,
//     S.maxRenderers(), S.maxRenderersOfUnchangedFrames() and S.maxFramesHeld(), then
//     S.prepare(workers, frame slots);
//   worker w, for each frame k it claims: S.render(w, p, k, drawing, unchanged, faces) with
//     a product p no other thread touches meanwhile; renderers keep per-worker state (a
//     raster, buffers) and are used by one thread only; render may run for frames after a
//     failed one;
//   calling thread, k = 1, 2, ... in order: S.commit(k, p) for the product rendered for k,
//     until one fails or the run stops; S.finish() after the last frame, never after a
//     failure;
//   calling thread, at the end (also after a failure or an exception): S.release(), workers
//     joined first; a product's destructor removes what it holds uncommitted (its temporary
//     file), so frames after a failure leave nothing.
// The worker threads keep SIGINT, SIGTERM and SIGHUP blocked, so the signal clean-up runs
// on the calling thread and removes the temporary files workers created (AtomicFile).
//
// Adding a format: a product type holding what the ordered stage needs (a temporary file,
// pixels, text), a ProductRenderer turning a Drawing into it, and a ProductSink whose commit
// renames; an animation is an AnimationSink (animation_sink.hpp) whose encoder appends each
// product to the one file in commit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "output/frame_store.hpp"
#include "output/image_settings.hpp"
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

// The side of a sink the frame pipeline drives. The sink keeps its renderers (one per
// worker, numbered from 0) and its products (one per frame slot, numbered from 0) itself,
// each of its own type (ProductSink below), so that a frame is only ever rendered into and
// committed from a product of the sink's own kind. A product is used again for a later
// frame once committed; releasing it leaves nothing behind.
class FrameSink {
 public:
  virtual ~FrameSink() = default;

  // The number of frames of the run, told once before anything else on the calling thread,
  // for what depends on it (the digits of the frames' numbers in their names).
  virtual void beginRun(std::int64_t frameCount) { static_cast<void>(frameCount); }
  // The most frames whose products may be held at once (memory), at least 1.
  virtual int maxFramesHeld() const { return 1 << 20; }
  // True when the renderers use the frames' faces (a fill) even when the run shows every
  // line, so that the workers build them.
  virtual bool wantsFaces() const { return false; }
  // The most renderers that may exist at once (memory: a renderer of pictures holds a
  // whole image), at least 1; a run starts no more workers than this.
  virtual int maxRenderers() const { return 1 << 20; }
  // A sink of pictures cropped to the drawings (ImageSettings::crop) tells how the run
  // measures them (CropOrder; see picture_bounds.hpp); nothing: the sink does not crop.
  virtual std::optional<CropOrder> cropOrder() const { return std::nullopt; }
  // The window the pictures keep, measured over every frame of the run; told on the
  // calling thread after beginRun and before prepare. Only a sink that crops is told.
  virtual void cropTo(const PictureWindow& window) { static_cast<void>(window); }
  // The most renderers worth running when every frame is unchanged (the first drawing
  // reused, see render), at least 1: for a sink whose unchanged frame costs little beyond
  // its file's creation and rename, which the folder serialises, a few; more would only
  // wait for the folder. Within maxRenderers.
  virtual int maxRenderersOfUnchangedFrames() const { return maxRenderers(); }
  // Makes `renderers` renderers and `products` empty products, in place of those made
  // before (released first). Precondition: no worker runs; both at least 1.
  virtual void prepare(int renderers, int products) = 0;
  // Makes frame k's product in slot `product` from its drawing with renderer `renderer`,
  // replacing what the product held (committed or never committed: a product given back to
  // render holds nothing uncommitted). unchanged: the drawing is the one this renderer was
  // given for its last frame, unmodified (a flat wave), so what depends on the drawing alone
  // may be kept. faces: the triangles of the frame's faces in picture coordinates
  // (faces.hpp) when the run removes hidden lines or the sink wantsFaces(), nullptr
  // otherwise; they belong to the worker and are valid during this call only: what commit
  // needs of them, the renderer keeps. Never throws and reports nothing: a failure is kept
  // in the product and reported by commit, in frame order.
  // Thread: a renderer and a product are used by one thread at a time.
  virtual void render(int renderer, int product, std::int64_t k, const Drawing& drawing,
                      bool unchanged, const FaceTriangles* faces) = 0;
  // Completes frame k (1, 2, ... in order) from the product it was rendered into: reports
  // the product's failure or that of completing it (the product then holds nothing any
  // more), or the file the call completed.
  virtual SinkResult commit(std::int64_t k, int product) = 0;
  // Destroys the renderers and the products; a product's uncommitted file is removed.
  // Precondition: no worker runs.
  virtual void release() = 0;
  // After the last frame: completes what spans the whole run. Not called after a failure.
  virtual SinkResult finish() = 0;

  // Frame k rendered on this thread with a renderer and product of the sink's own, then
  // committed: for callers that hand frames over one at a time (tests, tools). faces: the
  // faces of the drawing's chip, handed to the renderer as a pipeline hands them, or
  // nullptr. Precondition: as for commit; no pipeline uses this sink.
  SinkResult put(std::int64_t k, const Drawing& drawing, const FaceTriangles* faces = nullptr);

 private:
  bool prepared_ = false;  // put made its renderer and product
};

// The worker side of a sink whose frames are Products: one per worker, used by that
// worker's thread only.
template <class Product>
class ProductRenderer {
 public:
  virtual ~ProductRenderer() = default;
  // See FrameSink::render.
  virtual void render(std::int64_t k, const Drawing& drawing, bool unchanged,
                      const FaceTriangles* faces, Product& product) = 0;
};

// A sink whose frames are Products: it makes and keeps them and its renderers, and hands
// each of its own commits a Product, so no renderer or commit ever sees another kind.
template <class Product>
class ProductSink : public FrameSink {
 public:
  void prepare(int renderers, int products) final {
    release();
    for (int i = 0; i < renderers; ++i) renderers_.push_back(makeRenderer());
    for (int i = 0; i < products; ++i) products_.push_back(makeProduct());
  }
  void render(int renderer, int product, std::int64_t k, const Drawing& drawing, bool unchanged,
              const FaceTriangles* faces) final {
    renderers_[static_cast<std::size_t>(renderer)]->render(
        k, drawing, unchanged, faces, *products_[static_cast<std::size_t>(product)]);
  }
  SinkResult commit(std::int64_t k, int product) final {
    return commitProduct(k, *products_[static_cast<std::size_t>(product)]);
  }
  void release() final {
    products_.clear();
    renderers_.clear();
  }

 protected:
  // A renderer for one worker. Precondition: no worker runs.
  virtual std::unique_ptr<ProductRenderer<Product>> makeRenderer() = 0;
  // An empty product. Precondition: no worker runs.
  virtual std::unique_ptr<Product> makeProduct() = 0;
  // See FrameSink::commit.
  virtual SinkResult commitProduct(std::int64_t k, Product& product) = 0;

 private:
  std::vector<std::unique_ptr<ProductRenderer<Product>>> renderers_;
  std::vector<std::unique_ptr<Product>> products_;
};

// The result of a failure of the file `name`, made as `path` (the name, or where its links
// lead). A failure of the folder (StoreFailure::inFolder) names the folder of the path,
// through its last slash ("./" for the current one): "create a file in" out/.
SinkResult sinkFailure(const StoreFailure& f, std::string_view name);
SinkResult sinkFailure(const StoreFailure& f, std::string_view name, std::string_view path);

// The result of a stored file `name`.
SinkResult sinkStored(std::string_view name);

}  // namespace tarvolk
