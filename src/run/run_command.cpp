#include "run/run_command.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "core/value_text.hpp"
#include "output/frame_store.hpp"
#include "output/output_target.hpp"

namespace tarvolk {

namespace {

// Where the animation's name leads, or nothing after reporting why it cannot be written.
std::optional<OutputTarget> resolveTarget(Console& console, const std::string& name) {
  OutputTarget target;
  TargetProblem problem;
  if (resolveOutputTarget(name, target, problem)) return target;
  reportError(console, "cannot %s %s: %s", problem.action, printable(name).c_str(),
              describeProblem(problem));
  return std::nullopt;
}

// True, after reporting it, when the animation would go to standard output on a terminal
// and is not text: its bytes would only scramble the terminal.
bool refusesTerminal(Console& console, const OutputChoice& output, const OutputTarget& target) {
  if (target.kind != TargetKind::standardOutput) return false;
  if (isText(output.format) || ::isatty(STDOUT_FILENO) == 0) return false;
  reportError(console,
              "cannot write the %s animation to standard output: it is a terminal; "
              "send it to a file or a pipe",
              formatName(output.format));
  return true;
}

// True, after reporting it, when --no-clobber keeps the file the animation would replace:
// a file at the name, or where its links lead. A stream is written as ever.
bool keepsTheFile(Console& console, const RunSettings& settings, const std::string& name,
                  const OutputTarget& target) {
  if (!settings.noClobber || target.kind != TargetKind::replaceFile) return false;
  struct stat status {};
  if (::lstat(target.path.c_str(), &status) != 0) return false;
  reportError(console, "cannot create %s: %s", printable(name).c_str(), kKeptByNoClobber);
  return true;
}

// The calls the run's files are written with: with --no-clobber a rename replaces nothing.
FileCalls runFileCalls(const RunSettings& settings) {
  return settings.noClobber ? withoutReplacing(posixFileCalls()) : posixFileCalls();
}

// The progress line: as asked, except that a quiet run shows none, and that a run of
// plot-data files, whose "file:" lines show its progress, shows it only when asked for.
ProgressMode progressMode(const RunSettings& settings, const OutputChoice& output) {
  if (settings.quiet) return ProgressMode::off;
  if (settings.progress == ProgressMode::automatic && !isPicture(output.format)) {
    return ProgressMode::off;
  }
  return settings.progress;
}

}  // namespace

bool runWriting(Console& console, const ModelParameters& parameters, const RunSettings& given,
                const std::string& directory, const OutputChoice& output) {
  if (!enterDirectory(console, directory)) return false;
  RunSettings settings = given;
  std::optional<OutputTarget> target;
  if (isAnimation(output.format)) {
    settings.animationName = animationName(output);
    target = resolveTarget(console, settings.animationName);
    if (!target || refusesTerminal(console, output, *target)) return false;
    if (keepsTheFile(console, given, settings.animationName, *target)) return false;
    // Standard output carries the animation: the dialogue goes to standard error.
    if (target->kind == TargetKind::standardOutput) console.out = stderr;
  }
  if (!isAnimation(output.format)) settings.frameNames = frameNamePattern(output);
  settings.progress = progressMode(given, output);
  ModelParameters p = parameters;  // the dialogue sets the counts it asks for
  const FileCalls calls = runFileCalls(given);
  DirectoryStore store(calls);
  const auto sink = makeSink(output, p, given.animation, store, target, calls);
  return runProgram(p, console, *sink, settings);
}

}  // namespace tarvolk
