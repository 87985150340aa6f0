#include "cli/command_line.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cassert>
#include <optional>
#include <string>
#include <vector>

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

// The parser and, by option row, where it leaves each option's occurrences.
struct Parser {
  CLI::App app{"", kProgramName};
  std::vector<CLI::Option*> slots;  // by optionIndex
};

// An option that takes a value, or a row without a value name: a flag, whose every
// occurrence is a setting with an empty text (help and version are flags too, acted on
// once the whole command line has read).
CLI::Option* addSettingOption(CLI::App& app, const OptionRow& row) {
  if (row.valueName == nullptr)
    return app.add_flag(optionNames(row))->group(groupHeading(row.group));
  return app.add_option(optionNames(row))
      ->type_name(row.valueName)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->group(groupHeading(row.group));
}

// Every occurrence's text: a flag's are empty.
std::vector<std::string> occurrences(const CLI::Option& slot, const OptionRow& row) {
  if (row.valueName != nullptr) return slot.results();
  return std::vector<std::string>(slot.count(), "");
}

void addOptions(Parser& parser) {
  parser.app.set_help_flag();  // --help is a row of its own
  for (const OptionRow& row : optionRows())
    parser.slots.push_back(addSettingOption(parser.app, row));
}

// The row an argument names as an option, "--name", "--name=VALUE", "-X" or "-XVALUE", or
// nullptr for a value, a negative number or an unknown option.
const OptionRow* namedRow(std::string_view arg) {
  if (arg.starts_with("--")) {
    arg.remove_prefix(2);
    return findOptionRow(arg.substr(0, std::min(arg.find('='), arg.size())));
  }
  if (arg.size() < 2 || arg[0] != '-') return nullptr;
  for (const OptionRow& row : optionRows()) {
    if (row.shortName != nullptr && arg[1] == row.shortName[0]) return &row;
  }
  return nullptr;
}

// A flag written with a value: "--help=1", "-h=1".
bool isFlagWithValue(std::string_view arg, const OptionRow& row) {
  if (row.valueName != nullptr) return false;
  if (arg.starts_with("--")) return arg.find('=') != std::string_view::npos;
  return arg.size() > 2 && arg[2] == '=';
}

// The value given to a flag: what follows the first "=".
std::string_view flagValue(std::string_view arg) {
  return arg.substr(arg.find('=') + 1);
}

// A value option written alone, so that its value is the next argument.
bool awaitsNextArgument(std::string_view arg, const OptionRow& row) {
  if (row.valueName == nullptr) return false;
  return arg.starts_with("--") ? arg.find('=') == std::string_view::npos : arg.size() == 2;
}

// What CLI11 would misread, the first in the order of the arguments: a flag given a value
// ("--help=1", "-h=1"), or an option whose value is missing because another option follows it
// ("--pictures --pins 16", which CLI11 reads as the value "--pins" and an extra "16"). A
// value that names no option ("--yaw -5", "-o -x.y") is a value. Nothing is found past
// "--" or an unknown option, which CLI11 reports itself.
std::optional<std::string> misreadArgument(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return std::nullopt;
    const OptionRow* row = namedRow(arg);
    if (row == nullptr) {
      if (arg.size() > 1 && arg[0] == '-') return std::nullopt;
      continue;
    }
    if (isFlagWithValue(arg, *row)) {
      return std::string("--") + row->name + ": takes no value, given " + inQuotes(flagValue(arg));
    }
    if (!awaitsNextArgument(arg, *row) || i + 1 >= argc) continue;
    if (namedRow(argv[i + 1]) != nullptr) {
      return std::string("--") + row->name + ": missing value " + row->valueName;
    }
    ++i;
  }
  return std::nullopt;
}

std::string describeParseError(const CLI::ParseError& error, const CLI::App& app) {
  // "--yaw: 1 required DEGREES missing": the option and the value it lacks.
  const std::string what = error.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    const std::size_t colon = what.find(": ");
    const std::size_t required = what.find(" required ");
    const std::size_t missing = what.rfind(" missing");
    if (colon != std::string::npos && required != std::string::npos && missing == what.size() - 8 &&
        required < missing) {
      const std::size_t valueName = required + 10;
      return what.substr(0, colon) + ": missing value " +
             what.substr(valueName, missing - valueName);
    }
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    std::vector<std::string> extras = app.remaining();
    std::erase(extras, "--");
    if (!extras.empty()) {
      const std::string& first = extras.front();
      if (first.size() > 1 && first[0] == '-') return "unknown option " + inQuotes(first);
      return "unexpected argument " + inQuotes(first) + " (the program takes options only)";
    }
  }
  return what;
}

// What the parsed command line gave, option by option in the order of the rows.
GivenOptions givenOptions(const Parser& parser) {
  GivenOptions given;
  const auto rows = optionRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const CLI::Option* slot = parser.slots[i];
    assert(slot != nullptr && "addOptions gives every row a slot");
    for (const std::string& text : occurrences(*slot, rows[i])) {
      switch (rows[i].action) {
        case OptionAction::parameter:
        case OptionAction::run:
          given.settings.push_back({rows[i].name, text, ""});
          break;
        case OptionAction::preset:
          given.presets.push_back(text);
          break;
        case OptionAction::config:
          given.configs.push_back(text);
          break;
        case OptionAction::help:
        case OptionAction::version:
        case OptionAction::completion:
        case OptionAction::serve:
          break;
      }
    }
  }
  return given;
}

CommandLine shownText(std::string text) {
  CommandLine command;
  command.kind = CommandKind::showText;
  command.text = std::move(text);
  return command;
}

const CLI::Option& slotOf(const Parser& parser, OptionAction action) {
  const auto rows = optionRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].action == action) return *parser.slots[i];
  }
  assert(false && "a row for every action that ends the program");
  return *parser.slots.front();
}

// The text of the version, the help or the completion script asked for, in that order of
// precedence, or nothing; an unknown shell is a usage error.
std::optional<CommandLine> textAskedFor(const Parser& parser) {
  if (slotOf(parser, OptionAction::version).count() > 0) {
    return shownText(std::string(kProgramName) + " " + TARVOLK_VERSION + "\n");
  }
  if (slotOf(parser, OptionAction::help).count() > 0) return shownText(helpText());
  if (slotOf(parser, OptionAction::serve).count() > 0) {
    return usageError("--serve: takes no other option");
  }
  const CLI::Option& completion = slotOf(parser, OptionAction::completion);
  if (completion.count() == 0) return std::nullopt;
  const std::string shell = completion.results().back();
  if (std::optional<std::string> script = completionScript(shell)) return shownText(*script);
  return usageError("--completion " + printable(shell) + ": not one of bash, zsh");
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, const FileReader& readFile) {
  // A program started without even its own name has no options either.
  static const char* const kNoArguments[] = {kProgramName, nullptr};
  if (argc < 1 || argv == nullptr) {
    argc = 1;
    argv = kNoArguments;
  }
  if (auto error = misreadArgument(argc, argv)) return usageError(*error);
  Parser parser;
  addOptions(parser);
  try {
    parser.app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return usageError(describeParseError(error, parser.app));
  }
  if (std::optional<CommandLine> text = textAskedFor(parser)) return *std::move(text);
  return settleCommandLine(givenOptions(parser), readFile);
}

}  // namespace tarvolk
