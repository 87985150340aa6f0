#include "serve/pipeline_renderer.hpp"

#include <malloc.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/frame_sink.hpp"
#include "output/frame_store.hpp"
#include "output/memory_files.hpp"
#include "run/console.hpp"
#include "run/driver.hpp"
#include "run/output_choice.hpp"
#include "serve/tar_archive.hpp"

namespace tarvolk {

namespace {

// Hands only frame k of the run on to a sink of a file per frame (not an animation's), which so
// renders and stores just that frame's file: the file of the whole run's frame k, without
// rendering the others. An animation's sink takes its frames from the first on, so it is
// never handed one (checkPreview refuses a frame of an animation).
class OneFrameSink final : public FrameSink {
 public:
  OneFrameSink(FrameSink& sink, std::int64_t k) : sink_(sink), k_(k) {}

  void beginRun(std::int64_t frameCount) override { sink_.beginRun(frameCount); }
  int maxFramesHeld() const override { return sink_.maxFramesHeld(); }
  bool wantsFaces() const override { return sink_.wantsFaces(); }
  int maxRenderers() const override { return sink_.maxRenderers(); }
  int maxRenderersOfUnchangedFrames() const override {
    return sink_.maxRenderersOfUnchangedFrames();
  }
  // The frame is cropped as in the whole run, which the run measures for it.
  std::optional<CropOrder> cropOrder() const override { return sink_.cropOrder(); }
  void cropTo(const PictureWindow& window) override { sink_.cropTo(window); }
  void prepare(int renderers, int products) override { sink_.prepare(renderers, products); }
  // The sink's renderer sees frame k alone, so for it no drawing is one it was given before.
  void render(int renderer, int product, std::int64_t k, const Drawing& drawing, bool,
              const FaceTriangles* faces) override {
    if (k == k_) sink_.render(renderer, product, k, drawing, false, faces);
  }
  SinkResult commit(std::int64_t k, int product) override {
    return k == k_ ? sink_.commit(k, product) : SinkResult{};
  }
  void release() override { sink_.release(); }
  SinkResult finish() override { return sink_.finish(); }

 private:
  FrameSink& sink_;
  std::int64_t k_;
};

// A console whose output goes to memory: the run's "file:" lines and error line.
class MemoryConsole {
 public:
  MemoryConsole()
      : out_(open_memstream(&outText_, &outSize_)), err_(open_memstream(&errText_, &errSize_)) {}
  ~MemoryConsole() {
    if (out_ != nullptr) std::fclose(out_);
    if (err_ != nullptr) std::fclose(err_);
    std::free(outText_);
    std::free(errText_);
  }
  MemoryConsole(const MemoryConsole&) = delete;
  MemoryConsole& operator=(const MemoryConsole&) = delete;

  bool isOpen() const { return out_ != nullptr && err_ != nullptr; }
  Console console() { return Console{nullptr, out_, err_}; }
  // The error line the run wrote, without its line end.
  std::string error() {
    std::fflush(err_);
    std::string text(errText_, errSize_);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

 private:
  char* outText_ = nullptr;
  std::size_t outSize_ = 0;
  char* errText_ = nullptr;
  std::size_t errSize_ = 0;
  std::FILE* out_;
  std::FILE* err_;
};

// The bound as people read it: "64 MiB", or "48 KiB" and "100 bytes" below a MiB.
std::string sizeText(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

Rendered tooLarge(std::size_t maxBytes) {
  return {"", RequestProblem{413, "", "the answer would be larger than " + sizeText(maxBytes)}};
}

Rendered failed(const std::string& why) {
  return {"", RequestProblem{500, "", "the drawing failed: " + why}};
}

using Files = std::vector<std::pair<std::string, std::string>>;

// The frame files as one archive, each under its base name (tarEntryName), in one buffer of
// the archive's exact size; each file's bytes are let go once copied, so that the files
// and the archive are not held whole at once for longer than it takes.
Rendered tarOf(Files& files, std::size_t maxBytes) {
  std::size_t size = kTarEndSize;
  std::vector<std::string_view> names;
  names.reserve(files.size());
  for (const auto& [path, bytes] : files) {
    const std::string_view name = tarEntryName(path);
    // checkPreview refuses a pattern whose names are too long; this holds whatever made them.
    if (name.empty() || name.size() > kMaxTarNameLength) return {"", tarNameProblem(path)};
    names.push_back(name);
    size += tarEntrySize(bytes.size());
  }
  // A pattern that numbers a folder (-o %d/walk.ext) gives every file the same base name.
  std::vector<std::string_view> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end()) {
    return {"", RequestProblem{422, "output",
                               "--output: the frame files' names without their folders repeat (" +
                                   std::string(*twice) +
                                   "); a tar archive holds them without folders"}};
  }
  if (size > maxBytes) return tooLarge(maxBytes);
  std::string archive;
  archive.reserve(size);
  for (std::size_t i = 0; i < files.size(); ++i) {
    appendTarEntry(archive, names[i], files[i].second);
    std::string().swap(files[i].second);
  }
  appendTarEnd(archive);
  return {std::move(archive), std::nullopt};
}

// The render into memory files, and from them the answer; filesBytes: the bytes the files
// held, for the trim after.
Rendered renderInMemory(const CheckedPreview& preview, std::size_t maxBytes,
                        const std::atomic<bool>& cancelled, std::size_t& filesBytes) {
  const CommandLine& command = preview.command;
  MemoryConsole memoryConsole;
  if (!memoryConsole.isOpen()) return failed("no memory for its console");
  Console console = memoryConsole.console();
  MemoryFiles files(maxBytes);
  bool ok = false;
  {
    // One job: every file is made, written and completed on this thread, in `files`.
    const MemoryFiles::Scope scope(files);
    DirectoryStore store(MemoryFiles::calls());
    const auto sink =
        makeSink(command.output, command.parameters, command.settings.animation, store,
                 std::nullopt, MemoryFiles::calls());
    // The run's own settings (hidden lines, reuse), on this thread alone, without a
    // progress line.
    RunSettings settings = command.settings;
    settings.jobs = 1;
    settings.progress = ProgressMode::off;
    settings.stop = &cancelled;
    if (preview.request.frame > 0) {
      assert(!isAnimation(command.output.format) && "a frame of an animation is refused");
      OneFrameSink oneFrame(*sink, preview.request.frame);
      ok = runFrames(command.parameters, console, oneFrame, settings);
    } else {
      ok = runFrames(command.parameters, console, *sink, settings);
    }
  }
  filesBytes = files.bytes();
  if (cancelled) return cancelledRender();
  if (files.overflowed()) return tooLarge(maxBytes);
  if (!ok) return failed(memoryConsole.error());
  Files completed = files.takeCompleted();
  const OutputFormat format = command.output.format;
  if (isAnimation(format) || preview.request.frame > 0) {
    if (completed.size() != 1)
      return failed("it made " + std::to_string(completed.size()) + " files");
    return {std::move(completed.front().second), std::nullopt};
  }
  return tarOf(completed, maxBytes);
}

}  // namespace

PipelineRenderer::PipelineRenderer() {
  // A fixed threshold (glibc's own grows to 32 MiB with every large block freed): the
  // answers and large frame files get mappings of their own, given back when freed.
  ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
}

Rendered PipelineRenderer::render(const CheckedPreview& preview, std::size_t maxBytes,
                                  const std::atomic<bool>& cancelled) {
  std::size_t filesBytes = 0;
  Rendered rendered = renderInMemory(preview, maxBytes, cancelled, filesBytes);
  // The memory a render freed stays in the malloc arena of its thread (and of the codecs'
  // threads, which start for every video) unless handed back: without this a server kept
  // hundreds of MiB after a crowd of large renders, and grew by tens of MiB with every video.
  if (isEncoded(preview.command.output.format) || filesBytes >= kTrimAfterBytes) {
    ::malloc_trim(0);
  }
  return rendered;
}

}  // namespace tarvolk
