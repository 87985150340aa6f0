// The manual page against the option rows: every option of the rows has an entry of its own
// under a heading of options, with its long name, its short name and its value as the help
// names them, and the page names no option that the rows lack.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/option_rows.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

// One entry of an options section: the line after a ".TP", as roff source and as the words
// it prints ("-j, --jobs=N").
struct ManEntry {
  int line;
  std::string source;
  std::string text;
};

// The arguments of a macro line: words, or quoted strings that may hold blanks.
std::vector<std::string> macroArguments(const std::string& rest) {
  std::vector<std::string> args;
  for (std::size_t i = 0; i < rest.size();) {
    if (rest[i] == ' ') {
      ++i;
    } else if (rest[i] == '"') {
      const std::size_t end = std::min(rest.find('"', i + 1), rest.size());
      args.push_back(rest.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      const std::size_t end = std::min(rest.find(' ', i), rest.size());
      args.push_back(rest.substr(i, end - i));
      i = end;
    }
  }
  return args;
}

// Text without its escapes: "\-" a dash, font changes ("\fB", "\fR", ...) dropped.
std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    if (text[i + 1] == '-') out += '-';
    if (text[i + 1] == 'f') ++i;  // the font letter goes too
    ++i;
  }
  return out;
}

// What a line of roff prints, near enough to read the names in it: the font macros' words
// joined as they print (.B and .I with blanks between them, .BI, .BR, .IR and the like run
// together), escapes resolved.
std::string printedText(const std::string& source) {
  if (source.empty() || source[0] != '.') return unescaped(source);
  const std::size_t blank = std::min(source.find(' '), source.size());
  const std::string macro = source.substr(1, blank - 1);
  const std::vector<std::string> args = macroArguments(source.substr(blank));
  const bool alternating = macro.size() == 2 && macro.find_first_not_of("BIR") == std::string::npos;
  std::string text;
  for (const std::string& arg : args) text += (text.empty() || alternating ? "" : " ") + arg;
  return unescaped(text);
}

std::vector<std::string> pageLines() {
  const std::optional<std::string> page = test_support::readFile(TARVOLK_MAN_PAGE);
  EXPECT_TRUE(page.has_value()) << TARVOLK_MAN_PAGE;
  std::vector<std::string> lines;
  if (!page) return lines;
  for (std::size_t start = 0; start < page->size();) {
    const std::size_t end = std::min(page->find('\n', start), page->size());
    lines.push_back(page->substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The tagged entries of every section whose heading names options.
std::vector<ManEntry> optionEntries(const std::vector<std::string>& lines) {
  std::vector<ManEntry> entries;
  bool inOptions = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(".SH ", 0) == 0) inOptions = lines[i].find("OPTIONS") != std::string::npos;
    if (!inOptions || lines[i] != ".TP" || i + 1 >= lines.size()) continue;
    entries.push_back({static_cast<int>(i + 2), lines[i + 1], printedText(lines[i + 1])});
  }
  return entries;
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Every "--name" in printed text.
std::vector<std::string> longNames(const std::string& text) {
  std::vector<std::string> names;
  for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    std::size_t end = at + 2;
    while (end < text.size() && isNameChar(text[end])) ++end;
    if (end > at + 2) names.push_back(text.substr(at + 2, end - at - 2));
    at = end - 2;
  }
  return names;
}

// Every "-X" standing alone in printed text: a dash after a blank or at the start, one
// letter, then no name character.
std::vector<std::string> shortNames(const std::string& text) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const bool starts = text[i] == '-' && (i == 0 || text[i - 1] == ' ');
    const bool letter =
        (text[i + 1] >= 'a' && text[i + 1] <= 'z') || (text[i + 1] >= 'A' && text[i + 1] <= 'Z');
    const bool alone = i + 2 >= text.size() || !isNameChar(text[i + 2]);
    if (starts && letter && alone) names.push_back(text.substr(i + 1, 1));
  }
  return names;
}

// "--yaw DEGREES", "--jobs=N": the name with its value, or the name alone for a flag.
bool namesWithValue(const std::string& text, const OptionRow& row) {
  const std::string name = std::string("--") + row.name;
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    if (end < text.size() && isNameChar(text[end])) continue;  // a longer name
    if (row.valueName == nullptr) return end == text.size() || text[end] == ',';
    const std::string value = row.valueName;
    if (end < text.size() && (text[end] == ' ' || text[end] == '=') &&
        text.compare(end + 1, value.size(), value) == 0) {
      return true;
    }
  }
  return false;
}

TEST(ManPage, DocumentsEveryOptionOfTheRowsAndNoOther) {
  const std::vector<std::string> lines = pageLines();
  const std::vector<ManEntry> entries = optionEntries(lines);
  ASSERT_FALSE(entries.empty()) << "no option entries in " << TARVOLK_MAN_PAGE;

  std::map<std::string, const ManEntry*> entryOfName;  // "--jobs", "-j"
  for (const ManEntry& entry : entries) {
    const std::string context = "line " + std::to_string(entry.line) + ": " + entry.text;
    for (const std::string& name : longNames(entry.text)) {
      EXPECT_NE(findOptionRow(name), nullptr) << context << ": --" << name << " is no option";
      EXPECT_TRUE(entryOfName.emplace("--" + name, &entry).second)
          << context << ": --" << name << " has an entry before";
    }
    for (const std::string& name : shortNames(entry.text)) {
      EXPECT_TRUE(entryOfName.emplace("-" + name, &entry).second)
          << context << ": -" << name << " has an entry before";
    }
  }
  for (const OptionRow& row : optionRows()) {
    const std::string longName = std::string("--") + row.name;
    const auto found = entryOfName.find(longName);
    ASSERT_TRUE(found != entryOfName.end()) << longName << " has no entry in the manual page";
    const ManEntry& entry = *found->second;
    const std::string context =
        longName + " at line " + std::to_string(entry.line) + ": " + entry.text;
    EXPECT_TRUE(namesWithValue(entry.text, row))
        << context << ": the value " << (row.valueName ? row.valueName : "(none)");
    if (row.shortName != nullptr) {
      const auto shortEntry = entryOfName.find(std::string("-") + row.shortName);
      ASSERT_TRUE(shortEntry != entryOfName.end())
          << context << ": -" << row.shortName << " missing";
      EXPECT_EQ(shortEntry->second, &entry) << context << ": -" << row.shortName << " elsewhere";
    }
  }
  // A short name in an entry is the short name of the long one beside it.
  for (const auto& [name, entry] : entryOfName) {
    if (name.rfind("--", 0) == 0) continue;
    bool paired = false;
    for (const std::string& longName : longNames(entry->text)) {
      const OptionRow* row = findOptionRow(longName);
      paired = paired || (row != nullptr && row->shortName != nullptr &&
                          name == std::string("-") + row->shortName);
    }
    EXPECT_TRUE(paired) << "line " << entry->line << ": " << name << " is no short name of "
                        << entry->text;
  }
}

// Wherever the page names a long option, in an example or in the running text, it is one:
// a row's.
// (A name set apart from its dashes, as in the form "--name value", is a placeholder.)
TEST(ManPage, NamesNoOptionTheRowsLack) {
  const std::vector<std::string> lines = pageLines();
  ASSERT_FALSE(lines.empty());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (const std::string& name : longNames(unescaped(lines[i]))) {
      EXPECT_NE(findOptionRow(name), nullptr)
          << "line " << i + 1 << ": --" << name << ": " << lines[i];
    }
  }
}

TEST(ManPage, ReadsRoffAsItPrints) {
  const struct {
    const char* source;
    const char* text;
  } cases[] = {
      {".BI \\-\\-body-length \" LENGTH\"", "--body-length LENGTH"},
      {".BR \\-j \", \" \\-\\-jobs =\\fIN\\fR", "-j, --jobs=N"},
      {".BI \\-o \" FILE\" \"\\fR,\\fP \\-\\-output \" FILE", "-o FILE, --output FILE"},
      {".B \\-\\-version", "--version"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printedText(c.source), c.text) << c.source;
  }
  EXPECT_EQ(longNames("-j, --jobs=N, --view-offset-x X"),
            (std::vector<std::string>{"jobs", "view-offset-x"}));
  EXPECT_EQ(shortNames("-j, --jobs=N -C DIR -5 a-b -xy"), (std::vector<std::string>{"j", "C"}));
  EXPECT_TRUE(namesWithValue("-j, --jobs=N", *findOptionRow("jobs")));
  EXPECT_FALSE(namesWithValue("--jobs", *findOptionRow("jobs")));
  EXPECT_FALSE(namesWithValue("--yaw-x DEGREES", *findOptionRow("yaw")));
  EXPECT_TRUE(namesWithValue("-h, --help", *findOptionRow("help")));
  EXPECT_FALSE(namesWithValue("--help FILE", *findOptionRow("help")));
}

}  // namespace
}  // namespace tarvolk
