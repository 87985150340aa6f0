// tarvolk: reads its options, asks for the questions they leave open (the number of
// pictures and of pins), then writes one plot-data file per picture of the walking chip,
// or the pictures or animation --format asks for.
// With --serve it runs the preview server on the address instead (serve/serve_command.hpp).
#include "cli/command_line.hpp"
#include "core/exit_status.hpp"
#include "output/atomic_file.hpp"
#include "run/console.hpp"
#include "run/run_command.hpp"
#include "serve/serve_command.hpp"

int main(int argc, char** argv) {
  using namespace tarvolk;
  installInterruptCleanup();
  Console console{stdin, stdout, stderr};
  const CommandLine command = parseCommandLine(argc, argv);
  switch (command.kind) {
    case CommandKind::showText:
      return showText(console, command.text) ? kExitSuccess : kExitFailure;
    case CommandKind::usageError:
      reportUsageError(console, command.text);
      return kExitUsage;
    case CommandKind::refused:
      reportError(console, "%s", command.text.c_str());
      return kExitFailure;
    case CommandKind::serve:
      return runServeCommand(command.text, console);
    case CommandKind::run:
      break;
  }
  const bool written =
      runWriting(console, command.parameters, command.settings, command.directory, command.output);
  return written ? kExitSuccess : kExitFailure;
}
