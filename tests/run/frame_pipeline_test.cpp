// The frame pipeline: frames drawn and rendered on workers, committed in frame order on the
// calling thread, and what a run leaves when a frame fails.
#include "run/frame_pipeline.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/animation.hpp"
#include "core/model.hpp"
#include "frame/frame.hpp"
#include "frame/hidden_frame.hpp"
#include "geometry/wave.hpp"
#include "output/atomic_file.hpp"
#include "output/frame_store.hpp"
#include "output/plot_writer.hpp"
#include "run/driver.hpp"
#include "support/fault_folder.hpp"
#include "support/file_faults.hpp"
#include "support/frame_text.hpp"
#include "support/run_lines.hpp"
#include "support/run_program.hpp"
#include "support/sink_runs.hpp"

namespace tarvolk {
namespace {

using test_support::FileFaults;
using test_support::gFileFaults;
using test_support::readFile;
using test_support::TempConsole;
using test_support::writeFile;

// The workers share the run's parameters and read them only: the pipeline takes them const.
static_assert(std::is_same_v<decltype(&runFramePipeline),
                             bool (*)(const ModelParameters&, FrameSink&, const PipelineSettings&,
                                      const CommitObserver&, PipelineCounts*)>);

// The walking chip: a bent body seen at an angle, so that frames differ by phase.
void setWalkingModel(ModelParameters& m) {
  m = ModelParameters{};
  initParameters(m);
  m.waveAmplitude = 1.0;
  m.viewYawDeg = 30.0;
  m.viewPitchDeg = 25.0;
}

// The threads of this process now.
std::size_t threadCount() {
  return test_support::listDirectory("/proc/self/task").size();
}

// The threads of the process before any run: the test's own, and a sanitizer's. Taken
// when the first PipelineTest starts.
std::size_t threadsBeforeRuns() {
  static const std::size_t count = threadCount();
  return count;
}

// The threads of this process once those that have been joined are gone from /proc, which
// may list them for a moment after the join; gives up after a second.
std::size_t threadCountAfterJoins() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::size_t count = threadCount();
  while (count > threadsBeforeRuns() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = threadCount();
  }
  return count;
}

long threadId() {
  return static_cast<long>(::syscall(SYS_gettid));
}

// What a RecordingSink's renderer was given for one frame, and where.
struct RecordedFrame {
  std::int64_t k = 0;
  int points = 0;
  int polylines = 0;
  std::vector<Point3> vertices;
  std::string text;
  bool unchanged = false;
  int faces = -1;  // the triangles the product's faces held while rendered; -1: none given
  std::thread::id renderThread;
  std::thread::id commitThread;
  bool committedElsewhere = false;  // areFilesCommittedElsewhere() during the render
};

struct RecordedProduct {
  RecordedFrame frame;
};

// A sink that keeps, for every frame, what its renderer was given and where, and where it
// was committed. Hooks let a test hold a renderer or fail a frame.
class RecordingSink final : public ProductSink<RecordedProduct> {
 public:
  using Frame = RecordedFrame;

  // Called on the renderer's thread before it renders frame k.
  std::function<void(std::int64_t k)> beforeRender;
  std::int64_t failAt = 0;  // commit of this frame fails ("write", EIO); 0: none
  int maxHeld = 1 << 20;
  bool facesWanted = false;
  int mostRenderers = 1 << 20;           // the sink's maxRenderers
  int mostUnchangedRenderers = 1 << 20;  // the sink's maxRenderersOfUnchangedFrames

  std::vector<Frame> frames;
  std::size_t mostThreads = 0;
  int finishes = 0;
  std::atomic<int> renderers{0};

  int maxFramesHeld() const override { return maxHeld; }
  bool wantsFaces() const override { return facesWanted; }
  int maxRenderers() const override { return mostRenderers; }
  int maxRenderersOfUnchangedFrames() const override { return mostUnchangedRenderers; }

  std::unique_ptr<ProductRenderer<RecordedProduct>> makeRenderer() override {
    ++renderers;
    return std::make_unique<Renderer>(*this);
  }
  std::unique_ptr<RecordedProduct> makeProduct() override {
    return std::make_unique<RecordedProduct>();
  }

  SinkResult commitProduct(std::int64_t k, RecordedProduct& product) override {
    Frame frame = product.frame;
    frame.commitThread = std::this_thread::get_id();
    frames.push_back(frame);
    mostThreads = std::max(mostThreads, threadCount());
    if (k == failAt || frame.k != k) return sinkFailure(StoreFailure{"write", EIO}, "frame");
    return {};
  }
  SinkResult finish() override {
    ++finishes;
    return {};
  }

 private:
  class Renderer final : public ProductRenderer<RecordedProduct> {
   public:
    explicit Renderer(RecordingSink& sink) : sink_(sink) {}
    void render(std::int64_t k, const Drawing& d, bool unchanged, const FaceTriangles* faces,
                RecordedProduct& product) override {
      if (sink_.beforeRender) sink_.beforeRender(k);
      Frame& frame = product.frame;
      frame.k = k;
      frame.points = d.pointCount;
      frame.polylines = d.polylineCount;
      frame.vertices.assign(d.points.begin(), d.points.begin() + d.pointCount);
      writePlotText(d, *text_);
      frame.text = std::string(text_->view());
      frame.unchanged = unchanged;
      frame.faces = faces == nullptr ? -1 : faces->count;
      frame.renderThread = std::this_thread::get_id();
      frame.committedElsewhere = areFilesCommittedElsewhere();
    }

   private:
    RecordingSink& sink_;
    std::unique_ptr<PlotText> text_ = std::make_unique_for_overwrite<PlotText>();
  };
};

bool sameVertices(const std::vector<Point3>& a, const std::vector<Point3>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](Point3 p, Point3 q) { return p.x == q.x && p.y == q.y && p.z == q.z; });
}

class PipelineTest : public ::testing::Test {
 protected:
  PipelineTest() {
    initParameters(*model);
    threadsBeforeRuns();
  }

  ModelParameters& m() { return *model; }

  // The pipeline over m() into sink, counting the commits observed.
  bool run(RecordingSink& sink, int jobs, PipelineCounts* counts = nullptr,
           HiddenLines hiddenLines = HiddenLines::show) {
    PipelineSettings settings;
    settings.jobs = jobs;
    settings.reuseFirstDrawing = isWaveFlat(m());
    settings.hiddenLines = hiddenLines;
    observed = 0;
    return runFramePipeline(
        m(), sink, settings,
        [this](std::int64_t k, const SinkResult& r) {
          observed = k;
          return !r.failed();
        },
        counts);
  }

  std::unique_ptr<ModelParameters> model = std::make_unique<ModelParameters>();
  std::int64_t observed = 0;
};

// Whatever the job count, the sink commits the same frames in the same order on the
// calling thread; with workers every frame is rendered on one of them, with one job on the
// calling thread; a flat run draws frame 1 once per worker and renders it for every frame.
TEST_F(PipelineTest, EveryJobCountCommitsTheSameFramesInOrderOnTheCallingThread) {
  const struct {
    const char* what;
    bool walking;
    int frames;
  } cases[] = {
      {"one walking frame", true, 1},         {"two walking frames", true, 2},
      {"five walking frames", true, 5},       {"seventeen walking frames", true, 17},
      {"flat frames, drawn once", false, 12},
  };
  for (const auto& c : cases) {
    std::vector<RecordingSink::Frame> single;
    for (const int jobs : {1, 2, 3, 8, 100}) {
      const std::string context = std::string(c.what) + ", jobs " + std::to_string(jobs);
      if (c.walking) {
        setWalkingModel(m());
      } else {
        initParameters(m());
      }
      m().frameCount = c.frames;
      RecordingSink sink;
      PipelineCounts counts;
      ASSERT_TRUE(run(sink, jobs, &counts)) << context;
      EXPECT_EQ(sink.finishes, 0) << context << ": the pipeline does not finish the sink";
      EXPECT_EQ(threadCountAfterJoins(), threadsBeforeRuns())
          << context << ": a worker outlived the run";
      ASSERT_EQ(sink.frames.size(), static_cast<std::size_t>(c.frames)) << context;
      const int workers = std::min({jobs, c.frames, kMaxFrameWorkers});
      EXPECT_EQ(counts.workers, workers == 1 ? 0 : workers) << context;
      EXPECT_EQ(sink.renderers, workers) << context << ": one renderer per worker";
      if (workers == 1) {
        EXPECT_EQ(sink.mostThreads, threadsBeforeRuns()) << context << ": a thread was started";
      } else if (c.frames > 2 * workers) {
        EXPECT_EQ(sink.mostThreads, threadsBeforeRuns() + workers) << context;
      }
      if (c.walking) {
        EXPECT_EQ(counts.framesDrawn, c.frames) << context;
      } else {
        EXPECT_GE(counts.framesDrawn, 1) << context;
        EXPECT_LE(counts.framesDrawn, workers) << context << ": drawn more than once a worker";
      }
      if (jobs == 1) single = sink.frames;
      for (std::size_t i = 0; i < sink.frames.size(); ++i) {
        const RecordingSink::Frame& frame = sink.frames[i];
        const std::string where = context + ", frame " + std::to_string(i + 1);
        EXPECT_EQ(frame.k, static_cast<std::int64_t>(i + 1)) << where;
        EXPECT_EQ(frame.commitThread, std::this_thread::get_id()) << where;
        EXPECT_EQ(frame.renderThread == std::this_thread::get_id(), workers == 1) << where;
        EXPECT_EQ(frame.committedElsewhere, workers != 1)
            << where << ": a worker's files are committed by the calling thread";
        EXPECT_EQ(frame.points, single[i].points) << where;
        EXPECT_EQ(frame.polylines, single[i].polylines) << where;
        EXPECT_TRUE(sameVertices(frame.vertices, single[i].vertices)) << where;
        EXPECT_EQ(frame.text, single[i].text) << where;
        if (c.walking) {
          EXPECT_FALSE(frame.unchanged) << where;
        }
      }
    }
  }
}

// An animated run draws every frame from the parameters of that frame, on any worker, even
// where the run's own wave is flat and its drawing would otherwise be reused; the run's
// parameters stay as they were.
TEST_F(PipelineTest, AnAnimatedRunDrawsEachFrameFromItsOwnParameters) {
  initParameters(m());  // a flat wave: every frame of a still run has the same drawing
  m().frameCount = 9;
  m().pinCount = 16;
  Animation turn;
  turn.settings[0].parameter = ParameterId::viewYawDeg;
  turn.settings[0].shape = AnimationShape::loop;
  turn.settings[0].keyCount = 2;
  turn.settings[0].keys = {0, 360};
  turn.settings[1].parameter = ParameterId::waveAmplitude;
  turn.settings[1].keyCount = 2;
  turn.settings[1].keys = {0, 0.75};
  turn.count = 2;
  const ModelParameters before = m();
  // Each frame drawn on its own, straight from its parameters.
  std::vector<std::string> expected;
  auto scratch = std::make_unique<FrameScratch>();
  auto drawing = std::make_unique<Drawing>();
  auto text = std::make_unique<PlotText>();
  for (int k = 1; k <= m().frameCount; ++k) {
    ModelParameters frame{};
    frameParameters(m(), turn, k, frame);
    startFrame(frame, *scratch, k);
    drawFrame(frame, *scratch, *drawing);
    writePlotText(*drawing, *text);
    expected.emplace_back(text->view());
  }
  for (const int jobs : {1, 3}) {
    const std::string context = "jobs " + std::to_string(jobs);
    PipelineSettings settings;
    settings.jobs = jobs;
    settings.reuseFirstDrawing = true;  // asked for, but an animation's frames differ
    settings.animation = &turn;
    RecordingSink sink;
    PipelineCounts counts;
    ASSERT_TRUE(runFramePipeline(
        m(), sink, settings, [](std::int64_t, const SinkResult& r) { return !r.failed(); },
        &counts))
        << context;
    EXPECT_EQ(counts.framesDrawn, m().frameCount) << context;
    ASSERT_EQ(sink.frames.size(), expected.size()) << context;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(sink.frames[i].text, expected[i]) << context << ", frame " << i + 1;
      EXPECT_FALSE(sink.frames[i].unchanged) << context << ", frame " << i + 1;
    }
    EXPECT_NE(sink.frames[0].text, sink.frames[1].text) << context;
    EXPECT_EQ(m().viewYawDeg, before.viewYawDeg) << context << ": the run's parameters changed";
    EXPECT_EQ(m().waveAmplitude, before.waveAmplitude) << context;
  }
}

// With remove every renderer gets the frame's visible pieces (as removeHiddenLinesOfFrame
// makes them from the frame's drawing) and the frame's faces in the product; with show the
// wire frame, and the faces only when the sink wants them. Whatever the job count, and for
// a flat wave whose first drawing is rendered again.
TEST_F(PipelineTest, WorkersRemoveHiddenLinesBeforeRenderingAndHandOverTheFaces) {
  const struct {
    const char* what;
    HiddenLines hiddenLines;
    bool facesWanted;
  } cases[] = {{"show", HiddenLines::show, false},
               {"show, faces wanted", HiddenLines::show, true},
               {"remove", HiddenLines::remove, false}};
  auto wire = std::make_unique<Drawing>();
  auto scratch = std::make_unique<FrameScratch>();
  auto tables = makeHiddenLineTables();
  for (const double amplitude : {1.0, 0.0}) {
    setWalkingModel(m());
    m().waveAmplitude = amplitude;
    m().frameCount = 5;
    m().pinCount = 16;
    for (const auto& c : cases) {
      for (const int jobs : {1, 3}) {
        const std::string context = std::string(c.what) + ", amplitude " +
                                    std::to_string(amplitude) + ", jobs " + std::to_string(jobs);
        RecordingSink sink;
        sink.facesWanted = c.facesWanted;
        ASSERT_TRUE(run(sink, jobs, nullptr, c.hiddenLines)) << context;
        ASSERT_EQ(sink.frames.size(), 5u) << context;
        for (const RecordingSink::Frame& frame : sink.frames) {
          startFrame(m(), *scratch, amplitude == 0.0 ? 1 : frame.k);
          drawFrame(m(), *scratch, *wire);
          buildFaces(m(), *scratch, *wire, tables->faces);
          const int faces = tables->faces.count;
          if (c.hiddenLines == HiddenLines::remove) {
            ASSERT_TRUE(removeHiddenLinesOfFrame(m(), *scratch, *wire, *tables)) << context;
          }
          const std::vector<Point3> expected(wire->points.begin(),
                                             wire->points.begin() + wire->pointCount);
          EXPECT_TRUE(sameVertices(frame.vertices, expected)) << context << ", frame " << frame.k;
          EXPECT_EQ(frame.polylines, wire->polylineCount) << context << ", frame " << frame.k;
          const bool given = c.facesWanted || c.hiddenLines == HiddenLines::remove;
          EXPECT_EQ(frame.faces, given ? faces : -1) << context << ", frame " << frame.k;
        }
      }
    }
  }
}

// Where every frame reuses the first drawing, a run starts no more workers than the sink
// wants for unchanged frames, and keeps the ring of the jobs (two frames a job) for them;
// frames that are drawn, an animation's among them, get every job.
TEST_F(PipelineTest, UnchangedFramesGetTheWorkersTheSinkWantsForThemAndTheRingOfTheJobs) {
  const struct {
    const char* what;
    bool walking;
    bool animated;
    int jobs;
    int unchangedRenderers;  // the sink's maxRenderersOfUnchangedFrames
    int workers;             // the workers the run starts (0: the calling thread alone)
    int held;                // the most frames held while frame 1's commit is held up
  } cases[] = {
      {"flat, 8 jobs, 2 for unchanged frames", false, false, 8, 2, 2, 16},
      {"flat, 15 jobs, 3 for unchanged frames", false, false, 15, 3, 3, 30},
      {"flat, 3 jobs, 5 for unchanged frames", false, false, 3, 5, 3, 6},
      {"flat, 8 jobs, 1 for unchanged frames", false, false, 8, 1, 0, 1},
      {"walking, 8 jobs, 2 for unchanged frames", true, false, 8, 2, 8, 16},
      {"flat and animated, 4 jobs, 2 for unchanged frames", false, true, 4, 2, 4, 8},
  };
  Animation turn;  // a turn of the view: every frame differs where the wave is flat
  turn.settings[0].parameter = ParameterId::viewYawDeg;
  turn.settings[0].shape = AnimationShape::loop;
  turn.settings[0].keyCount = 2;
  turn.settings[0].keys = {0, 360};
  turn.count = 1;
  for (const auto& c : cases) {
    if (c.walking) {
      setWalkingModel(m());
    } else {
      initParameters(m());
    }
    m().frameCount = 40;
    RecordingSink sink;
    sink.mostUnchangedRenderers = c.unchangedRenderers;
    PipelineSettings settings;
    settings.jobs = c.jobs;
    settings.reuseFirstDrawing = isWaveFlat(m());
    if (c.animated) settings.animation = &turn;
    std::int64_t committed = 0;
    // Frame 1's commit waits long enough for the workers to fill what they may hold.
    const CommitObserver observe = [&](std::int64_t k, const SinkResult&) {
      if (k == 1) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      committed = k;
      return true;
    };
    PipelineCounts counts;
    ASSERT_TRUE(runFramePipeline(m(), sink, settings, observe, &counts)) << c.what;
    EXPECT_EQ(committed, 40) << c.what;
    EXPECT_EQ(counts.workers, c.workers) << c.what;
    EXPECT_EQ(sink.renderers, std::max(c.workers, 1)) << c.what << ": one renderer per worker";
    EXPECT_EQ(counts.mostFramesHeld, c.held) << c.what;
    EXPECT_EQ(threadCountAfterJoins(), threadsBeforeRuns())
        << c.what << ": a worker outlived the run";
  }
}

// The frames held stay within two per worker (and within what the sink allows) however long
// the run, a run starts no more workers than the sink allows renderers, and a refused frame
// ends the run there: nothing after it is committed and the workers stop soon after.
TEST_F(PipelineTest, HoldsTwoFramesPerWorkerAndStopsAtARefusedFrame) {
  constexpr int kAny = 1 << 20;
  const struct {
    int jobs;
    int frames;
    std::int64_t refuseAt;  // 0: every frame is committed
    int sinkHolds;          // the sink's maxFramesHeld
    int sinkRenderers;      // the sink's maxRenderers
    int workers;            // the workers the run starts (0: none, the calling thread alone)
    int held;               // the most frames held
  } cases[] = {
      {2, 40, 0, kAny, kAny, 2, 4},
      {4, 100000, 60, kAny, kAny, 4, 8},
      {8, 100000, 60, kAny, kAny, 8, 16},
      {8, 30, 1, kAny, kAny, 8, 16},
      {3, 7, 7, kAny, kAny, 3, 6},
      {100, 200, 0, kAny, kAny, 64, 128},
      {8, 40, 0, 3, kAny, 3, 3},
      {8, 40, 0, 1, kAny, 0, 1},
      {8, 40, 0, kAny, 3, 3, 6},
      {15, 60, 0, kAny, 6, 6, 12},
      {15, 60, 30, kAny, 2, 2, 4},
      {8, 40, 0, kAny, 1, 0, 1},
      {8, 40, 0, 5, 4, 4, 5},
  };
  for (const auto& c : cases) {
    const std::string context = "jobs " + std::to_string(c.jobs) + ", " + std::to_string(c.frames) +
                                " frames, refused at " + std::to_string(c.refuseAt) +
                                ", the sink holds " + std::to_string(c.sinkHolds) + " with " +
                                std::to_string(c.sinkRenderers) + " renderers";
    setWalkingModel(m());
    m().frameCount = c.frames;
    m().pinCount = 16;
    RecordingSink sink;
    sink.maxHeld = c.sinkHolds;
    sink.mostRenderers = c.sinkRenderers;
    std::int64_t committed = 0;
    PipelineSettings settings;
    settings.jobs = c.jobs;
    // An observer that holds the first frame for long enough (a frame takes about half a
    // millisecond, some ten in a sanitizer build) that the workers run ahead as far as they
    // may, and is slow after it.
    const CommitObserver observe = [&](std::int64_t k, const SinkResult&) {
      if (k != committed + 1) return false;
      ++committed;
      std::this_thread::sleep_for(k == 1 ? std::chrono::milliseconds(400)
                                         : std::chrono::milliseconds(0));
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      return k != c.refuseAt;
    };
    PipelineCounts counts;
    const bool ok = runFramePipeline(m(), sink, settings, observe, &counts);
    EXPECT_EQ(threadCountAfterJoins(), threadsBeforeRuns())
        << context << ": a worker outlived the run";
    const std::int64_t held = c.held;
    EXPECT_EQ(counts.workers, c.workers) << context;
    EXPECT_EQ(sink.renderers, std::max(c.workers, 1)) << context << ": one renderer per worker";
    EXPECT_EQ(ok, c.refuseAt == 0) << context;
    EXPECT_EQ(committed, c.refuseAt == 0 ? c.frames : c.refuseAt) << context;
    EXPECT_EQ(static_cast<std::int64_t>(sink.frames.size()), committed) << context;
    EXPECT_EQ(counts.mostFramesHeld, held) << context << ": the workers did not run ahead";
    if (c.refuseAt == 0) {
      EXPECT_EQ(counts.framesBuilt, c.frames) << context;
    } else {
      // Frames up to the last one whose slot the refused frame's predecessors freed.
      EXPECT_LE(counts.framesBuilt, c.refuseAt - 1 + held) << context;
      EXPECT_GE(counts.framesBuilt, c.refuseAt) << context;
    }
  }
}

// A stop flag turned on from a renderer's thread (as a server turns it on when its client
// goes) ends a long run within the frames already claimed: no worker claims another, the
// committing thread does not wait for a frame no one renders, the sink is not finished,
// and every worker has ended. Counted: the renders that begin after the flag is on, at
// most one already-claimed frame per worker (none on the calling thread alone).
TEST_F(PipelineTest, AStopFlagEndsALongRunWithinAFramePerWorker) {
  constexpr std::int64_t kStopAt = 50;
  const struct {
    int jobs;
    int workers;  // the workers the run starts (0: the calling thread)
  } cases[] = {{1, 0}, {2, 2}, {4, 4}, {8, 8}};
  for (const auto& c : cases) {
    const std::string context = "jobs " + std::to_string(c.jobs);
    setWalkingModel(m());
    m().frameCount = 100000;
    m().pinCount = 16;
    RecordingSink sink;
    std::atomic<bool> stop{false};
    std::atomic<int> rendersAfterStop{0};
    sink.beforeRender = [&](std::int64_t k) {
      if (stop.load()) ++rendersAfterStop;
      if (k == kStopAt) stop.store(true);
    };
    RunSettings settings;
    settings.jobs = c.jobs;
    settings.quiet = true;
    settings.progress = ProgressMode::off;
    settings.stop = &stop;
    TempConsole console("");
    PipelineCounts counts;
    EXPECT_FALSE(runFrames(m(), console.console, sink, settings, &counts)) << context;
    EXPECT_EQ(threadCountAfterJoins(), threadsBeforeRuns()) << context << ": a worker outlived it";
    EXPECT_EQ(counts.workers, c.workers) << context;
    EXPECT_EQ(sink.finishes, 0) << context << ": a stopped run is not finished";
    EXPECT_LE(rendersAfterStop.load(), c.workers) << context;
    EXPECT_LE(counts.framesBuilt, kStopAt + std::int64_t{kFramesPerWorker} * c.jobs) << context;
    EXPECT_LE(static_cast<std::int64_t>(sink.frames.size()), counts.framesBuilt) << context;
    EXPECT_EQ(console.err(), "") << context << ": a stopped run reports no error";
    if (c.workers == 0) {
      EXPECT_EQ(counts.framesBuilt, kStopAt) << context;
    }
  }
}

TEST_F(PipelineTest, AnObserverThatThrowsStillEndsEveryWorker) {
  setWalkingModel(m());
  m().frameCount = 5000;
  m().pinCount = 16;
  RecordingSink sink;
  PipelineSettings settings;
  settings.jobs = 8;
  const CommitObserver observe = [](std::int64_t k, const SinkResult&) -> bool {
    if (k == 3) throw std::runtime_error("the observer gave up");
    return true;
  };
  EXPECT_THROW(runFramePipeline(m(), sink, settings, observe), std::runtime_error);
  EXPECT_EQ(threadCountAfterJoins(), threadsBeforeRuns());
}

TEST_F(PipelineTest, OneJobOrOneFrameRunsOnTheCallingThread) {
  const struct {
    int jobs;
    int frames;
  } cases[] = {{1, 10}, {0, 10}, {-3, 10}, {8, 1}, {8, 0}};
  for (const auto& c : cases) {
    const std::string context = "jobs " + std::to_string(c.jobs) + ", " + std::to_string(c.frames);
    setWalkingModel(m());
    m().frameCount = c.frames;
    m().pinCount = 16;
    RecordingSink sink;
    PipelineCounts counts;
    EXPECT_TRUE(run(sink, c.jobs, &counts)) << context;
    EXPECT_EQ(counts.workers, 0) << context;
    ASSERT_EQ(static_cast<int>(sink.frames.size()), std::max(c.frames, 0)) << context;
    EXPECT_EQ(counts.framesBuilt, std::max(c.frames, 0)) << context;
    for (const RecordingSink::Frame& frame : sink.frames) {
      EXPECT_EQ(frame.renderThread, std::this_thread::get_id()) << context << ", " << frame.k;
    }
    if (c.frames > 0) {
      EXPECT_EQ(sink.mostThreads, threadsBeforeRuns()) << context;
    }
  }
}

// The blocked signals of thread tid, from the SigBlk line of its /proc status.
unsigned long long blockedSignals(long tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  ADD_FAILURE() << "no SigBlk line for thread " << tid;
  return 0;
}

bool isBlocked(unsigned long long set, int signal) {
  return ((set >> (signal - 1)) & 1u) != 0;
}

// Every worker keeps SIGINT, SIGTERM and SIGHUP blocked, so that the signal clean-up runs on
// the calling thread: read from each worker's own status while it holds a frame, with the
// calling thread's signals open (so that a worker could only have them blocked by the
// pipeline).
TEST_F(PipelineTest, EveryWorkerKeepsTheCleanupSignalsBlocked) {
  constexpr int kJobs = 4;
  setWalkingModel(m());
  m().frameCount = 3 * kJobs;
  RecordingSink sink;
  std::mutex mutex;
  std::condition_variable changed;
  std::set<long> holding;  // the threads held in a render
  bool released = false;
  sink.beforeRender = [&](std::int64_t) {
    std::unique_lock lock(mutex);
    holding.insert(threadId());
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  };
  long caller = 0;
  unsigned long long callerBlocked = 0;
  bool ok = false;
  PipelineCounts counts;
  std::thread runner([&] {
    caller = threadId();
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    callerBlocked = blockedSignals(caller);
    ok = run(sink, kJobs, &counts);
  });
  {
    std::unique_lock lock(mutex);
    const bool allHeld =
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return holding.size() == kJobs; });
    EXPECT_TRUE(allHeld) << holding.size() << " workers reached a frame";
    for (const long tid : holding) {
      const unsigned long long blocked = blockedSignals(tid);
      for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_TRUE(isBlocked(blocked, signal))
            << "thread " << tid << ", signal " << signal << ", SigBlk " << std::hex << blocked;
      }
      EXPECT_NE(tid, caller) << "a frame was rendered on the calling thread";
    }
    released = true;
  }
  changed.notify_all();
  runner.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(counts.workers, kJobs);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_FALSE(isBlocked(callerBlocked, signal)) << "the calling thread, signal " << signal;
  }
}

// The failure of a frame's commit is the first one in frame order: the frames before it are
// committed, none after it, and the run reports it.
TEST_F(PipelineTest, TheFirstFailingFrameInFrameOrderStopsTheRun) {
  for (const int jobs : {1, 3, 8}) {
    setWalkingModel(m());
    m().frameCount = 20;
    RecordingSink sink;
    sink.failAt = 5;
    EXPECT_FALSE(run(sink, jobs)) << "jobs " << jobs;
    EXPECT_EQ(observed, 5) << "jobs " << jobs;
    EXPECT_EQ(sink.frames.size(), 5u) << "jobs " << jobs;
  }
}

// ---------------------------------------------------------------------------------------
// Plot-data files through the pipeline, with faults injected in the file calls.

using test_support::fileLines;
using test_support::frameName;
using test_support::frameNames;
using test_support::kDialogue;
using test_support::walkingFrame;

// True when path is the temporary file of frame k: .TESTnn.DAT.tmp- and eight digits.
bool isTemporaryOf(const std::string& path, int k) {
  return path.size() == frameName(k).size() + 14 &&
         test_support::isTemporaryFileOf(path, frameName(k));
}

// The worker counts every whole run is checked with: one thread, two, and more than frames.
constexpr int kJobCounts[] = {1, 2, 8};

// A whole run's counts come from its dialogue.
constexpr int kCountsFromTheDialogue = 0;

class FaultSweepTest : public test_support::FaultFolderTest {
 protected:
  static constexpr int kFrames = 6;
  static constexpr int kEarlierFrames = kFrames + 1;
  static constexpr const char* kInput = "6\n16\n";

  static std::string earlierFrame(int k) { return "an earlier run's frame " + frameName(k) + "\n"; }

  struct Run {
    bool ok;
    std::string out;
    std::string err;
  };

  Run run(const FileCalls& calls, int jobs) {
    const auto model = test_support::walkingModel(kCountsFromTheDialogue, kCountsFromTheDialogue);
    TempConsole console(kInput);
    DirectoryStore store(calls);
    RunSettings settings;
    settings.jobs = jobs;
    const bool ok = runProgram(*model, console.console, store, settings);
    return {ok, console.out(), console.err()};
  }

  void writeEarlierRun() {
    clearDirectory();
    for (int k = 1; k <= kEarlierFrames; ++k) writeFile(frameName(k), earlierFrame(k));
  }

  // After a run that stored frames 1..stored: those hold the new frames, the rest of the
  // earlier run is as it was, and there is no other file.
  void expectFrames(int stored, const std::vector<std::string>& reference,
                    const std::string& context) {
    EXPECT_EQ(files(), frameNames(1, kEarlierFrames)) << context;
    for (int k = 1; k <= kEarlierFrames; ++k) {
      const std::string& expected = k <= stored ? reference[k - 1] : earlierFrame(k);
      EXPECT_EQ(readFile(frameName(k)), expected) << context << ", " << frameName(k);
    }
  }
};

enum class Call { open, write, close, rename };

// Every file the run created was renamed or removed, never both; those removed are the
// failed frame's (when it had a file) and, with workers, frames after it: nothing of an
// earlier frame was removed.
void expectEveryTemporaryGone(const FileFaults& f, int failed, bool failedHadFile,
                              const std::string& context) {
  std::set<std::string> renamed;
  for (const auto& [from, to] : f.renamed) renamed.insert(from);
  const std::set<std::string> unlinked(f.unlinked.begin(), f.unlinked.end());
  bool failedRemoved = false;
  for (const std::string& name : f.created) {
    EXPECT_NE(renamed.count(name) + unlinked.count(name), 0u) << context << ": left " << name;
    EXPECT_FALSE(renamed.count(name) != 0 && unlinked.count(name) != 0) << context << ": " << name;
  }
  for (const std::string& name : f.unlinked) {
    int frame = 0;
    for (int k = 1; k <= 100 && frame == 0; ++k) {
      if (isTemporaryOf(name, k)) frame = k;
    }
    EXPECT_GE(frame, failed) << context << ": removed " << name;
    failedRemoved = failedRemoved || frame == failed;
  }
  EXPECT_EQ(failedRemoved, failedHadFile) << context;
}

struct SweepCase {
  const char* what;
  Call call;
  int error;
  const char* action;
  std::size_t maxChunk;
  bool interrupt;
  bool writeNothing;
  bool folder = false;  // the folder refused the temporary file: the message names the folder
};

// The frame a failing call belonged to: its temporary file or, for a rename, its name.
int failedFrame(const FileFaults& f) {
  for (int k = 1; k <= 100; ++k) {
    if (f.faultedName == frameName(k) || isTemporaryOf(f.faultedName, k)) return k;
  }
  return 0;
}

// Fails the n-th call of one kind, for n = 1, 2, ... until the run no longer reaches an
// n-th call and completes cleanly; every run once with each job count.
TEST_F(FaultSweepTest, EveryFailingCallStopsTheRunWithCompleteFramesBeforeItForEveryJobCount) {
  std::vector<std::string> reference;
  for (int k = 1; k <= kFrames; ++k) reference.push_back(walkingFrame(kFrames, k));

  const SweepCase cases[] = {
      {"open fails", Call::open, EMFILE, "create", 0, false, false},
      {"open refused", Call::open, EACCES, "create", 0, false, false, true},
      {"whole writes fail", Call::write, ENOSPC, "write", 0, false, false},
      {"short writes, one fails mid-file", Call::write, ENOSPC, "write", 4096, false, false},
      {"interrupted short writes, one over the size limit", Call::write, EFBIG, "write", 6000, true,
       false},
      {"a write takes nothing", Call::write, EIO, "write", 5000, false, true},
      {"close fails", Call::close, EIO, "write", 0, false, false},
      {"close fails after short writes", Call::close, EDQUOT, "write", 4096, false, false},
      {"rename fails across devices", Call::rename, EXDEV, "create", 0, false, false},
      {"rename finds the folder full", Call::rename, ENOSPC, "create", 0, false, false},
  };
  for (const SweepCase& c : cases) {
    for (const int jobs : kJobCounts) {
      int faultedRuns = 0;
      int callsInCleanRun = -1;
      for (int n = 1; n <= 1000; ++n) {
        writeEarlierRun();
        gFileFaults = FileFaults{};
        FileFaults& f = gFileFaults;
        f.maxChunk = c.maxChunk;
        f.interruptOddWrites = c.interrupt;
        f.failWriteWithNothing = c.writeNothing;
        switch (c.call) {
          case Call::open:
            f.failOpenAt = n;
            f.openError = c.error;
            break;
          case Call::write:
            f.failWriteAt = n;
            f.writeError = c.error;
            break;
          case Call::close:
            f.failCloseAt = n;
            f.closeError = c.error;
            break;
          case Call::rename:
            f.failRenameAt = n;
            f.renameError = c.error;
            break;
        }
        const Run result = run(test_support::faultyFileCalls(), jobs);
        const std::string context =
            std::string(c.what) + ", call " + std::to_string(n) + ", jobs " + std::to_string(jobs);
        EXPECT_TRUE(f.openFiles.empty()) << context << ": a descriptor was left open";

        if (!f.faulted) {
          EXPECT_TRUE(result.ok) << context;
          EXPECT_EQ(result.err, "") << context;
          EXPECT_EQ(result.out, kDialogue + fileLines(kFrames)) << context;
          expectFrames(kFrames, reference, context);
          EXPECT_TRUE(f.unlinked.empty()) << context;
          callsInCleanRun = c.call == Call::open    ? f.opens
                            : c.call == Call::write ? f.writes
                            : c.call == Call::close ? f.closes
                                                    : f.renames;
          break;
        }

        ++faultedRuns;
        const int failed = failedFrame(f);
        ASSERT_NE(failed, 0) << context << ": failed on " << f.faultedName;
        EXPECT_FALSE(result.ok) << context;
        const std::string what = c.folder ? std::string("create a file in ./")
                                          : std::string(c.action) + " " + frameName(failed);
        EXPECT_EQ(result.err, "tarvolk: cannot " + what + ": " + std::strerror(c.error) + "\n")
            << context;
        EXPECT_EQ(result.out, kDialogue + fileLines(failed - 1)) << context;
        expectFrames(failed - 1, reference, context);
        expectEveryTemporaryGone(f, failed, c.call != Call::open, context);
      }
      // Every call of the kind that a clean run makes was made to fail once.
      EXPECT_GE(callsInCleanRun, kFrames) << c.what << ", jobs " << jobs << ": never completed";
      EXPECT_EQ(faultedRuns, callsInCleanRun) << c.what << ", jobs " << jobs;
    }
  }
}

// A write of frame 5's file fails on its worker, slowly (its writes wait), while frame 6 is
// made meanwhile by another worker and either succeeds or fails first: the run reports
// frame 5, frames 1-4 are stored, and no other file is left, nor any temporary file.
TEST_F(FaultSweepTest, AWorkersFailureIsReportedInFrameOrder) {
  std::vector<std::string> reference;
  for (int k = 1; k <= kFrames; ++k) reference.push_back(walkingFrame(kFrames, k));
  const struct {
    const char* what;
    std::vector<std::string> failing;
  } cases[] = {
      {"frame 6 succeeds", {frameName(5)}},
      {"frame 6 fails first", {frameName(5), frameName(6)}},
  };
  for (const auto& c : cases) {
    for (const int jobs : kJobCounts) {
      const std::string context = std::string(c.what) + ", jobs " + std::to_string(jobs);
      writeEarlierRun();
      gFileFaults = FileFaults{};
      gFileFaults.failWritesOf = c.failing;
      gFileFaults.writeError = ENOSPC;
      gFileFaults.slowWritesOf = frameName(5);
      gFileFaults.slowWriteMilliseconds = 300;
      const Run result = run(test_support::faultyFileCalls(), jobs);
      EXPECT_FALSE(result.ok) << context;
      EXPECT_EQ(result.err,
                "tarvolk: cannot write TEST05.DAT: " + std::string(std::strerror(ENOSPC)) + "\n")
          << context;
      EXPECT_EQ(result.out, kDialogue + fileLines(4)) << context;
      expectFrames(4, reference, context);
      expectEveryTemporaryGone(gFileFaults, 5, true, context);
      EXPECT_TRUE(gFileFaults.openFiles.empty()) << context << ": a descriptor was left open";
      if (jobs > 1) {
        bool sixthMade = false;
        for (const std::string& name : gFileFaults.created) sixthMade |= isTemporaryOf(name, 6);
        EXPECT_TRUE(sixthMade) << context << ": frame 6 was not made while frame 5 waited";
      }
    }
  }
}

}  // namespace
}  // namespace tarvolk
