#include "app/command_line.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/console.hpp"
#include "app/help_text.hpp"
#include "app/option_rows.hpp"
#include "app/value_text.hpp"

#ifndef TARVOLK_VERSION
#define TARVOLK_VERSION "1.0"
#endif

namespace tarvolk {

namespace {

// The help is the rows' own text.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App*, std::string, CLI::AppFormatMode) const override {
    return helpText();
  }
};

// The parser and, by option row, where it leaves each option's occurrences.
struct Parser {
  CLI::App app{"", kProgramName};
  std::vector<CLI::Option*> slots;  // by optionIndex; nullptr for help and version
};

// An option that takes a value, or a run option without a value name: a flag, whose every
// occurrence is a setting with an empty text.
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
  CLI::App& app = parser.app;
  app.formatter(std::make_shared<HelpFormatter>());
  for (const OptionRow& row : optionRows()) {
    CLI::Option* slot = nullptr;
    if (row.action == OptionAction::help) {
      app.set_help_flag(optionNames(row), row.help);
    } else if (row.action == OptionAction::version) {
      app.set_version_flag(optionNames(row), std::string(kProgramName) + " " + TARVOLK_VERSION,
                           row.help);
    } else {
      slot = addSettingOption(app, row);
    }
    parser.slots.push_back(slot);
  }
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
    if (slot == nullptr) continue;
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
          given.config = text;
          break;
        case OptionAction::help:
        case OptionAction::version:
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

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, const FileReader& readFile) {
  // A program started without even its own name has no options either.
  static const char* const kNoArguments[] = {kProgramName, nullptr};
  if (argc < 1 || argv == nullptr) {
    argc = 1;
    argv = kNoArguments;
  }
  Parser parser;
  addOptions(parser);
  try {
    parser.app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return shownText(parser.app.help());
  } catch (const CLI::CallForVersion& version) {
    return shownText(std::string(version.what()) + "\n");
  } catch (const CLI::ParseError& error) {
    return usageError(describeParseError(error, parser.app));
  }
  return settleCommandLine(givenOptions(parser), readFile);
}

}  // namespace tarvolk
