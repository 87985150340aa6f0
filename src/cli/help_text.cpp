/*
 * Builds the whole text of --help from tables rather than fixed prose: the option rows, the
 * parameter rows, the format table and the built-in model. helpText goes through the groups in
 * order, takes each row's description from optionDescription and lays it out with helpEntry; the
 * opening words and the footer go through wrappedParagraphs instead. Both layouts end in wrapped,
 * the one place where lines are broken. No state is kept between calls, so each text is built anew
 * from the tables.
 */
#include "cli/help_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/value_text.hpp"
#include "frame/model_check.hpp"
#include "geometry/spine.hpp"
#include "output/formats.hpp"
#include "pins/pin_station.hpp"
#include "run/console.hpp"

namespace tarvolk {

namespace {

// What the program writes: the default format's files, or the others (--format), as the
// format table describes them.
std::string description() {
  // The first row of the table is the default format, named on its own; the rest are listed after
  // it. The table needs at least one row, since both subspan(1) and rows[0] rely on it.
  const std::span<const FormatRow> rows = formatRows();
  std::vector<std::string> others;
  for (const FormatRow& row : rows.subspan(1)) others.emplace_back(row.summary);
  return std::string("Writes the frames of a walking chip animation as ") + rows[0].summary +
         ", or as " + joinedList(others) +
         " (--format). Without options it asks for the number of pictures and pins and draws "
         "the built-in chip.";
}

// The body length of the footer's example of derived values.
constexpr double kExampleBodyLength = 14.0;

// The body lengths the search for the spine's middle resolves.
std::string bodyLengthHelp(const ModelParameters& defaults) {
  // snprintf cuts the text off at 159 characters instead of writing past the end, so longer
  // wording here needs a larger buffer.
  char text[160];
  // N spine points have N - 1 chords between them, so the shortest body is the shortest chord
  // times N - 1: with 5 points, four times the resolution. The upper limit is rounded down because
  // %.0f alone could print a number above it, 100 for 99.7.
  std::snprintf(text, sizeof text,
                ", its spine chords longer than the last step of the search for the spine's "
                "middle, %g (above %g with %d spine points), and at most %.0f",
                spineMarchResolution(), spineMarchResolution() * (defaults.spinePointCount - 1),
                defaults.spinePointCount, std::floor(longestSpineBodyLength()));
  return text;
}

// The spine densities that can be drawn.
std::string spineDensityHelp() {
  // The text opens with "; " because it is appended straight after the parameter's allowed values;
  // each density then brings its own leading blank.
  std::string list = "; drawable:";
  for (const int d : drawableSpineDensities()) {
    list += ' ';
    list += std::to_string(d);
  }
  return list;
}

std::string pinsHelp(const ModelParameters& defaults) {
  // The limit is worked out for the built-in parameters only, which is why the words name the
  // built-in body.
  return ": at most " + std::to_string(largestDrawablePinCount(defaults)) +
         " with the built-in body";
}

// "<meaning>; <allowed>. Default <value>[ = <derivation>, following --<source>]".
std::string modelParameterHelp(const OptionRow& option, const ParameterRow& row,
                               const ModelParameters& defaults) {
  // The parts are appended in the order they are read, and each brings its own leading
  // punctuation, so moving one changes how the sentence joins up.
  std::string help = rowText(option, row.meaning);
  if (row.allowed != nullptr) help += "; " + std::string(row.allowed);
  if (row.kind == ParameterKind::density) help += spineDensityHelp();
  if (row.id == ParameterId::bodyLength) help += bodyLengthHelp(defaults);
  help += ". Default " + numberText(parameterValue(defaults, row));
  // A derived value also names the option it follows, found through the row of its source
  // parameter, so the help keeps up when that option is renamed.
  if (row.derived) {
    help +=
        std::string(" = ") + row.derivation + ", following --" + parameterRow(row.source).option;
  }
  return help;
}

std::string parameterHelp(const OptionRow& option) {
  const ModelParameters defaults = builtInParameters();
  const ParameterRow& row = parameterRow(option.parameter);
  // Only model parameters state allowed values and a default. The others, which the program can
  // ask for, get their meaning alone, and the pin count its limit as well.
  if (row.role == ParameterRole::model) return modelParameterHelp(option, row, defaults);
  std::string help = rowText(option, row.meaning);
  if (row.id == ParameterId::pinCount) help += pinsHelp(defaults);
  return help;
}

std::string presetHelp(const OptionRow& option) {
  // The help words are taken as they stand, not through rowText, so a placeholder in the --preset
  // row would be printed unfilled. The walking preset ends in "--wave-amplitude 1 --yaw 30 --pitch
  // 25)".
  std::string help = std::string(option.help) + ":";
  for (const Preset& preset : presets()) {
    help += std::string(" ") + preset.name + " (" + preset.help + ":";
    for (const PresetValue& v : preset.values) help += std::string(" --") + v.option + " " + v.text;
    help += ")";
  }
  return help;
}

std::string footer() {
  const ModelParameters defaults = builtInParameters();
  // The example is a chain: the picture size comes from the body length and the view offsets from
  // that picture size, so the offsets must be computed from this value and not from the built-in
  // one.
  const double pictureSize = pictureSizeFrom(kExampleBodyLength);
  char example[200];
  std::snprintf(example, sizeof example,
                "--body-length %g also gives a wave length of %g, a picture size of %g and "
                "view offsets of %g.",
                kExampleBodyLength, waveLengthFrom(kExampleBodyLength), pictureSize,
                viewOffsetFrom(pictureSize));
  // The line end before "Exit status" makes wrappedParagraphs start a new line there; the rest is
  // one paragraph.
  return "Lengths are in model units (the built-in picture is " + numberText(defaults.pictureSize) +
         " units square), angles in degrees. A value derived from another one follows it "
         "unless it is given itself: " +
         example +
         " A value the model cannot draw is refused before anything is written.\n"
         "Exit status: 0 success, 1 a value that cannot be drawn or a failed run, 2 a usage "
         "error.";
}

// The words of text as lines of at most kHelpWidth characters after indent blanks, the
// first line starting at firstColumn, its indent already written by the caller.
std::string wrapped(std::string_view text, std::size_t indent, std::size_t firstColumn) {
  std::string out;
  std::size_t column = firstColumn;
  bool lineStart = true;
  while (!text.empty()) {
    // Without a further blank find gives npos, which min turns into the rest of the text: the last
    // word.
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    // Drops the word and the blank after it. After the last word there is no blank, and the min
    // keeps remove_prefix from going past the end, which would be undefined.
    text.remove_prefix(std::min(end + 1, text.size()));
    // Two blanks in a row give an empty word; skipping it folds any run of blanks into one.
    if (word.empty()) continue;
    // The 1 is the blank before the word. At column 70 a word of 8 still fits, 70 + 1 + 8 = 79,
    // and one of 9 moves to the next line. A word at the start of a line is never moved, so one
    // longer than the width stands whole and overruns it.
    if (!lineStart && column + 1 + word.size() > kHelpWidth) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      lineStart = true;
    }
    if (!lineStart) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineStart = false;
  }
  return out;
}

// The order of the sections in the help. A row whose group is not listed here is left out of the
// text, so a new group needs an entry here and a heading in groupHeading.
constexpr OptionGroup kGroups[] = {OptionGroup::general, OptionGroup::model, OptionGroup::run};

}  // namespace

std::string optionDescription(const OptionRow& row) {
  // The switch has no default, so a compiler that warns about unhandled enumerators points here
  // when an action is added. The actions that break out use the row's own help with its
  // placeholders filled.
  switch (row.action) {
    case OptionAction::parameter:
      return parameterHelp(row);
    case OptionAction::preset:
      return presetHelp(row);
    case OptionAction::run:
    case OptionAction::help:
    case OptionAction::version:
    case OptionAction::config:
    case OptionAction::completion:
    case OptionAction::serve:
      break;
  }
  return rowText(row, row.help);
}

const char* groupHeading(OptionGroup group) {
  switch (group) {
    case OptionGroup::general:
      return "Options";
    case OptionGroup::model:
      return "Model";
    case OptionGroup::run:
      return "Run";
  }
  return "?";
}

std::string helpEntry(std::string_view names, std::string_view description) {
  std::string entry = "  " + std::string(names);
  // At least two blanks must separate names and description: 28 characters still fit before column
  // 30, while 29 put the description on the next line.
  if (entry.size() + 2 > kHelpNameColumn) {
    entry += "\n";
    entry.append(kHelpNameColumn, ' ');
  } else {
    entry.append(kHelpNameColumn - entry.size(), ' ');
  }
  // The padding is already written, so wrapped starts at the name column and indents only the
  // lines it adds.
  return entry + wrapped(description, kHelpNameColumn, kHelpNameColumn) + "\n";
}

std::string wrappedParagraphs(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    // Each line end closes one paragraph. An empty line in the middle stays an empty line, a line
    // end at the very end adds none, and an empty text gives an empty result.
    const std::size_t end = std::min(text.find('\n'), text.size());
    out += wrapped(text.substr(0, end), 0, 0) + "\n";
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

std::string helpText() {
  std::string out = "Usage: ";
  out += kProgramName;
  out += " [OPTIONS]\n\n";
  out += wrappedParagraphs(description());
  for (const OptionGroup group : kGroups) {
    out += '\n';
    out += groupHeading(group);
    out += ":\n";
    // All rows are gone through once for each group, so rows of a group need not stand together in
    // the table, and within a section they keep the table's order.
    for (const OptionRow& row : optionRows()) {
      if (row.group != group) continue;
      std::string names = optionNames(row);
      if (row.valueName != nullptr) {
        names += ' ';
        names += row.valueName;
      }
      out += helpEntry(names, optionDescription(row));
    }
  }
  return out + "\n" + wrappedParagraphs(footer());
}

}  // namespace tarvolk
