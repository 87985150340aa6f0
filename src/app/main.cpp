// tarvolk: reads its options, asks for the questions they leave open (the number of
// pictures and of pins), then writes one plot-data file per picture of the walking chip,
// or the pictures or animation --format asks for.
// Exit status: 0 success, 1 a value the model cannot draw or a failed run, 2 a usage error.
#include <cstdlib>

#include "app/command_line.hpp"
#include "app/console.hpp"
#include "app/driver.hpp"
#include "app/output_choice.hpp"
#include "output/frame_store.hpp"

namespace {
constexpr int kUsageErrorStatus = 2;
}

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
    case tarvolk::CommandKind::run:
      break;
  }
  if (!tarvolk::enterDirectory(console, command.directory)) return EXIT_FAILURE;
  static tarvolk::Model model{};
  static_cast<tarvolk::ModelParameters&>(model) = command.parameters;
  tarvolk::DirectoryStore store;
  const auto sink = tarvolk::makeSink(command.output, model.pictureSize, store);
  return tarvolk::runProgram(model, console, *sink, command.settings) ? EXIT_SUCCESS : EXIT_FAILURE;
}
