#include "cli/completion.hpp"

#include <algorithm>
#include <cassert>

#include "run/console.hpp"

namespace tarvolk {

namespace {

// Option names and choices are written into the scripts unquoted.
[[maybe_unused]] bool isPlainWord(std::string_view word) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  };
  return !word.empty() && std::all_of(word.begin(), word.end(), plain);
}

bool takesValue(const OptionRow& row) {
  return row.valueName != nullptr;
}

// "--jobs" and "-j", in that order; every name checked to need no quoting.
std::vector<std::string> dashedNames(const OptionRow& row) {
  assert(isPlainWord(row.name) && "an option name needs no quoting in a script");
  std::vector<std::string> names = {std::string("--") + row.name};
  if (row.shortName != nullptr) names.push_back(std::string("-") + row.shortName);
  return names;
}

std::string choiceWords(const OptionRow& row) {
  std::string words;
  for (const std::string_view choice : row.choices) {
    assert(isPlainWord(choice) && "a choice needs no quoting in a script");
    if (!words.empty()) words += ' ';
    words += choice;
  }
  return words;
}

// The names of the rows as a bash case pattern, "--jobs|-j|--pins"; "" for no rows.
template <typename Keep>
std::string casePattern(Keep keep) {
  std::string pattern;
  for (const OptionRow& row : optionRows()) {
    if (!keep(row)) continue;
    for (const std::string& name : dashedNames(row)) pattern += (pattern.empty() ? "" : "|") + name;
  }
  return pattern;
}

std::string bashBranch(const std::string& pattern, const std::string& offer) {
  if (pattern.empty()) return "";
  return "    " + pattern + ")\n      " + offer + "\n      ;;\n";
}

// What bash offers after an option that takes a value: its choices, file names, folder
// names, or nothing (a number or a name to make up).
std::string bashValueBranches() {
  std::string branches;
  for (const OptionRow& row : optionRows()) {
    if (row.choices.empty()) continue;
    branches +=
        bashBranch(casePattern([&](const OptionRow& r) { return &r == &row; }),
                   "mapfile -t COMPREPLY < <(compgen -W '" + choiceWords(row) + "' -- \"$cur\")");
  }
  const auto hasChoices = [](const OptionRow& r) { return !r.choices.empty(); };
  branches += bashBranch(
      casePattern([&](const OptionRow& r) { return !hasChoices(r) && takesFolderName(r); }),
      "compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")");
  branches += bashBranch(
      casePattern([&](const OptionRow& r) { return !hasChoices(r) && takesFileName(r); }),
      "compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")");
  branches += bashBranch(casePattern([&](const OptionRow& r) {
                           return takesValue(r) && !hasChoices(r) && !takesFolderName(r) &&
                                  !takesFileName(r);
                         }),
                         "COMPREPLY=()");
  return branches;
}

std::string allNames() {
  std::string words;
  for (const OptionRow& row : optionRows()) {
    for (const std::string& name : dashedNames(row)) words += (words.empty() ? "" : " ") + name;
  }
  return words;
}

constexpr const char* kBashHead =
    R"(# bash completion of tarvolk, made by 'tarvolk --completion bash' from its options.
_tarvolk() {
  local cur="" prev="" prefix=""
  (( COMP_CWORD >= 0 )) && cur=${COMP_WORDS[COMP_CWORD]}
  (( COMP_CWORD >= 1 )) && prev=${COMP_WORDS[COMP_CWORD-1]}
  # "--name=value": bash splits it at the "=" into "--name", "=", "value"; where it does not,
  # the value is completed after its name, and each offer keeps the name before it.
  if [[ $cur == "=" ]]; then
    cur=""
  elif [[ $prev == "=" ]] && (( COMP_CWORD >= 2 )); then
    prev=${COMP_WORDS[COMP_CWORD-2]}
  elif [[ $cur == --*=* ]]; then
    prev=${cur%%=*}
    prefix=$prev=
    cur=${cur#*=}
  fi
  case $prev in
)";

constexpr const char* kBashTail = R"(    *)
      COMPREPLY=()
      [[ -z $prefix ]] && mapfile -t COMPREPLY < <(compgen -W "$names" -- "$cur")
      ;;
  esac
  if [[ -n $prefix ]]; then
    COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
  fi
  return 0
}
complete -F _tarvolk tarvolk
)";

// A description for the inside of a single-quoted _arguments "[...]": _arguments ends the
// description at the first "]" that no backslash quotes and drops the backslashes, so every
// bracket, colon and backslash of the whole help gets one.
std::string zshDescription(const OptionRow& row) {
  std::string out;
  for (const char c : completionDescription(row)) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out;
}

// The _arguments action of the option's value: ":N:" for a number, its choices, files or
// folders.
std::string zshValue(const OptionRow& row) {
  const std::string head = std::string(":") + row.valueName + ":";
  if (!row.choices.empty()) return head + "(" + choiceWords(row) + ")";
  if (takesFolderName(row)) return head + "_files -/";
  if (takesFileName(row)) return head + "_files";
  return head;
}

// One _arguments word, e.g. '(-j --jobs)'{-j+,--jobs=}'[threads ...]:N:'. A value
// is taken after "=" or as the next word, a short option's right after it too; help and
// version end the command line's completion; only a config file may be given again.
std::string zshArgument(const OptionRow& row) {
  const std::vector<std::string> names = dashedNames(row);
  const bool ends = row.action == OptionAction::help || row.action == OptionAction::version ||
                    row.action == OptionAction::completion || row.action == OptionAction::serve;
  std::string exclusion;
  if (ends) {
    exclusion = "(- *)";
  } else if (names.size() > 1) {
    exclusion = "(" + names[1] + " " + names[0] + ")";
  } else if (row.action == OptionAction::config) {
    exclusion = "*";
  }
  std::string word = exclusion.empty() ? "" : "'" + exclusion + "'";
  const std::string longName = names[0] + (takesValue(row) ? "=" : "");
  if (names.size() > 1) {
    word += "{" + names[1] + (takesValue(row) ? "+" : "") + "," + longName + "}";
  } else {
    word += longName;
  }
  word += "'[" + zshDescription(row) + "]";
  if (takesValue(row)) word += zshValue(row);
  return word + "'";
}

}  // namespace

std::string completionDescription(const OptionRow& row) {
  std::string text = rowText(row, row.help);
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

std::string bashCompletion() {
  std::string script = kBashHead + bashValueBranches() + kBashTail;
  const std::string names = "  local names=\"" + allNames() + "\"\n";
  script.insert(script.find("  case $prev in\n"), names);
  return script;
}

std::string zshCompletion() {
  std::string script = std::string("#compdef ") + kProgramName +
                       "\n# zsh completion of tarvolk, made by 'tarvolk --completion zsh' from "
                       "its options.\n_arguments -s -S";
  for (const OptionRow& row : optionRows()) script += " \\\n  " + zshArgument(row);
  return script + "\n";
}

std::optional<std::string> completionScript(std::string_view shell) {
  if (shell == "bash") return bashCompletion();
  if (shell == "zsh") return zshCompletion();
  return std::nullopt;
}

}  // namespace tarvolk
