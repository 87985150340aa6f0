// The option rows: every option once, under names of its own; every parameter with an option
// among them and the derived-only one set through its source; the choices that the formats,
// the presets and the completion shells really are; and the numbers a row's words stand for.
#include "cli/option_rows.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli/completion.hpp"
#include "output/image_settings.hpp"
#include "run/frame_pipeline.hpp"

namespace tarvolk {
namespace {

// Holds the table of option rows against the tables it must agree with: the parameters, the
// formats, the presets and the shells of the completion script. The tests walk both sides of each
// pairing, so a row without its counterpart fails as well as a counterpart without its row.
// Lookups are compared by address, since callers work with pointers into the one table. Where a
// row's apply is called directly, the CommandLine is first set to each of the listed modes, which
// shows that the row writes its field instead of leaving a default that happens to match.
TEST(OptionRows, EveryOptionHasNamesOfItsOwn) {
  std::set<std::string> names;
  for (const OptionRow& row : optionRows()) {
    const std::string context = optionNames(row);
    ASSERT_NE(row.name, nullptr);
    // Long and short names share this set, so a short name that equals another row's long name
    // fails too. The insertion reports false for a name already there.
    EXPECT_TRUE(names.insert(row.name).second) << context << ": the long name twice";
    if (row.shortName != nullptr) {
      EXPECT_EQ(std::string(row.shortName).size(), 1u) << context;
      EXPECT_TRUE(names.insert(row.shortName).second) << context << ": the short name twice";
    }
    EXPECT_EQ(findOptionRow(row.name), &row) << context;
    // The index is the row's distance from the first element of the table, so the third row has
    // index 2. This needs contiguous rows and a reference into the table itself; a copy of a row
    // would give a meaningless distance.
    EXPECT_EQ(optionIndex(row), static_cast<std::size_t>(&row - optionRows().data())) << context;
    EXPECT_NE(std::string(row.help), "") << context << ": a row without help";
    const bool isFlag = row.action == OptionAction::help || row.action == OptionAction::version;
    if (isFlag) {
      EXPECT_EQ(row.valueName, nullptr) << context << ": help and version take no value";
    }
    // Outside the run rows a missing value name and being help or version are the same thing: a
    // parameter or preset row without a value name fails here, while a run row may go either way.
    if (row.action != OptionAction::run) {
      EXPECT_EQ(row.valueName == nullptr, isFlag) << context << ": only a run option may be a flag";
    }
    if (row.action == OptionAction::run) {
      EXPECT_NE(row.apply, nullptr) << context;
    }
  }
  EXPECT_EQ(findOptionRow("no-such-option"), nullptr);
  EXPECT_EQ(optionNames(*findOptionRow("jobs")), "-j,--jobs");
  EXPECT_EQ(optionNames(*findOptionRow("yaw")), "--yaw");
}

// Goes from the parameters to the options and collects the rows that carry each parameter's id. A
// parameter with an option needs exactly one such row, found by the reverse lookup too; one
// without an option must have none, even if another option sets it indirectly.
TEST(OptionRows, EveryParameterWithAnOptionIsOneRowInItsGroup) {
  for (const ParameterRow& parameter : parameterRows()) {
    const std::string context = parameter.field;
    std::vector<const OptionRow*> rows;
    for (const OptionRow& row : optionRows()) {
      // The id counts only for rows whose action is parameter; whatever the other rows hold in
      // that field is ignored.
      if (row.action == OptionAction::parameter && row.parameter == parameter.id) {
        rows.push_back(&row);
      }
    }
    if (parameter.option == nullptr) {
      EXPECT_TRUE(rows.empty()) << context;
      continue;
    }
    ASSERT_EQ(rows.size(), 1u) << context;
    EXPECT_STREQ(rows[0]->name, parameter.option) << context;
    EXPECT_EQ(optionRowOfParameter(parameter.id), rows[0]) << context;
    const OptionGroup group =
        parameter.role == ParameterRole::model ? OptionGroup::model : OptionGroup::run;
    EXPECT_EQ(rows[0]->group, group) << context;
  }
  // The spine point count has no option: the spine density sets it.
  ASSERT_NE(optionRowOfParameter(ParameterId::spinePointCount), nullptr);
  // The reverse lookup answers with the row of the source, so a problem with the derived count can
  // still be reported under an option the user can type.
  EXPECT_STREQ(optionRowOfParameter(ParameterId::spinePointCount)->name, "spine-density");
  EXPECT_STREQ(optionRowOfParameter(ParameterId::frameCount)->name, "pictures");
}

TEST(OptionRows, TheChoicesAreTheFormatsThePresetsAndTheLineAndBorderModes) {
  // --format's choices are the format table's names, each once, in its order.
  const OptionRow& format = *findOptionRow("format");
  const auto rows = formatRows();
  // The sizes must agree before the loop, which uses the index of a format row for the choices as
  // well.
  ASSERT_EQ(format.choices.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(format.choices[i], rows[i].name) << "choice " << i;
    EXPECT_EQ(formatNamed(format.choices[i]), rows[i].format) << format.choices[i];
  }

  const OptionRow& preset = *findOptionRow("preset");
  ASSERT_EQ(preset.choices.size(), presets().size());
  for (const std::string_view choice : preset.choices) {
    const Preset* named = findPreset(choice);
    ASSERT_NE(named, nullptr) << choice;
    // A preset stores its values under long option names, so a misspelt name would lead to no row.
    for (const PresetValue& v : named->values) {
      EXPECT_NE(findOptionRow(v.option), nullptr) << choice << ": " << v.option;
    }
  }
  EXPECT_EQ(findPreset("running"), nullptr);

  // Each mode of --hidden-lines sets its own HiddenLines, whatever the command held.
  const OptionRow& hidden = *findOptionRow("hidden-lines");
  const struct {
    std::string_view text;
    HiddenLines mode;
  } modes[] = {{"show", HiddenLines::show}, {"remove", HiddenLines::remove}};
  ASSERT_EQ(hidden.choices.size(), std::size(modes));
  for (size_t i = 0; i < std::size(modes); ++i) {
    EXPECT_EQ(hidden.choices[i], modes[i].text);
    // Both starting modes are needed: from show alone, a row that did nothing for "show" would
    // pass unnoticed.
    for (const HiddenLines before : {HiddenLines::show, HiddenLines::remove}) {
      CommandLine command;
      command.settings.hiddenLines = before;
      EXPECT_EQ(hidden.apply(std::string(modes[i].text), command), std::nullopt) << modes[i].text;
      EXPECT_EQ(command.settings.hiddenLines, modes[i].mode) << modes[i].text;
    }
  }
  CommandLine command;
  // An apply returns an error text, or nothing when the value was taken. Here any text will do;
  // its wording is checked in the settings tests.
  EXPECT_NE(hidden.apply("hide", command), std::nullopt);

  // Each mode of --border sets its own BorderSquare, whatever the command held.
  const OptionRow& border = *findOptionRow("border");
  const struct {
    std::string_view text;
    BorderSquare border;
  } borders[] = {{"show", BorderSquare::show}, {"none", BorderSquare::none}};
  ASSERT_EQ(border.choices.size(), std::size(borders));
  for (size_t i = 0; i < std::size(borders); ++i) {
    EXPECT_EQ(border.choices[i], borders[i].text);
    for (const BorderSquare before : {BorderSquare::show, BorderSquare::none}) {
      CommandLine with;
      with.output.image.border = before;
      EXPECT_EQ(border.apply(std::string(borders[i].text), with), std::nullopt) << borders[i].text;
      EXPECT_EQ(with.output.image.border, borders[i].border) << borders[i].text;
    }
  }
  EXPECT_NE(border.apply("hide", command), std::nullopt);
  EXPECT_EQ(CommandLine{}.output.image.border, BorderSquare::show) << "the default shows it";

  const OptionRow& completion = *findOptionRow("completion");
  ASSERT_EQ(completion.choices.size(), 2u);
  for (const std::string_view shell : completion.choices) {
    EXPECT_TRUE(completionScript(shell).has_value()) << shell;
  }
  EXPECT_FALSE(completionScript("fish").has_value());
  const OptionRow& shading = *findOptionRow("shading");
  const struct {
    std::string_view text;
    ShadingMode mode;
  } shadings[] = {{"none", ShadingMode::none}, {"flat", ShadingMode::flat}};
  ASSERT_EQ(shading.choices.size(), std::size(shadings));
  for (size_t i = 0; i < std::size(shadings); ++i) {
    EXPECT_EQ(shading.choices[i], shadings[i].text);
    for (const ShadingMode before : {ShadingMode::none, ShadingMode::flat}) {
      CommandLine with;
      with.output.image.shading.mode = before;
      EXPECT_EQ(shading.apply(std::string(shadings[i].text), with), std::nullopt)
          << shadings[i].text;
      EXPECT_EQ(with.output.image.shading.mode, shadings[i].mode) << shadings[i].text;
    }
  }
  EXPECT_NE(shading.apply("smooth", command), std::nullopt);
  EXPECT_EQ(CommandLine{}.output.image.shading.mode, ShadingMode::none) << "the default";
  for (const OptionRow& row : optionRows()) {
    // Rows are told apart by address. A new row with choices fails here until it is added to this
    // list, which is the moment to check its choices above as well.
    if (&row != &format && &row != &preset && &row != &completion && &row != &hidden &&
        &row != &border && &row != &shading) {
      EXPECT_TRUE(row.choices.empty()) << row.name;
    }
  }
}

// A placeholder is replaced wherever it occurs, so "{max}{max}" gives the number twice without a
// gap. Numbers print in their short form, a line width of 1.0 as 1.
TEST(OptionRows, RowTextFillsInTheNumbersOfItsRow) {
  const struct {
    const char* option;
    const char* text;
    std::string expected;
  } cases[] = {
      {"jobs", "at most {max} run", "at most " + std::to_string(kMaxFrameWorkers) + " run"},
      {"size", "{min}..{max}, {default}",
       std::to_string(kMinImageSize) + ".." + std::to_string(kMaxImageSize) + ", " +
           std::to_string(ImageSettings{}.size)},
      {"line-width", "{min} {max} {default}", "0.1 16 1"},
      {"delay", "{max}{max}", std::to_string(kMaxFrameDelay) + std::to_string(kMaxFrameDelay)},
      {"spine-density", "the {pins} pins", "the 16 pins"},
      // A row without numbers keeps the placeholders.
      {"yaw", "{min} {default}", "{min} {default}"},
      {"jobs", "no {default}", "no {default}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rowText(*findOptionRow(c.option), c.text), c.expected) << c.option << ": " << c.text;
  }
}

}  // namespace
}  // namespace tarvolk
