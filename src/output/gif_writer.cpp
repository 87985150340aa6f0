#include "output/gif_writer.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "output/atomic_file.hpp"
#include "output/raster.hpp"

namespace tarvolk {

namespace {

// GIF palettes have a power of two entries.
static_assert((kGifGreyLevels & (kGifGreyLevels - 1)) == 0, "a palette of 2, 4, 8 ... greys");

constexpr std::uint8_t greyOfLevel(int level) {
  return static_cast<std::uint8_t>((level * 255 + (kGifGreyLevels - 1) / 2) / (kGifGreyLevels - 1));
}

// Grey g has the level of the nearest palette grey, round(g * (levels - 1) / 255): the
// number of thresholds below or at g, threshold i being the least grey of level i + 1.
constexpr std::array<std::uint8_t, kGifGreyLevels - 1> kLevelThresholds = [] {
  std::array<std::uint8_t, kGifGreyLevels - 1> t{};
  for (int i = 0; i < kGifGreyLevels - 1; ++i) {
    int g = 0;
    while ((g * (kGifGreyLevels - 1) + 127) / 255 < i + 1) ++g;
    t[i] = static_cast<std::uint8_t>(g);
  }
  return t;
}();

// Greys to levels, in a form the compiler turns into vector code.
void quantiseRow(const std::uint8_t* __restrict greys, std::uint8_t* __restrict levels, int n) {
  for (int c = 0; c < n; ++c) {
    int level = 0;
    for (const std::uint8_t t : kLevelThresholds) level += greys[c] >= t ? 1 : 0;
    levels[c] = static_cast<std::uint8_t>(level);
  }
}

// The part of the screen an image covers.
struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Hands giflib's output to the file; a refused piece makes giflib fail the call.
int writeGifBytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* file = static_cast<BufferedFile*>(gif->UserData);
  if (file == nullptr) return 0;
  file->append(
      std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)));
  return file->failure() ? 0 : length;
}

bool putLoopForever(GifFileType* gif) {
  static const char kApplication[] = "NETSCAPE2.0";
  static const GifByteType kLoopCount[] = {1, 0, 0};  // sub-block 1: loop count 0, forever
  return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, kApplication) == GIF_OK &&
         EGifPutExtensionBlock(gif, 3, kLoopCount) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
}

bool putScreen(GifFileType* gif, int size) {
  std::array<GifColorType, kGifGreyLevels> colors{};
  for (int i = 0; i < kGifGreyLevels; ++i) {
    const std::uint8_t g = greyOfLevel(i);
    colors[i] = GifColorType{g, g, g};
  }
  ColorMapObject* palette = GifMakeMapObject(kGifGreyLevels, colors.data());
  if (palette == nullptr) return false;
  EGifSetGifVersion(gif, true);
  const bool ok = EGifPutScreenDesc(gif, size, size, 8, kGifGreyLevels - 1, palette) == GIF_OK;
  GifFreeMapObject(palette);
  return ok && putLoopForever(gif);
}

bool putFrameControl(GifFileType* gif, int delay) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = delay;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType bytes[4];
  const auto n = EGifGCBToExtension(&control, bytes);
  return EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), bytes) == GIF_OK;
}

// The used part of a drawing into another.
void copyDrawing(const Drawing& from, Drawing& to) {
  to.pointCount = from.pointCount;
  to.polylineCount = from.polylineCount;
  to.overflowed = from.overflowed;
  std::copy_n(from.ends.begin(), from.polylineCount, to.ends.begin());
  std::copy_n(from.points.begin(), from.pointCount, to.points.begin());
}

// Frames a pipeline holds at once (drawn, waiting to be drawn or waiting to be encoded):
// up to four, as long as their grey levels take at most 8 MiB, and never fewer than two.
constexpr int kMaxPipelineFrames = 4;
constexpr int kMinPipelineFrames = 2;
constexpr std::size_t kPipelineLevelBytes = std::size_t{8} << 20;
// Drawing takes longer than making a frame or encoding it, so two threads draw.
constexpr int kDrawingThreads = 2;

int pipelineFrames(int size) {
  const std::size_t pixels = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
  const auto fitting = static_cast<int>(std::min<std::size_t>(kPipelineLevelBytes / pixels, 64));
  return std::clamp(fitting, kMinPipelineFrames, kMaxPipelineFrames);
}

// What one drawing thread draws with: its raster and a row of its greys.
struct Painter {
  Painter(const ImageSettings& settings, double pictureSize)
      : raster(settings, pictureSize, Antialias::fast),
        greys(static_cast<std::size_t>(settings.size)) {}

  // The drawing's pixels as palette levels, size x size of them.
  void paint(const Drawing& d, std::uint8_t* levels) {
    raster.draw(d);
    const int size = raster.size();
    for (int r = 0; r < size; ++r) {
      raster.readGreyRow(r, greys.data());
      quantiseRow(greys.data(), levels + static_cast<std::ptrdiff_t>(r) * size, size);
    }
  }

  Raster raster;
  std::vector<std::uint8_t> greys;
};

}  // namespace

// The state of one animation: the painters, giflib's encoder and the palette levels of the
// frame before; with a pipeline, the frames in flight and the threads that draw and encode
// them.
struct GifSink::Encoder {
  // A frame on its way: its drawing (copied by put), then its palette levels.
  struct Slot {
    std::unique_ptr<Drawing> drawing = std::make_unique_for_overwrite<Drawing>();
    std::vector<std::uint8_t> levels;
    std::int64_t drawn = 0;  // under the mutex: the frame whose levels are complete here
  };

  Encoder(const ImageSettings& imageSettings, double side)
      : settings(imageSettings), pictureSize(side), size(imageSettings.size) {}
  ~Encoder() {
    stopThreads();
    close();
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Ends the GIF (giflib writes the trailer to the file it was opened on, if any) and frees
  // giflib's state. Precondition: no thread runs.
  void close() {
    if (gif == nullptr) return;
    int error = 0;
    EGifCloseFile(gif, &error);
    gif = nullptr;
  }

  // Makes the painters and the pixel buffers; false when they could not be made.
  bool allocate(int painterCount, int slotCount) {
    const auto pixels = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    try {
      for (int i = 0; i < painterCount; ++i) {
        painters.push_back(std::make_unique<Painter>(settings, pictureSize));
        if (!painters.back()->raster.isReady()) return false;
      }
      previous.assign(pixels, 0);
      slots.resize(static_cast<std::size_t>(slotCount));
      for (Slot& slot : slots) slot.levels.assign(pixels, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  Slot& slotOf(std::int64_t k) {
    return slots[static_cast<std::size_t>((k - 1) % std::ssize(slots))];
  }

  // The bounding rectangle of the pixels of now that differ from previous; a width of 0
  // when none does.
  Rect changedRect(const std::vector<std::uint8_t>& now) const {
    Rect box{size, 0, 0, 0};
    int right = -1;
    int bottom = -1;
    const auto bytes = static_cast<std::size_t>(size);
    for (int r = 0; r < size; ++r) {
      const std::uint8_t* a = now.data() + static_cast<std::ptrdiff_t>(r) * size;
      const std::uint8_t* b = previous.data() + static_cast<std::ptrdiff_t>(r) * size;
      if (std::memcmp(a, b, bytes) == 0) continue;
      int first = 0;
      while (a[first] == b[first]) ++first;
      int last = size - 1;
      while (a[last] == b[last]) --last;
      if (bottom < 0) box.top = r;
      bottom = r;
      box.left = std::min(box.left, first);
      right = std::max(right, last);
    }
    if (bottom < 0) return Rect{};
    box.width = right - box.left + 1;
    box.height = bottom - box.top + 1;
    return box;
  }

  // The image of frame k from its levels: all of it for the first frame, else what changed.
  // The levels become the frame before (levels gets the old buffer).
  bool encode(std::int64_t k, std::vector<std::uint8_t>& levels) {
    Rect box{0, 0, size, size};
    if (k > 1) {
      box = changedRect(levels);
      if (box.width == 0) box = Rect{0, 0, 1, 1};
    }
    if (!putFrameControl(gif, settings.delay)) return false;
    if (EGifPutImageDesc(gif, box.left, box.top, box.width, box.height, false, nullptr) != GIF_OK) {
      return false;
    }
    for (int r = box.top; r < box.top + box.height; ++r) {
      GifPixelType* row = levels.data() + static_cast<std::ptrdiff_t>(r) * size + box.left;
      if (EGifPutLine(gif, row, box.width) != GIF_OK) return false;
    }
    std::swap(previous, levels);
    return true;
  }

  // Frame k drawn and encoded on the caller's thread.
  bool drawAndEncode(std::int64_t k, const Drawing& d) {
    Slot& slot = slotOf(k);
    painters.front()->paint(d, slot.levels.data());
    return encode(k, slot.levels);
  }

  // Starts a drawing thread per painter and the encoding thread; false (and none runs)
  // when the system refuses a thread. They start with the clean-up's signals blocked, so
  // that those reach the thread that creates and commits the file (see AtomicFile).
  bool startThreads() {
    const CleanupSignalsBlocked blocked;  // inherited by every thread started here
    try {
      for (std::size_t i = 0; i < painters.size(); ++i) {
        threads.emplace_back([this, i] { drawLoop(*painters[i]); });
      }
      threads.emplace_back([this] { encodeLoop(); });
    } catch (const std::system_error&) {
      stopThreads();
      return false;
    }
    return true;
  }

  void stopThreads() {
    {
      const std::lock_guard lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
    threads.clear();
  }

  // Waits until frame k may take its slot (frame k - slots is encoded) or encoding failed;
  // then copies the drawing in and hands it on. False when encoding failed.
  bool submit(std::int64_t k, const Drawing& d) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return failed || k - encoded <= std::ssize(slots); });
    if (failed) return false;
    lock.unlock();
    copyDrawing(d, *slotOf(k).drawing);
    lock.lock();
    submitted = k;
    lock.unlock();
    changed.notify_all();
    return true;
  }

  // Waits until every submitted frame is encoded or encoding failed; true when encoded.
  bool drain() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return failed || encoded == submitted; });
    return !failed;
  }

  // Each drawing thread takes the next frame nobody draws yet.
  void drawLoop(Painter& painter) {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || failed || claimed < submitted; });
      if (stopping || failed) return;
      const std::int64_t k = ++claimed;
      lock.unlock();
      Slot& slot = slotOf(k);
      painter.paint(*slot.drawing, slot.levels.data());
      lock.lock();
      slot.drawn = k;
      changed.notify_all();
    }
  }

  // The encoding thread takes the frames in order as they are drawn.
  void encodeLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || slotOf(encoded + 1).drawn == encoded + 1; });
      if (stopping) return;
      const std::int64_t k = encoded + 1;
      lock.unlock();
      const bool ok = encode(k, slotOf(k).levels);
      lock.lock();
      if (ok) {
        encoded = k;
      } else {
        failed = true;
      }
      changed.notify_all();
      if (!ok) return;
    }
  }

  ImageSettings settings;
  double pictureSize;
  int size;
  GifFileType* gif = nullptr;
  std::vector<std::unique_ptr<Painter>> painters;  // one without a pipeline
  std::vector<std::uint8_t> previous;              // palette levels of the frame encoded last
  std::vector<Slot> slots;                         // one without a pipeline

  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable changed;
  // Under the mutex: the last frame put, the last one a drawing thread took, the last one
  // encoded, and how the threads are to go.
  std::int64_t submitted = 0;
  std::int64_t claimed = 0;
  std::int64_t encoded = 0;
  bool failed = false;
  bool stopping = false;
};

GifSink::GifSink(std::string name, const ImageSettings& settings, double pictureSize,
                 GifThreads threads, FileCalls calls)
    : name_(std::move(name)),
      settings_(settings),
      pictureSize_(pictureSize),
      threads_(threads),
      file_(calls) {
  assert(areImageSettingsValid(settings) && "image settings out of range");
  assert(pictureSize > 0 && "the picture square has no size");
}

GifSink::~GifSink() {
  if (encoder_ != nullptr) {
    encoder_->stopThreads();
    if (encoder_->gif != nullptr) encoder_->gif->UserData = nullptr;
  }
  encoder_.reset();
  file_.discard();
}

SinkResult GifSink::failure(const char* action, int error) {
  if (encoder_ != nullptr) {
    encoder_->stopThreads();
    if (encoder_->gif != nullptr) encoder_->gif->UserData = nullptr;
  }
  file_.discard();
  SinkResult result;
  result.failedAction = action;
  result.error = error;
  result.failedName = name_;
  return result;
}

SinkResult GifSink::encodingFailure() {
  if (file_.failure()) return failure(*file_.failure());
  const bool noMemory =
      encoder_->gif != nullptr && encoder_->gif->Error == E_GIF_ERR_NOT_ENOUGH_MEM;
  return failure("write", noMemory ? ENOMEM : EIO);
}

SinkResult GifSink::start() {
  const bool pipeline = threads_ == GifThreads::pipeline;
  encoder_ = std::make_unique<Encoder>(settings_, pictureSize_);
  const bool allocated = pipeline
                             ? encoder_->allocate(kDrawingThreads, pipelineFrames(settings_.size))
                             : encoder_->allocate(1, 1);
  if (!allocated) return failure("draw", ENOMEM);
  if (const auto f = file_.create(name_.c_str())) return failure(*f);
  int error = 0;
  encoder_->gif = EGifOpen(&file_, writeGifBytes, &error);
  if (encoder_->gif == nullptr) return failure("write", ENOMEM);
  if (!putScreen(encoder_->gif, settings_.size)) return encodingFailure();
  // Without the threads the frames are drawn and encoded here, as they come.
  pipelined_ = pipeline && encoder_->startThreads();
  return {};
}

SinkResult GifSink::put(std::int64_t k, const Drawing& drawing, std::string_view) {
  assert(k == framesPut_ + 1 && "frames come in order from 1");
  if (k == 1) {
    if (const SinkResult r = start(); r.failed()) return r;
  }
  if (pipelined_) {
    if (!encoder_->submit(k, drawing)) return threadFailure();
  } else {
    if (!encoder_->drawAndEncode(k, drawing)) return encodingFailure();
  }
  ++framesPut_;
  return {};
}

SinkResult GifSink::threadFailure() {
  encoder_->stopThreads();
  return encodingFailure();
}

SinkResult GifSink::finish() {
  if (framesPut_ == 0) return {};
  if (pipelined_) {
    const bool encoded = encoder_->drain();
    encoder_->stopThreads();
    if (!encoded) return encodingFailure();
  }
  encoder_->close();
  if (const auto f = file_.commit()) return failure(*f);
  SinkResult result;
  result.stored = name_;
  return result;
}

}  // namespace tarvolk
