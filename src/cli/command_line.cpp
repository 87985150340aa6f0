#include "cli/command_line.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/argument_reader.hpp"
#include "cli/completion.hpp"
#include "cli/help_text.hpp"
#include "cli/option_rows.hpp"
#include "core/value_text.hpp"
#include "run/console.hpp"

#ifndef TARVOLK_VERSION
#define TARVOLK_VERSION "1.0"
#endif

namespace tarvolk {

namespace {

// The occurrences option by option in the order of the rows, each option's in the order of
// the arguments: the settings apply the rows in their order (--no-progress wins over
// --progress wherever each stands), and a later value of one option overrides an earlier.
std::vector<OptionOccurrence> byRow(std::vector<OptionOccurrence> occurrences) {
  std::stable_sort(occurrences.begin(), occurrences.end(),
                   [](const OptionOccurrence& a, const OptionOccurrence& b) {
                     return optionIndex(*a.row) < optionIndex(*b.row);
                   });
  return occurrences;
}

// What the command line gave for the settings to layer and check.
GivenOptions givenOptions(const std::vector<OptionOccurrence>& occurrences) {
  GivenOptions given;
  for (const OptionOccurrence& occurrence : byRow(occurrences)) {
    const OptionRow& row = *occurrence.row;
    switch (row.action) {
      case OptionAction::parameter:
      case OptionAction::run:
        given.settings.push_back({row.name, occurrence.text, ""});
        break;
      case OptionAction::preset:
        given.presets.push_back(occurrence.text);
        break;
      case OptionAction::config:
        given.configs.push_back(occurrence.text);
        break;
      case OptionAction::help:
      case OptionAction::version:
      case OptionAction::completion:
      case OptionAction::serve:
        break;
    }
  }
  return given;
}

// The last occurrence of the option with the action, or nullptr.
const OptionOccurrence* lastOf(const std::vector<OptionOccurrence>& occurrences,
                               OptionAction action) {
  const auto found =
      std::find_if(occurrences.rbegin(), occurrences.rend(),
                   [action](const OptionOccurrence& o) { return o.row->action == action; });
  return found == occurrences.rend() ? nullptr : &*found;
}

CommandLine shownText(std::string text) {
  CommandLine command;
  command.kind = CommandKind::showText;
  command.text = std::move(text);
  return command;
}

// The server on its address, when --serve is given and nothing else is.
std::optional<CommandLine> serverAskedFor(const std::vector<OptionOccurrence>& occurrences) {
  const OptionOccurrence* serve = lastOf(occurrences, OptionAction::serve);
  if (serve == nullptr) return std::nullopt;
  if (occurrences.size() > 1)
    return usageError("--serve takes no other options: the page sets them");
  CommandLine command;
  command.kind = CommandKind::serve;
  command.text = serve->text;
  return command;
}

// The text of the version, the help or the completion script asked for, in that order of
// precedence, or nothing; an unknown shell is a usage error.
std::optional<CommandLine> textAskedFor(const std::vector<OptionOccurrence>& occurrences) {
  if (lastOf(occurrences, OptionAction::version) != nullptr) {
    return shownText(std::string(kProgramName) + " " + TARVOLK_VERSION + "\n");
  }
  if (lastOf(occurrences, OptionAction::help) != nullptr) return shownText(helpText());
  const OptionOccurrence* completion = lastOf(occurrences, OptionAction::completion);
  if (completion == nullptr) return std::nullopt;
  if (std::optional<std::string> script = completionScript(completion->text)) {
    return shownText(*script);
  }
  return usageError("--completion " + printable(completion->text) + ": not one of bash, zsh");
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, const FileReader& readFile) {
  // A program started without even its own name has no options either.
  const std::span<const char* const> arguments =
      argc < 1 || argv == nullptr
          ? std::span<const char* const>()
          : std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1));
  const ArgumentReading reading = readArguments(optionRows(), arguments);
  if (reading.fault) return usageError(*reading.fault);
  if (std::optional<CommandLine> server = serverAskedFor(reading.occurrences)) return *server;
  if (std::optional<CommandLine> text = textAskedFor(reading.occurrences)) return *text;
  return settleCommandLine(givenOptions(reading.occurrences), readFile);
}

}  // namespace tarvolk
