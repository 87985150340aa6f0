#include "run/driver.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <memory>

#include "core/value_text.hpp"
#include "frame/animation_check.hpp"
#include "frame/frame.hpp"
#include "frame/model_check.hpp"
#include "geometry/wave.hpp"
#include "output/picture_bounds.hpp"
#include "output/plot_file_sink.hpp"
#include "pins/pin_station.hpp"

namespace tarvolk {

namespace {

constexpr const char* kBanner = "  This is TARVOLK Version 1.0 by Emblor \n\n";
constexpr const char* kPicturesPrompt = "  number of pictures (for animated gifs)>";
constexpr const char* kPinsPrompt = "  pinnumber    (must be a multiple of 4)>";

// "%d" skips white space as the C locale's isspace defines it.
bool isSpace(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isDigit(int c) {
  return c >= '0' && c <= '9';
}

void putBack(std::FILE* in, int c) {
  if (c != EOF) std::ungetc(c, in);
}

// Shows a prompt and makes sure it is visible before the answer is read. A quiet run shows
// it on err, and only to someone at a terminal.
void prompt(Console& console, bool quiet, const char* text) {
  if (!quiet) {
    std::fputs(text, console.out);
    flushOut(console);
    return;
  }
  if (::isatty(::fileno(console.in)) != 1) return;
  std::fputs(text, console.err);
  std::fflush(console.err);
}

// Reads one count; returns false (after reporting) when the answer is refused.
bool askCount(Console& console, bool quiet, const char* text, const char* what, const char* range,
              int& count) {
  prompt(console, quiet, text);
  switch (readCount(console.in, count)) {
    case Answer::number:
    case Answer::unreadable:
      return true;
    case Answer::outOfRange:
      reportError(console, "%s out of range: %s", what, range);
      return false;
    case Answer::readError:
      break;
  }
  reportError(console, "cannot read standard input: %s", std::strerror(errno));
  return false;
}

bool reportProblem(Console& console, const std::optional<ModelProblem>& problem) {
  if (!problem) return true;
  reportError(console, "%s", problem->message.c_str());
  return false;
}

// A flat wave gives every frame the same drawing: the first is drawn and handed over for all,
// unless the frames are animated.
bool reusesFirstFrame(const ModelParameters& p, const RunSettings& settings) {
  return settings.reuse == FrameReuse::whenUnchanged && isWaveFlat(p) &&
         !isAnimated(settings.animation);
}

bool reportAnimationProblem(Console& console, const Animation& animation,
                            const std::optional<AnimationProblem>& problem) {
  if (!problem) return true;
  reportError(console, "%s", animationProblemLine(animation, *problem).c_str());
  return false;
}

// The parameters the run is checked by before its frame count is known: with an animation
// those of its first frame, which do not depend on the frame count.
bool checkFirstFrame(Console& console, const ModelParameters& p, const Animation& animation) {
  if (!isAnimated(animation)) return reportProblem(console, findBodyProblem(p));
  ModelParameters first = p;
  first.frameCount = 1;
  return reportAnimationProblem(console, animation, findAnimationProblem(first, animation, false));
}

bool checkEveryFrame(Console& console, const ModelParameters& p, const Animation& animation) {
  if (!isAnimated(animation)) return true;
  return reportAnimationProblem(console, animation, findAnimationProblem(p, animation, true));
}

// Where a run's commits are told: the "file:" lines on out, the error line on err, and the
// progress line, which steps aside for a line on its own terminal and goes before an error.
struct RunReport {
  Console& console;
  bool quiet;
  ProgressMeter& meter;
  bool linesOverMeter;  // out shows where the meter draws
  bool noClobber;       // a file that stood at a name when its file was renamed was kept
};

// The words of a name's refusal under --no-clobber, "cannot create NAME: ...", when the
// file is found before the run and when a rename finds it (EEXIST).
std::string_view failureReason(const RunReport& report, const SinkResult& result) {
  if (!result.reason.empty()) return result.reason;
  if (report.noClobber && result.error == EEXIST) return kKeptByNoClobber;
  return std::strerror(result.error);
}

// "  file:  NAME", the name as an error line shows it. An ordinary name is written as it is,
// without a copy.
void printFileLine(Console& console, std::string_view name) {
  if (needsEscaping(name)) {
    const std::string shown = printable(name);
    std::fprintf(console.out, "  file:  %s\n", shown.c_str());
    return;
  }
  std::fprintf(console.out, "  file:  %.*s\n", static_cast<int>(name.size()), name.data());
}

// Announces the file a sink stored, or reports its failure; false after a failure.
bool announce(RunReport& report, const SinkResult& result) {
  if (result.failed()) {
    report.meter.clear();
    const std::string_view why = failureReason(report, result);
    const std::string name = printable(result.failedName);
    reportError(report.console, "cannot %s %s: %s", result.failedAction, name.c_str(),
                printable(why).c_str());
    return false;
  }
  if (result.stored.empty() || report.quiet) return true;
  if (report.linesOverMeter) report.meter.hide();
  printFileLine(report.console, result.stored);
  if (report.linesOverMeter) {
    flushOut(report.console);
    report.meter.reveal();
  }
  return true;
}

bool sharesTheMetersTerminal(const Console& console) {
  return console.out == console.err || outputIsTerminal(console.out);
}

// A sink of cropped pictures: every frame of the run (also with --frame, so that a frame is
// cropped as in the whole run) drawn once through the pipeline and measured, and the window
// that holds them all handed to the sink. A frame whose lines cannot be kept is left to the
// sink's own run to report. False when the run was stopped meanwhile.
bool cropToTheDrawings(const ModelParameters& p, FrameSink& sink, const PipelineSettings& pipeline,
                       std::int64_t frames) {
  const std::optional<CropOrder> order = sink.cropOrder();
  if (!order) return true;
  BoundsSink bounds(*order);
  bounds.beginRun(frames);
  PipelineSettings measure = pipeline;
  measure.onlyFrame = 0;
  // Its commits never fail and every result is taken: the pass ends early only when stopped.
  const auto takeAll = [](std::int64_t, const SinkResult&) { return true; };
  if (!runFramePipeline(p, bounds, measure, takeAll)) return false;
  sink.cropTo(cropWindow(bounds.total(), order->image.size, order->evenSides));
  return true;
}

}  // namespace

std::optional<std::string> findFrameNameProblem(const FrameNamePattern& names,
                                                std::int64_t frameCount) {
  if (frameCount < 1) return std::nullopt;
  const std::string why =
      frameNameLengthProblem(names, frameNumberDigits(names, frameCount), frameCount);
  if (why.empty()) return std::nullopt;
  char name[kMaxFrameNameLength];
  formatFrameName(names, frameNumberDigits(names, frameCount), frameCount, name);
  return "cannot create " + std::string(name) + ": " + why;
}

std::optional<std::string> findOnlyFrameProblem(const std::optional<int>& onlyFrame,
                                                std::int64_t frameCount) {
  if (!onlyFrame || (*onlyFrame >= kFirstFrame && *onlyFrame <= frameCount)) return std::nullopt;
  const std::string frame = "--frame " + std::to_string(*onlyFrame);
  if (frameCount < kFirstFrame) return frame + ": the run has no frames";
  return frame + ": the run has frames " + std::to_string(kFirstFrame) + " to " +
         std::to_string(frameCount);
}

Answer readCount(std::FILE* in, int& value) {
  int c = std::getc(in);
  while (isSpace(c)) c = std::getc(in);
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::getc(in);
  }
  if (!isDigit(c)) {
    putBack(in, c);
    return std::ferror(in) ? Answer::readError : Answer::unreadable;
  }
  // Collect every digit, so that a refused number leaves no digits behind.
  long long magnitude = 0;
  bool tooLarge = false;
  for (; isDigit(c); c = std::getc(in)) {
    if (!tooLarge) magnitude = magnitude * 10 + (c - '0');
    if (magnitude > -static_cast<long long>(INT_MIN)) tooLarge = true;
  }
  putBack(in, c);
  if (std::ferror(in)) return Answer::readError;
  const long long number = negative ? -magnitude : magnitude;
  if (tooLarge || number < INT_MIN || number > INT_MAX) return Answer::outOfRange;
  value = static_cast<int>(number);
  return Answer::number;
}

void printBanner(Console& console) {
  std::fputs(kBanner, console.out);
}

bool promptInputs(ModelParameters& p, Console& console, const RunSettings& settings) {
  if (settings.askPictures) {
    char range[64];
    std::snprintf(range, sizeof range, "it must lie between %d and %d", INT_MIN, INT_MAX);
    if (!askCount(console, settings.quiet, kPicturesPrompt, "number of pictures", range,
                  p.frameCount)) {
      return false;
    }
  }
  if (settings.askPins) {
    char range[96];
    std::snprintf(range, sizeof range, "the pins that can be drawn are an even number from 0 to %d",
                  largestDrawablePinCount(p));
    if (!askCount(console, settings.quiet, kPinsPrompt, "pin number", range, p.pinCount)) {
      return false;
    }
  }
  return reportProblem(console, findPinCountProblem(p));
}

bool runFrames(const ModelParameters& p, Console& console, FrameSink& sink, int jobs,
               FrameReuse reuse, PipelineCounts* counts) {
  RunSettings settings;
  settings.jobs = jobs;
  settings.reuse = reuse;
  return runFrames(p, console, sink, settings, counts);
}

bool runFrames(const ModelParameters& p, Console& console, FrameSink& sink,
               const RunSettings& settings, PipelineCounts* counts) {
  PipelineSettings pipeline;
  pipeline.jobs = settings.jobs;
  pipeline.reuseFirstDrawing = reusesFirstFrame(p, settings);
  pipeline.hiddenLines = settings.hiddenLines;
  pipeline.stop = settings.stop;
  pipeline.animation = &settings.animation;
  pipeline.onlyFrame = settings.onlyFrame.value_or(0);
  const std::int64_t frames = std::max(p.frameCount, 0);
  sink.beginRun(frames);
  if (!cropToTheDrawings(p, sink, pipeline, frames)) return false;
  ProgressMeter meter(settings.progress, console.err, outputIsTerminal(console.err),
                      settings.onlyFrame ? std::min<std::int64_t>(frames, 1) : frames);
  RunReport report{console, settings.quiet, meter, sharesTheMetersTerminal(console),
                   settings.noClobber};
  const auto observe = [&report](std::int64_t, const SinkResult& result) {
    if (!announce(report, result)) return false;
    report.meter.frameDone();
    return true;
  };
  if (!runFramePipeline(p, sink, pipeline, observe, counts)) return false;
  meter.clear();
  return announce(report, sink.finish());
}

// The names of a run of a file per frame, once the dialogue has settled the frame count.
bool checkFrameNames(Console& console, const ModelParameters& p, const RunSettings& settings) {
  if (!settings.frameNames) return true;
  const std::optional<std::string> problem = findFrameNameProblem(*settings.frameNames, p.frameCount);
  if (!problem) return true;
  reportError(console, "%s", printable(*problem).c_str());
  return false;
}

// The frame --frame asks for, once the dialogue has settled the frame count.
bool checkOnlyFrame(Console& console, const ModelParameters& p, const RunSettings& settings) {
  const std::optional<std::string> problem = findOnlyFrameProblem(settings.onlyFrame, p.frameCount);
  if (!problem) return true;
  reportError(console, "%s", problem->c_str());
  return false;
}

// Whether anything stands at the name: a file, a link (dangling too), a FIFO, ...: a file
// per frame replaces whatever entry it finds.
bool nameIsTaken(const char* name) {
  struct stat status {};
  return ::lstat(name, &status) == 0;
}

// --no-clobber: the run of a file per frame writes none when one of its names is taken.
bool checkFramesKept(Console& console, const ModelParameters& p, const RunSettings& settings) {
  if (!settings.noClobber || !settings.frameNames) return true;
  const FrameNamePattern& names = *settings.frameNames;
  const int digits = frameNumberDigits(names, std::max(p.frameCount, 0));
  const std::int64_t first = settings.onlyFrame.value_or(kFirstFrame);
  const std::int64_t last = settings.onlyFrame.value_or(p.frameCount);
  char name[kMaxFrameNameLength];
  for (std::int64_t k = first; k <= last; ++k) {
    formatFrameName(names, digits, k, name);
    if (!nameIsTaken(name)) continue;
    reportError(console, "cannot create %s: %s", printable(name).c_str(), kKeptByNoClobber);
    return false;
  }
  return true;
}

// A run that writes one animation needs a frame for it.
bool checkAnimationFrames(Console& console, const ModelParameters& p, const RunSettings& settings) {
  if (settings.animationName.empty() || p.frameCount >= 1) return true;
  reportError(console, "cannot write %s: an animation needs at least one picture, not %d",
              printable(settings.animationName).c_str(), p.frameCount);
  return false;
}

bool runProgram(ModelParameters& p, Console& console, FrameSink& sink,
                const RunSettings& settings) {
  bool ok = checkFirstFrame(console, p, settings.animation);
  if (ok) {
    if (!settings.quiet) printBanner(console);
    ok = promptInputs(p, console, settings) && checkAnimationFrames(console, p, settings) &&
         checkFrameNames(console, p, settings) && checkOnlyFrame(console, p, settings) &&
         checkFramesKept(console, p, settings) && checkEveryFrame(console, p, settings.animation);
  }
  if (ok) {
    ok = runFrames(p, console, sink, settings);
  }
  flushOut(console);
  if (console.outError != 0 || std::ferror(console.out)) {
    const int error = console.outError != 0 ? console.outError : EIO;
    reportError(console, "cannot write standard output: %s", std::strerror(error));
    return false;
  }
  return ok;
}

bool runProgram(ModelParameters& p, Console& console, FrameStore& store,
                const RunSettings& settings) {
  PlotFileSink sink(store);
  return runProgram(p, console, sink, settings);
}

}  // namespace tarvolk
