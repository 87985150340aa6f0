#include "serve/pipeline_renderer.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/driver.hpp"
#include "app/output_choice.hpp"
#include "output/frame_sink.hpp"
#include "output/gif_writer.hpp"
#include "output/png_writer.hpp"
#include "output/svg_writer.hpp"
#include "serve/tar_archive.hpp"

namespace tarvolk {

namespace {

// The files one render makes, in memory: those being written (under their temporary
// names) and those complete (under their names, in the order they were completed).
struct MemoryFiles {
  struct File {
    std::string path;
    std::string bytes;
    bool open = false;
  };
  std::vector<File> files;
  std::vector<std::pair<std::string, std::string>> completed;
  std::size_t maxBytes = 0;
  std::size_t bytes = 0;
  bool tooLarge = false;
};

// The file calls of the sinks, turned to the render of this thread. A render draws and
// encodes every frame on its own thread, so each thread has at most one render's files.
thread_local MemoryFiles* tFiles = nullptr;
constexpr int kFirstMemoryFd = 1 << 20;

MemoryFiles::File* fileOf(int fd) {
  const int index = fd - kFirstMemoryFd;
  if (tFiles == nullptr || index < 0 || index >= static_cast<int>(tFiles->files.size())) {
    return nullptr;
  }
  return &tFiles->files[static_cast<std::size_t>(index)];
}

const FileCalls& memoryFileCalls() {
  static const FileCalls calls{
      [](const char* path, int, mode_t) -> int {
        if (tFiles == nullptr) return errno = EACCES, -1;
        tFiles->files.push_back({path, "", true});
        return kFirstMemoryFd + static_cast<int>(tFiles->files.size()) - 1;
      },
      [](int fd, const void* data, std::size_t size) -> ssize_t {
        MemoryFiles::File* file = fileOf(fd);
        if (file == nullptr) return errno = EBADF, -1;
        if (tFiles->bytes + size > tFiles->maxBytes) {
          tFiles->tooLarge = true;
          return errno = EFBIG, -1;
        }
        file->bytes.append(static_cast<const char*>(data), size);
        tFiles->bytes += size;
        return static_cast<ssize_t>(size);
      },
      [](int fd) -> int {
        MemoryFiles::File* file = fileOf(fd);
        if (file == nullptr) return errno = EBADF, -1;
        file->open = false;
        return 0;
      },
      [](const char* path) -> int {
        if (tFiles == nullptr) return errno = ENOENT, -1;
        for (MemoryFiles::File& file : tFiles->files) {
          if (file.path == path) {
            tFiles->bytes -= file.bytes.size();
            file = {};
          }
        }
        return 0;
      },
      [](const char* from, const char* to) -> int {
        if (tFiles == nullptr) return errno = ENOENT, -1;
        for (MemoryFiles::File& file : tFiles->files) {
          if (file.path == from) {
            tFiles->completed.emplace_back(to, std::move(file.bytes));
            file = {};
            return 0;
          }
        }
        return errno = ENOENT, -1;
      },
  };
  return calls;
}

// The plot-data files of a run, kept in memory.
class MemoryStore final : public FrameStore {
 public:
  explicit MemoryStore(MemoryFiles& files) : files_(files) {}
  std::optional<StoreFailure> store(const char* name, std::string_view text) override {
    if (files_.bytes + text.size() > files_.maxBytes) {
      files_.tooLarge = true;
      return StoreFailure{"write", EFBIG};
    }
    files_.bytes += text.size();
    files_.completed.emplace_back(name, std::string(text));
    return std::nullopt;
  }

 private:
  MemoryFiles& files_;
};

std::unique_ptr<FrameSink> memorySink(const OutputChoice& output, double pictureSize,
                                      FrameStore& store) {
  switch (output.format) {
    case OutputFormat::svg:
      return std::make_unique<SvgSink>(animationName(output), output.image, pictureSize,
                                       memoryFileCalls());
    case OutputFormat::gif:
      return std::make_unique<GifSink>(animationName(output), output.image, pictureSize,
                                       GifThreads::caller, memoryFileCalls());
    case OutputFormat::png:
      return std::make_unique<PngSink>(output.image, pictureSize, memoryFileCalls());
    case OutputFormat::dat:
      break;
  }
  return std::make_unique<PlotFileSink>(store);
}

// Hands only frame k of the run on to the sink, which so makes just that frame's file:
// the file of the whole run's frame k, without drawing and encoding the others.
class OneFrameSink final : public FrameSink {
 public:
  OneFrameSink(FrameSink& sink, std::int64_t k) : sink_(sink), k_(k) {}
  bool needsPlotText() const override { return sink_.needsPlotText(); }
  SinkResult put(std::int64_t k, const Drawing& drawing, std::string_view plotText) override {
    return k == k_ ? sink_.put(k, drawing, plotText) : SinkResult{};
  }
  SinkResult finish() override { return sink_.finish(); }

 private:
  FrameSink& sink_;
  std::int64_t k_;
};

// A console whose output goes to memory: the run's "file:" lines and error line.
struct MemoryConsole {
  MemoryConsole() {
    out = open_memstream(&outText, &outSize);
    err = open_memstream(&errText, &errSize);
  }
  ~MemoryConsole() {
    if (out != nullptr) std::fclose(out);
    if (err != nullptr) std::fclose(err);
    std::free(outText);
    std::free(errText);
  }
  std::string error() {
    if (err == nullptr) return "";
    std::fflush(err);
    std::string text(errText, errSize);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
  char* outText = nullptr;
  std::size_t outSize = 0;
  char* errText = nullptr;
  std::size_t errSize = 0;
};

struct ThreadFiles {
  explicit ThreadFiles(MemoryFiles& files) { tFiles = &files; }
  ~ThreadFiles() { tFiles = nullptr; }
};

}  // namespace

Rendered PipelineRenderer::render(const CheckedPreview& preview, std::size_t maxBytes) {
  const CommandLine& command = preview.command;
  MemoryFiles files;
  files.maxBytes = maxBytes;
  MemoryConsole memoryConsole;
  if (memoryConsole.out == nullptr || memoryConsole.err == nullptr) {
    return {"", RequestProblem{500, "", "the server is out of memory"}};
  }
  Console console{nullptr, memoryConsole.out, memoryConsole.err};
  const auto model = std::make_unique<Model>();
  static_cast<ModelParameters&>(*model) = command.parameters;
  MemoryStore store(files);
  bool ok = false;
  {
    const ThreadFiles scope(files);
    const auto sink = memorySink(command.output, model->pictureSize, store);
    if (preview.request.frame > 0) {
      OneFrameSink oneFrame(*sink, preview.request.frame);
      ok = runFrames(*model, console, oneFrame, 1, command.settings.reuse);
    } else {
      ok = runFrames(*model, console, *sink, 1, command.settings.reuse);
    }
  }
  if (files.tooLarge) {
    return {"", RequestProblem{413, "", "the answer would be larger than " +
                                             std::to_string(maxBytes >> 20) + " MiB"}};
  }
  if (!ok) return {"", RequestProblem{500, "", "the drawing failed: " + memoryConsole.error()}};
  const OutputFormat format = command.output.format;
  if (format == OutputFormat::svg || format == OutputFormat::gif) {
    if (files.completed.size() != 1) return {"", RequestProblem{500, "", "no animation was made"}};
    return {std::move(files.completed.front().second), std::nullopt};
  }
  if (preview.request.frame > 0) {
    if (files.completed.size() != 1) return {"", RequestProblem{500, "", "the frame is missing"}};
    return {std::move(files.completed.front().second), std::nullopt};
  }
  std::size_t size = kTarEndSize;
  for (const auto& [name, bytes] : files.completed) size += tarEntrySize(bytes.size());
  if (size > maxBytes) {
    return {"", RequestProblem{413, "", "the answer would be larger than " +
                                             std::to_string(maxBytes >> 20) + " MiB"}};
  }
  std::string archive;
  archive.reserve(size);
  for (const auto& [name, bytes] : files.completed) appendTarEntry(archive, name, bytes);
  appendTarEnd(archive);
  return {std::move(archive), std::nullopt};
}

}  // namespace tarvolk
