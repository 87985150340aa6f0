// The description the page builds its controls from: every option row a preview can set,
// in the rows' order, with the help text --help gives it, and as a JSON document that a
// JSON reader takes.
#include "serve/parameter_description.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "cli/help_text.hpp"
#include "cli/option_rows.hpp"
#include "cli/settings.hpp"
#include "core/parameters.hpp"
#include "support/run_program.hpp"
#include "support/tool_run.hpp"

namespace tarvolk {
namespace {

TEST(ParameterDescriptionTest, EveryOptionOfTheRunIsDescribed) {
  const ParameterDescription& d = previewParameters();
  std::vector<std::string> expected;
  for (const OptionRow& row : optionRows()) {
    if (row.group == OptionGroup::general || row.action == OptionAction::config) {
      EXPECT_EQ(findParameter(d, row.name), nullptr) << row.name;
      continue;
    }
    expected.push_back(row.name);
    const ParameterInfo* p = findParameter(d, row.name);
    ASSERT_NE(p, nullptr) << row.name;
    EXPECT_EQ(p->help, optionDescription(row)) << row.name;
    EXPECT_EQ(p->group, groupHeading(row.group)) << row.name;
    EXPECT_EQ(p->unit, row.valueName != nullptr ? row.valueName : "") << row.name;
    EXPECT_EQ(p->choices.size(), row.choices.size()) << row.name;
  }
  std::vector<std::string> described;
  for (const ParameterInfo& p : d.parameters) described.push_back(p.name);
  EXPECT_EQ(described, expected) << "in the order of the rows";
}

TEST(ParameterDescriptionTest, DerivedDefaultsNameWhatTheyFollow) {
  const ParameterDescription& d = previewParameters();
  for (const ParameterRow& row : parameterRows()) {
    if (row.option == nullptr) continue;
    const ParameterInfo* p = findParameter(d, row.option);
    ASSERT_NE(p, nullptr) << row.option;
    if (!row.derived) {
      EXPECT_EQ(p->derivation, "") << row.option;
      continue;
    }
    EXPECT_EQ(p->derivation, row.derivation) << row.option;
    EXPECT_EQ(p->source, optionRowOf(row.source)->option) << row.option;
  }
  // Numbers from the built-in parameters, as --help writes them.
  EXPECT_EQ(findParameter(d, "body-width")->defaultText, "2.7");
  EXPECT_EQ(findParameter(d, "view-offset-x")->defaultText, "6.25");
  EXPECT_EQ(findParameter(d, "size")->defaultText, "480");
  EXPECT_EQ(findParameter(d, "format")->defaultText, "dat");
  EXPECT_FALSE(findParameter(d, "jobs")->drawn);
  EXPECT_TRUE(findParameter(d, "yaw")->drawn);
}

// The formats the description names for an option are those the command line takes it
// with: a preview drops the others' settings rather than have them refused.
TEST(ParameterDescriptionTest, AnOptionsFormatsAreThoseTheCommandLineTakesItWith) {
  const ParameterDescription& d = previewParameters();
  const std::vector<std::string> kAll = {"dat", "gif", "png", "svg", "webp", "mp4", "webm"};
  struct Case {
    const char* option;
    const char* value;
  };
  const Case kCases[] = {{"size", "200"},
                         {"line-width", "2"},
                         {"color", "#102030"},
                         {"background", "none"},
                         {"fill", "#d0d0d0"},
                         {"matte", "#ffffff"},
                         {"delay", "5"},
                         {"fps", "12"},
                         {"quality", "40"},
                         {"yaw", "20"},
                         {"hidden-lines", "remove"}};
  for (const Case& c : kCases) {
    const ParameterInfo* p = findParameter(d, c.option);
    ASSERT_NE(p, nullptr) << c.option;
    for (const std::string& format : kAll) {
      const bool listed =
          std::find(p->formats.begin(), p->formats.end(), format) != p->formats.end();
      GivenOptions given;
      given.settings = {{"format", format, ""},
                        {c.option, c.value, ""},
                        {"pictures", "4", ""},
                        {"pins", "8", ""}};
      std::sort(given.settings.begin(), given.settings.end(), [](const auto& a, const auto& b) {
        return optionIndex(*findOptionRow(a.name)) < optionIndex(*findOptionRow(b.name));
      });
      const auto noFiles = [](const std::string&) { return FileText{"", ENOENT}; };
      const CommandLine command = settleCommandLine(given, noFiles);
      EXPECT_EQ(command.kind == CommandKind::run, listed)
          << c.option << " with " << format << ": " << command.text;
    }
  }
  EXPECT_EQ(findParameter(d, "yaw")->formats, kAll) << "a model parameter for every format";
  EXPECT_EQ(findParameter(d, "quality")->formats,
            (std::vector<std::string>{"webp", "mp4", "webm"}));
}

TEST(ParameterDescriptionTest, TheJsonIsReadByAJsonReader) {
  const std::string python = "/usr/bin/python3";
  if (!test_support::isExecutableFile(python)) GTEST_SKIP() << "python3 is not installed";
  test_support::TempDir dir;
  test_support::writeFile(dir.file("d.json"), describeAsJson(previewParameters(), ServeLimits{}));
  // Prints each parameter's name and help as the reader decoded them.
  const auto run = test_support::runTool({python, "-c",
                                          "import json\n"
                                          "d = json.load(open('d.json'))\n"
                                          "assert d['limits'] == {'frames': 1000, 'size': 2048}\n"
                                          "for g in d['groups']:\n"
                                          "  for p in g['parameters']: print(g['name'], p['name'], "
                                          "p['kind'], p['help'], p['formats'])\n"
                                          "print('presets', [p['name'] for p in d['presets']])\n"
                                          "print('formats', [f['name'] for f in d['formats']])\n"},
                                         dir.path(), 30);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::string expected;
  for (const ParameterInfo& p : previewParameters().parameters) {
    const char* kind = p.kind == ValueKind::number   ? "number"
                       : p.kind == ValueKind::choice ? "choice"
                       : p.kind == ValueKind::flag   ? "flag"
                                                     : "text";
    std::string formats;
    for (const std::string& f : p.formats) formats += (formats.empty() ? "'" : ", '") + f + "'";
    expected += p.group + " " + p.name + " " + kind + " " + p.help + " [" + formats + "]\n";
  }
  expected += "presets ['walking']\nformats ['dat', 'gif', 'png', 'svg', 'webp', 'mp4', 'webm']\n";
  EXPECT_EQ(run.out, expected);
}

// The page learns the formats from the description alone: every row of the format table,
// in its order, with the row's label, extension, kind and media type, and the one the page
// previews in, an animation whose files are text.
TEST(ParameterDescriptionTest, TheJsonListsEveryFormatAsItsRowHasIt) {
  const std::string python = "/usr/bin/python3";
  if (!test_support::isExecutableFile(python)) GTEST_SKIP() << "python3 is not installed";
  test_support::TempDir dir;
  test_support::writeFile(dir.file("d.json"), describeAsJson(previewParameters(), ServeLimits{}));
  const auto run = test_support::runTool(
      {python, "-c",
       "import json\n"
       "for f in json.load(open('d.json'))['formats']:\n"
       "  print('|'.join([f['name'], f['label'], f['extension'], f['kind'], f['type'], "
       "str(f['preview'])]))\n"},
      dir.path(), 30);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::string expected;
  for (const FormatRow& row : formatRows()) {
    const char* kind = row.kind == FormatKind::animation  ? "animation"
                       : row.kind == FormatKind::perFrame ? "per frame"
                                                          : "plot files";
    const bool preview = row.kind == FormatKind::animation && row.text;
    expected += std::string(row.name) + "|" + row.label + "|" + row.extension + "|" + kind + "|" +
                row.mediaType + "|" + (preview ? "True" : "False") + "\n";
  }
  EXPECT_EQ(run.out, expected);
  EXPECT_NE(run.out.find("|True\n"), std::string::npos) << "no format to preview in";
  EXPECT_EQ(run.out.find("|True\n"), run.out.rfind("|True\n")) << "two formats to preview in";
}

}  // namespace
}  // namespace tarvolk
