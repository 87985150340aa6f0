// The shell completion: the bash script sourced in a bash of its own and asked as bash asks
// it (COMP_WORDS, COMP_CWORD, COMPREPLY), the zsh script read by zsh and its option
// argument words compared with the option rows, the scripts the build wrote, and where
// `cmake --install` puts them.
#include "cli/completion.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/option_rows.hpp"
#include "support/run_program.hpp"
#include "support/tool_run.hpp"

namespace tarvolk {
namespace {

using test_support::isExecutableFile;
using test_support::readFile;
using test_support::runTool;
using test_support::TempDir;
using test_support::ToolResult;
using test_support::writeFile;

const std::string kBashScript = std::string(TARVOLK_COMPLETION_DIR) + "/tarvolk.bash";
const std::string kZshScript = std::string(TARVOLK_COMPLETION_DIR) + "/_tarvolk";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  return words;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "'" : " '") + w + "'";
  return out;
}

// Every name of every row, "--jobs" and "-j".
std::vector<std::string> everyOptionName() {
  std::vector<std::string> names;
  for (const OptionRow& row : optionRows()) {
    names.push_back(std::string("--") + row.name);
    if (row.shortName != nullptr) names.push_back(std::string("-") + row.shortName);
  }
  return names;
}

// What the bash script offers for the words, the last one being completed, in dir.
std::vector<std::string> bashOffers(const std::vector<std::string>& words, const std::string& dir,
                                    std::string& err) {
  std::vector<std::string> argv = {
      TARVOLK_BASH,
      "--norc",
      "--noprofile",
      "-c",
      "source \"$0\" || exit 3; COMP_WORDS=(\"$@\"); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); "
      "COMPREPLY=(x); _tarvolk || exit 4; for w in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$w\"; "
      "done",
      kBashScript};
  argv.insert(argv.end(), words.begin(), words.end());
  const ToolResult result = runTool(argv, dir, 20);
  err = result.err;
  if (!result.started || result.exitStatus != 0) {
    err += " (exit status " + std::to_string(result.exitStatus) + ")";
    return {"<bash failed>"};
  }
  return sorted(lines(result.out));
}

TEST(BashCompletion, OffersTheOptionsAndTheirValues) {
  ASSERT_TRUE(isExecutableFile(TARVOLK_BASH)) << "bash is needed for the completion";
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("walk").c_str(), 0755), 0);
  writeFile(dir.file("look.cfg"), "yaw = 30\n");
  const std::vector<std::string> formats = {"dat", "gif", "glb", "mp4", "png", "svg", "webm", "webp"};
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> offers;  // sorted
  } cases[] = {
      {{"tarvolk", "--wave-a"}, {"--wave-amplitude"}},
      {{"tarvolk", "--wave-"}, {"--wave-amplitude", "--wave-length"}},
      {{"tarvolk", "--yaw", "30", "--pic"}, {"--picture-size", "--pictures"}},
      {{"tarvolk", "-"}, sorted(everyOptionName())},
      {{"tarvolk", ""}, sorted(everyOptionName())},
      {{"tarvolk", "--format", ""}, formats},
      {{"tarvolk", "--format", "g"}, {"gif", "glb"}},
      // "--format=s", as bash splits it at the "=", and the cursor right after the "=".
      {{"tarvolk", "--format", "=", "s"}, {"svg"}},
      {{"tarvolk", "--format", "="}, formats},
      // "--format=g" as one word, where bash does not split at "=": the offer keeps the name.
      {{"tarvolk", "--format=g"}, {"--format=gif", "--format=glb"}},
      {{"tarvolk", "--preset="}, {"--preset=walking"}},
      {{"tarvolk", "--config=lo"}, {"--config=look.cfg"}},
      {{"tarvolk", "--yaw=3"}, {}},
      {{"tarvolk", "--help=x"}, {}},
      {{"tarvolk", "--preset", ""}, {"walking"}},
      {{"tarvolk", "--completion", ""}, {"bash", "zsh"}},
      // A number has nothing to offer, not even the options.
      {{"tarvolk", "--yaw", ""}, {}},
      {{"tarvolk", "-j", ""}, {}},
      // Folders for -C, files (and folders on the way to them) for --config and -o.
      {{"tarvolk", "-C", ""}, {"walk"}},
      {{"tarvolk", "--directory", "w"}, {"walk"}},
      {{"tarvolk", "--config", "lo"}, {"look.cfg"}},
      {{"tarvolk", "--config", ""}, {"look.cfg", "walk"}},
      {{"tarvolk", "-o", "l"}, {"look.cfg"}},
  };
  for (const auto& c : cases) {
    const std::string context = joined(c.words);
    std::string err;
    EXPECT_EQ(bashOffers(c.words, dir.path(), err), c.offers) << context << ": " << err;
    EXPECT_EQ(err, "") << context;
  }
}

// The options as zsh's _arguments receives them from the script: a stand-in _arguments
// prints its arguments, one a line, after zsh has expanded them.
std::vector<std::string> zshArgumentWords(std::string& err) {
  const ToolResult result =
      runTool({TARVOLK_ZSH, "-f", "-c", "_arguments() { print -rl -- \"$@\" }; source \"$1\"",
               "zsh", kZshScript},
              "/", 20);
  err = result.err;
  if (!result.started || result.exitStatus != 0) return {};
  return lines(result.out);
}

struct ZshOption {
  std::string name;       // "--jobs", "-j"
  std::string separator;  // "=" after a long name with a value, "+" after a short one
  std::string action;     // after the description: ":N:", ":FORMAT:(dat gif png svg)"
};

// "'(-j --jobs)'-j+[threads ...]:N:" as zsh passes it on: "(-j --jobs)-j+[threads ...]:N:".
ZshOption readArgumentWord(std::string word) {
  if (!word.empty() && word[0] == '(') word.erase(0, word.find(')') + 1);
  if (!word.empty() && word[0] == '*') word.erase(0, 1);
  const std::size_t open = word.find('[');
  ZshOption option;
  option.name = word.substr(0, open);
  if (!option.name.empty() && (option.name.back() == '=' || option.name.back() == '+')) {
    option.separator = option.name.back();
    option.name.pop_back();
  }
  std::size_t close = open;
  while (close != std::string::npos) {
    close = word.find(']', close + 1);
    if (close == std::string::npos || word[close - 1] != '\\') break;
  }
  if (open != std::string::npos && close != std::string::npos)
    option.action = word.substr(close + 1);
  return option;
}

std::string expectedZshAction(const OptionRow& row) {
  if (row.valueName == nullptr) return "";
  std::string action = std::string(":") + row.valueName + ":";
  if (!row.choices.empty()) {
    std::string words;
    for (const std::string_view choice : row.choices)
      words += (words.empty() ? "" : " ") + std::string(choice);
    return action + "(" + words + ")";
  }
  if (std::string_view(row.valueName) == "DIR") return action + "_files -/";
  if (std::string_view(row.valueName) == "FILE") return action + "_files";
  return action;
}

TEST(ZshCompletion, ParsesAndNamesEveryOptionOfTheRows) {
  if (!isExecutableFile(TARVOLK_ZSH)) GTEST_SKIP() << "zsh is not installed";
  const ToolResult parsed = runTool({TARVOLK_ZSH, "-n", kZshScript}, "/", 20);
  EXPECT_EQ(parsed.exitStatus, 0) << parsed.err;
  EXPECT_EQ(parsed.err, "");

  std::string err;
  const std::vector<std::string> words = zshArgumentWords(err);
  ASSERT_GE(words.size(), 2u) << err;
  EXPECT_EQ(words[0], "-s") << "single-letter options may be stacked";
  EXPECT_EQ(words[1], "-S") << "-- ends the options";
  std::vector<ZshOption> options;
  for (std::size_t i = 2; i < words.size(); ++i) options.push_back(readArgumentWord(words[i]));

  std::vector<std::string> names;
  for (const ZshOption& o : options) names.push_back(o.name);
  EXPECT_EQ(sorted(names), sorted(everyOptionName())) << joined(names);
  for (const OptionRow& row : optionRows()) {
    for (const ZshOption& o : options) {
      const bool isLong = o.name == std::string("--") + row.name;
      const bool isShort = row.shortName != nullptr && o.name == std::string("-") + row.shortName;
      if (!isLong && !isShort) continue;
      const char* separator = row.valueName == nullptr ? "" : isLong ? "=" : "+";
      EXPECT_EQ(o.separator, separator) << o.name;
      EXPECT_EQ(o.action, expectedZshAction(row)) << o.name;
    }
  }
}

// The build wrote what the program prints, and the program prints the scripts of the rows.
TEST(Completion, TheBuildWroteTheScriptsOfTheProgram) {
  EXPECT_EQ(readFile(kBashScript), bashCompletion());
  EXPECT_EQ(readFile(kZshScript), zshCompletion());
  EXPECT_EQ(completionScript("bash"), bashCompletion());
  EXPECT_EQ(completionScript("zsh"), zshCompletion());
  TempDir dir;
  const ToolResult printed = runTool({TARVOLK_EXE, "--completion", "bash"}, dir.path(), 20);
  EXPECT_EQ(printed.exitStatus, 0) << printed.err;
  EXPECT_EQ(printed.out, bashCompletion());
}

TEST(Completion, ADescriptionIsTheWholeHelpOnOneLine) {
  const struct {
    const char* option;
    const char* description;
  } cases[] = {
      {"jobs",
       "threads that compute the frames, 1 or more (1: one thread); at most 64 run. Every N "
       "writes the same files in the same order. Default: the hardware threads"},
      {"directory",
       "change to the existing folder DIR before writing anything: every output file, relative "
       "names included, lands in DIR"},
      {"size",
       "width and height of the pictures (every format but dat), which the picture square "
       "fills; from 32 to 4096. Default 480"},
      {"help", "print this help and end"},
  };
  for (const auto& c : cases) {
    ASSERT_NE(findOptionRow(c.option), nullptr) << c.option;
    EXPECT_EQ(completionDescription(*findOptionRow(c.option)), c.description) << c.option;
  }
  for (const OptionRow& row : optionRows()) {
    const std::string description = completionDescription(row);
    EXPECT_FALSE(description.empty()) << row.name;
    EXPECT_EQ(description.find('\n'), std::string::npos) << row.name;
  }
}

// The description of an argument word as _arguments reads it: from its "[" to the first
// "]" that no backslash quotes, each backslash dropped before the character it quotes.
std::string zshDescriptionOf(const std::string& word) {
  const std::size_t open = word.find('[');
  std::string description;
  for (std::size_t i = open + 1; open != std::string::npos && i < word.size(); ++i) {
    if (word[i] == ']') return description;
    if (word[i] == '\\' && i + 1 < word.size()) ++i;
    description += word[i];
  }
  return "<no closing bracket>";
}

// zsh receives every description whole: its brackets, colons and quotes are quoted so that
// _arguments neither ends it early nor reads a part of it as the value's action.
TEST(ZshCompletion, EveryDescriptionReachesArgumentsWhole) {
  if (!isExecutableFile(TARVOLK_ZSH)) GTEST_SKIP() << "zsh is not installed";
  std::string err;
  const std::vector<std::string> words = zshArgumentWords(err);
  ASSERT_GE(words.size(), 2u) << err;
  std::size_t withBrackets = 0;
  for (std::size_t i = 2; i < words.size(); ++i) {
    const ZshOption option = readArgumentWord(words[i]);
    const std::string name = option.name.substr(option.name.find_first_not_of('-'));
    const OptionRow* row = findOptionRow(name);
    if (row == nullptr) {
      for (const OptionRow& r : optionRows()) {
        if (r.shortName != nullptr && option.name == std::string("-") + r.shortName) row = &r;
      }
    }
    ASSERT_NE(row, nullptr) << words[i];
    const std::string description = completionDescription(*row);
    EXPECT_EQ(zshDescriptionOf(words[i]), description) << words[i];
    withBrackets += description.find_first_of("[]()") != std::string::npos;
  }
  EXPECT_GT(withBrackets, 0u) << "no description holds a bracket to try";
}

// `cmake --install` puts the program, the compressed manual page and both scripts where
// the shells look for them below the prefix.
TEST(Completion, InstallPutsTheScriptsWhereTheShellsFindThem) {
  TempDir prefix;
  const ToolResult installed =
      runTool({TARVOLK_CMAKE, "--install", TARVOLK_BUILD_DIR, "--prefix", prefix.path()},
              prefix.path(), 120);
  ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
  EXPECT_EQ(readFile(prefix.file("share/bash-completion/completions/tarvolk")), bashCompletion());
  EXPECT_EQ(readFile(prefix.file("share/zsh/vendor-completions/_tarvolk")), zshCompletion());
  // The manual page goes in gzip-compressed, as Debian keeps manual pages.
  const ToolResult page =
      runTool({"/bin/sh", "-c", "gzip -dc share/man/man1/tarvolk.1.gz"}, prefix.path(), 60);
  EXPECT_EQ(page.exitStatus, 0) << page.err;
  // Its paths are those of the prefix it went below, the source's placeholders filled in.
  std::optional<std::string> expected = readFile(TARVOLK_MAN_PAGE);
  ASSERT_TRUE(expected);
  const struct {
    std::string placeholder;
    std::string path;
  } kPaths[] = {{"@CMAKE_INSTALL_FULL_DATADIR@", prefix.path() + "/share"},
                {"@TARVOLK_MODULE_FULL_DIR@", prefix.path() + "/lib/tarvolk/encoders"},
                {"@CMAKE_INSTALL_PREFIX@", prefix.path()}};
  for (const auto& p : kPaths) {
    for (std::size_t at = expected->find(p.placeholder); at != std::string::npos;
         at = expected->find(p.placeholder, at + p.path.size())) {
      expected->replace(at, p.placeholder.size(), p.path);
    }
  }
  EXPECT_EQ(std::optional<std::string>(page.out), expected);
  EXPECT_NE(page.out.find(prefix.path() + "/share/tarvolk/animate.gp"), std::string::npos);
  EXPECT_EQ(page.out.find('@'), std::string::npos) << "a placeholder left in the page";
  EXPECT_FALSE(readFile(prefix.file("share/man/man1/tarvolk.1")).has_value())
      << "an uncompressed page beside the compressed one";
  EXPECT_TRUE(isExecutableFile(prefix.file("bin/tarvolk")));
}

}  // namespace
}  // namespace tarvolk
