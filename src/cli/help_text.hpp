// The text of --help, made from the option rows: the usage line, what the program does, every
// option with its names in a column of their own and its description wrapped beside them, in
// the groups of the rows, and the closing words on units, derived values and exit statuses.
// Every number in it comes from the value or constant it describes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cli/option_rows.hpp"

namespace tarvolk {

// Help text lines are at most this long; an option's description starts in this column.
inline constexpr std::size_t kHelpWidth = 79;
inline constexpr std::size_t kHelpNameColumn = 30;

// What the option does, as the help describes it: a model parameter's meaning, what can be
// drawn and its built-in value (and how that is derived), a run option's words with its
// numbers filled in (rowText), the presets' values for --preset.
std::string optionDescription(const OptionRow& row);

// The help's heading of a group: "Options", "Model", "Run".
const char* groupHeading(OptionGroup group);

// One option's lines: "  " + names, padded to kHelpNameColumn (or on a line of their own
// when they reach it), then the description's words wrapped within kHelpWidth.
std::string helpEntry(std::string_view names, std::string_view description);

// Each line of text wrapped within kHelpWidth, every one ending in a line end.
std::string wrappedParagraphs(std::string_view text);

// The whole help text, ending in a line end.
std::string helpText();

}  // namespace tarvolk
