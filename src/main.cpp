// tarvolk: reads its options, asks for the questions they leave open (the number of
// pictures and of pins), then writes one plot-data file per picture of the walking chip,
// or the pictures or animation --format asks for.
// With --serve it runs the preview server on the address instead (serve/serve_command.hpp).
// Exit status: 0 success, 1 a value the model cannot draw or a failed run, 2 a usage error.
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "cli/command_line.hpp"
#include "output/frame_store.hpp"
#include "output/output_target.hpp"
#include "run/console.hpp"
#include "run/driver.hpp"
#include "run/output_choice.hpp"
#include "serve/serve_command.hpp"

namespace {

constexpr int kUsageErrorStatus = 2;

// Where the animation's name leads, or nothing after reporting why it cannot be written.
std::optional<tarvolk::OutputTarget> resolveTarget(tarvolk::Console& console,
                                                   const std::string& name) {
  tarvolk::OutputTarget target;
  tarvolk::TargetProblem problem;
  if (tarvolk::resolveOutputTarget(name, target, problem)) return target;
  tarvolk::reportError(console, "cannot %s %s: %s", problem.action, name.c_str(),
                       tarvolk::describeProblem(problem));
  return std::nullopt;
}

// True, after reporting it, when the animation would go to standard output on a terminal
// and is not text: its bytes would only scramble the terminal.
bool refusesTerminal(tarvolk::Console& console, const tarvolk::CommandLine& command,
                     const tarvolk::OutputTarget& target) {
  if (target.kind != tarvolk::TargetKind::standardOutput) return false;
  if (tarvolk::isText(command.output.format) || ::isatty(STDOUT_FILENO) == 0) return false;
  tarvolk::reportError(console,
                       "cannot write the %s animation to standard output: it is a terminal; "
                       "send it to a file or a pipe",
                       tarvolk::formatName(command.output.format));
  return true;
}

// The progress line: as asked, except that a quiet run shows none, and that a run of
// plot-data files, whose "file:" lines show its progress, shows it only when asked for.
tarvolk::ProgressMode progressMode(const tarvolk::CommandLine& command) {
  const tarvolk::ProgressMode asked = command.settings.progress;
  if (command.settings.quiet) return tarvolk::ProgressMode::off;
  if (asked == tarvolk::ProgressMode::automatic && !tarvolk::isPicture(command.output.format)) {
    return tarvolk::ProgressMode::off;
  }
  return asked;
}

}  // namespace

int main(int argc, char** argv) {
  tarvolk::installInterruptCleanup();
  tarvolk::Console console{stdin, stdout, stderr};
  const tarvolk::CommandLine command = tarvolk::parseCommandLine(argc, argv);
  switch (command.kind) {
    case tarvolk::CommandKind::showText:
      return tarvolk::showText(console, command.text) ? EXIT_SUCCESS : EXIT_FAILURE;
    case tarvolk::CommandKind::usageError:
      tarvolk::reportUsageError(console, command.text);
      return kUsageErrorStatus;
    case tarvolk::CommandKind::refused:
      tarvolk::reportError(console, "%s", command.text.c_str());
      return EXIT_FAILURE;
    case tarvolk::CommandKind::serve:
      return tarvolk::runServeCommand(command.text, console);
    case tarvolk::CommandKind::run:
      break;
  }
  if (!tarvolk::enterDirectory(console, command.directory)) return EXIT_FAILURE;
  tarvolk::RunSettings settings = command.settings;
  std::optional<tarvolk::OutputTarget> target;
  if (tarvolk::isAnimation(command.output.format)) {
    settings.animationName = tarvolk::animationName(command.output);
    target = resolveTarget(console, settings.animationName);
    if (!target || refusesTerminal(console, command, *target)) return EXIT_FAILURE;
    // Standard output carries the animation: the dialogue goes to standard error.
    if (target->kind == tarvolk::TargetKind::standardOutput) console.out = stderr;
  }
  settings.progress = progressMode(command);
  tarvolk::ModelParameters parameters = command.parameters;
  tarvolk::DirectoryStore store;
  const auto sink = tarvolk::makeSink(command.output, parameters.pictureSize, store, target);
  return tarvolk::runProgram(parameters, console, *sink, settings) ? EXIT_SUCCESS : EXIT_FAILURE;
}
