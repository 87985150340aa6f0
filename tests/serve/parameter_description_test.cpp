// The description the page builds its controls from: every option row a preview can set,
// in the rows' order, with the help text --help gives it, and as a JSON document that a
// JSON reader takes.
#include "serve/parameter_description.hpp"

#include <gtest/gtest.h>

#include "app/help_text.hpp"
#include "app/option_rows.hpp"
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

TEST(ParameterDescriptionTest, TheJsonIsReadByAJsonReader) {
  const std::string python = "/usr/bin/python3";
  if (!test_support::isExecutableFile(python)) GTEST_SKIP() << "python3 is not installed";
  test_support::TempDir dir;
  test_support::writeFile(dir.file("d.json"), describeAsJson(previewParameters(), ServeLimits{}));
  // Prints each parameter's name and help as the reader decoded them.
  const auto run = test_support::runTool(
      {python, "-c",
       "import json\n"
       "d = json.load(open('d.json'))\n"
       "assert d['limits'] == {'frames': 1000, 'size': 2048}\n"
       "for g in d['groups']:\n"
       "  for p in g['parameters']: print(g['name'], p['name'], p['kind'], p['help'])\n"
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
    expected += p.group + " " + p.name + " " + kind + " " + p.help + "\n";
  }
  expected += "presets ['walking']\nformats ['dat', 'gif', 'png', 'svg']\n";
  EXPECT_EQ(run.out, expected);
}

}  // namespace
}  // namespace tarvolk
