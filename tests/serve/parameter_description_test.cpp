// The description the page builds its controls from: every option row a preview can set,
// in the rows' order, with the help text --help gives it, and as a JSON document that a
// JSON reader takes.
#include "serve/parameter_description.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "cli/help_text.hpp"
#include "cli/option_rows.hpp"
#include "cli/settings.hpp"
#include "core/parameters.hpp"
#include "core/value_text.hpp"
#include "support/run_program.hpp"
#include "support/tool_run.hpp"

namespace tarvolk {
namespace {

TEST(ParameterDescriptionTest, EveryOptionOfTheRunIsDescribed) {
  const ParameterDescription& d = previewParameters();
  std::vector<std::string> expected;
  for (const OptionRow& row : optionRows()) {
    // --frame's place is the server's own query item "frame", which picks the answer's file.
    if (row.group == OptionGroup::general || row.action == OptionAction::config ||
        row.name == std::string_view("frame")) {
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
    // A parameter without an option has no name to look up in the description.
    if (row.option == nullptr) continue;
    const ParameterInfo* p = findParameter(d, row.option);
    ASSERT_NE(p, nullptr) << row.option;
    if (!row.derived) {
      EXPECT_EQ(p->derivation, "") << row.option;
      continue;
    }
    EXPECT_EQ(p->derivation, row.derivation) << row.option;
    // The row names its source as a parameter, while the description must give the option that
    // sets that parameter, so the source is first turned into its own row.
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
  const std::vector<std::string> kAll = {"dat", "gif", "png", "svg", "webp", "mp4", "webm", "glb"};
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

// The page offers to animate exactly the settings that --animate takes: each described
// setting, animated from 1 to 2 in a plot-data run (whose pictures may change size), is
// read by the command line when the description says it animates and is a usage error
// otherwise. A value the model refuses in some frame is a refusal of another kind.
TEST(ParameterDescriptionTest, ASettingAnimatesWhenTheCommandLineAnimatesIt) {
  std::vector<std::string> animated;
  for (const ParameterInfo& p : previewParameters().parameters) {
    GivenOptions given;
    given.settings = {{"pictures", "4", ""},
                      {"pins", "8", ""},
                      {"format", "dat", ""},
                      {"animate", p.name + "=1:2", ""}};
    std::sort(given.settings.begin(), given.settings.end(), [](const auto& a, const auto& b) {
      return optionIndex(*findOptionRow(a.name)) < optionIndex(*findOptionRow(b.name));
    });
    const auto noFiles = [](const std::string&) { return FileText{"", ENOENT}; };
    const CommandLine command = settleCommandLine(given, noFiles);
    const bool taken = command.kind != CommandKind::usageError;
    EXPECT_EQ(p.animates, taken) << p.name << ": " << command.text;
    if (!taken) {
      EXPECT_EQ(command.text.rfind("--animate " + p.name + "=1:2: ", 0), 0u)
          << p.name << ": refused for the animation, not for another reason: " << command.text;
    }
    if (p.animates) animated.push_back(p.name);
  }
  // The rule is not vacuous either way: an angle animates, a count and a picture setting
  // do not.
  const auto has = [&](const char* name) {
    return std::find(animated.begin(), animated.end(), name) != animated.end();
  };
  EXPECT_TRUE(has("yaw"));
  EXPECT_TRUE(has("body-length"));
  EXPECT_FALSE(has("pins"));
  EXPECT_FALSE(has("line-width"));
  EXPECT_FALSE(has("animate"));
}

// The page's controls come from the option rows' own columns: the rows that shape only the
// command line are the controls the preview draws without, and a row's slider is the
// control's.
TEST(ParameterDescriptionTest, TheRowsColumnsAreTheControls) {
  const ParameterDescription& d = previewParameters();
  // Where the run writes, how it speaks and how many threads it takes: none of it changes a
  // byte of what it writes.
  const std::vector<std::string> kNotDrawn = {"jobs",  "directory", "output",     "no-clobber",
                                              "quiet", "progress",  "no-progress"};
  std::vector<std::string> notDrawn;
  for (const ParameterInfo& p : d.parameters) {
    const OptionRow* row = findOptionRow(p.name);
    ASSERT_NE(row, nullptr) << p.name;
    EXPECT_EQ(p.drawn, !row->commandLineOnly) << p.name;
    if (!p.drawn) notDrawn.push_back(p.name);
    if (row->slider.step > 0) {
      ASSERT_EQ(p.kind, ValueKind::number) << p.name << ": a slider on a row without a number";
      EXPECT_EQ(p.slider.min, row->slider.min) << p.name;
      EXPECT_EQ(p.slider.max, row->slider.max) << p.name;
      EXPECT_EQ(p.slider.step, row->slider.step) << p.name;
    }
  }
  EXPECT_EQ(notDrawn, kNotDrawn);
  // Rows that name their slider, some parameters and some run options, as the page offers
  // them.
  const struct {
    const char* name;
    SliderHint slider;
  } kSliders[] = {{"body-length", {1, 40, 0.1}}, {"pins", {0, 40, 2}},
                  {"size", {32, 1024, 8}},       {"delay", {1, 100, 1}},
                  {"fps", {0.01, 100, 0.01}},    {"yaw", {-180, 180, 1}},
                  {"loop", {0, 10, 1}}};
  for (const auto& c : kSliders) {
    const ParameterInfo* p = findParameter(d, c.name);
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(p->slider.min, c.slider.min) << c.name;
    EXPECT_EQ(p->slider.max, c.slider.max) << c.name;
    EXPECT_EQ(p->slider.step, c.slider.step) << c.name;
  }
}

// --fps and --quality, unset, are not the floors of their ranges (0.01 frames a second,
// quality 0) but the delay's frame rate and each encoder's own default.
TEST(ParameterDescriptionTest, AnUnsetFpsFollowsTheDelayAndAnUnsetQualityIsTheFormats) {
  const ParameterDescription& d = previewParameters();
  const ParameterInfo* fps = findParameter(d, "fps");
  ASSERT_NE(fps, nullptr);
  EXPECT_EQ(fps->defaultText, "");
  EXPECT_EQ(fps->source, "delay");
  const ParameterInfo* quality = findParameter(d, "quality");
  ASSERT_NE(quality, nullptr);
  EXPECT_EQ(quality->defaultText, "");
  // As --help states them: a lossless WebP, Q 55 for mp4 and Q 37 for webm.
  EXPECT_EQ(quality->formatDefaults, (std::vector<std::pair<std::string, std::string>>{
                                         {"webp", "lossless"}, {"mp4", "55"}, {"webm", "37"}}));
  struct Case {
    std::vector<Setting> settings;
    const char* fps;      // the settled value, "" for none
    const char* quality;  // likewise
  };
  const Case kCases[] = {
      {{{"format", "svg", ""}}, "10", ""},
      {{{"format", "mp4", ""}, {"delay", "4", ""}}, "25", ""},
      {{{"format", "webm", ""}, {"fps", "12.5", ""}, {"quality", "30", ""}}, "12.5", "30"},
      {{{"format", "gif", ""}, {"fps", "30", ""}}, "30", ""},
  };
  for (const Case& c : kCases) {
    GivenOptions given;
    given.settings = c.settings;
    const auto noFiles = [](const std::string&) { return FileText{"", ENOENT}; };
    const CommandLine command = settleCommandLine(given, noFiles);
    ASSERT_EQ(command.kind, CommandKind::run) << command.text;
    std::string settledFps, settledQuality;
    for (const auto& [name, text] : settledValues(d, command)) {
      if (name == "fps") settledFps = text;
      if (name == "quality") settledQuality = text;
    }
    const std::string context = c.settings.back().name + " " + c.settings.back().text;
    EXPECT_EQ(settledFps, c.fps) << context;
    EXPECT_EQ(settledQuality, c.quality) << context;
  }
  const std::string json = describeAsJson(d, ServeLimits{});
  EXPECT_NE(json.find(R"("formatDefaults":{"webp":"lossless","mp4":"55","webm":"37"})"),
            std::string::npos);
}

// Whether value is min + k x step for a whole k >= 0, to the rounding of the texts.
bool onGrid(double value, const SliderHint& s) {
  const double k = std::round((value - s.min) / s.step);
  return k >= 0 && std::fabs(s.min + k * s.step - value) <= 1e-9 * std::max(1.0, std::fabs(value));
}

// A range input gives only min + k x step: a slider whose max or default lies off that grid
// cannot reach them, and one whose step does not fit its min gives values such as 2.01.
TEST(ParameterDescriptionTest, EverySlidersEndsAndDefaultLieOnItsSteps) {
  for (const ParameterInfo& p : previewParameters().parameters) {
    if (p.kind != ValueKind::number) continue;
    const SliderHint& s = p.slider;
    ASSERT_GT(s.step, 0) << p.name;
    EXPECT_LT(s.min, s.max) << p.name;
    EXPECT_TRUE(onGrid(s.max, s)) << p.name << ": max " << s.max << " off " << s.min << " + k x "
                                  << s.step;
    if (p.defaultText.empty()) continue;
    char* end = nullptr;
    const double value = std::strtod(p.defaultText.c_str(), &end);
    ASSERT_EQ(*end, '\0') << p.name << ": default " << p.defaultText;
    EXPECT_TRUE(onGrid(value, s)) << p.name << ": default " << p.defaultText << " off " << s.min
                                  << " + k x " << s.step;
    EXPECT_GE(value, s.min) << p.name;
    EXPECT_LE(value, s.max) << p.name;
  }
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
                                          "p['kind'], p['help'], p['formats'], p['default'], "
                                          "p['drawn'], p['animates'], ' '.join(repr(p['slider'][k]) for k in "
                                          "('min', 'max', 'step')) if 'slider' in p else '-')\n"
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
    // The slider's numbers as Python writes what it read: the shortest text of the double,
    // a whole number without a fraction, as --help writes numbers.
    const std::string slider = p.kind == ValueKind::number
                                   ? numberText(p.slider.min) + " " + numberText(p.slider.max) +
                                         " " + numberText(p.slider.step)
                                   : "-";
    expected += p.group + " " + p.name + " " + kind + " " + p.help + " [" + formats + "] " +
                p.defaultText + " " + (p.drawn ? "True" : "False") + " " +
                (p.animates ? "True" : "False") + " " + slider + "\n";
  }
  expected += "presets ['walking']\nformats ['dat', 'gif', 'png', 'svg', 'webp', 'mp4', 'webm', 'glb']\n";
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
