#include "cli/argument_reader.hpp"

#include <string_view>

#include "core/value_text.hpp"

namespace tarvolk {

namespace {

constexpr std::string_view kEndOfOptions = "--";

const OptionRow* rowNamed(std::span<const OptionRow> rows, std::string_view name) {
  for (const OptionRow& row : rows) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

const OptionRow* rowWithLetter(std::span<const OptionRow> rows, char letter) {
  for (const OptionRow& row : rows) {
    if (row.shortName != nullptr && row.shortName[0] == letter) return &row;
  }
  return nullptr;
}

bool isLongOption(std::string_view arg) {
  return arg.size() > 2 && arg.starts_with("--");
}

bool isShortOptions(std::string_view arg) {
  return arg.size() > 1 && arg[0] == '-' && arg[1] != '-';
}

// "--name" or "--name=VALUE": the name.
std::string_view longName(std::string_view arg) {
  const std::string_view rest = arg.substr(2);
  return rest.substr(0, rest.find('='));
}

// Whether arg names an option of the rows, "--name", "--name=VALUE" or "-x...", and so is
// no value of the option before it. An unknown option or a negative number is a value there.
bool namesAnOption(std::span<const OptionRow> rows, std::string_view arg) {
  if (isLongOption(arg)) return rowNamed(rows, longName(arg)) != nullptr;
  return isShortOptions(arg) && rowWithLetter(rows, arg[1]) != nullptr;
}

std::string missingValue(const OptionRow& row) {
  if (row.missingValue != nullptr) return row.missingValue;
  return std::string("--") + row.name + ": missing value " + row.valueName;
}

std::string flagGivenValue(const OptionRow& row, std::string_view value) {
  return std::string("--") + row.name + ": takes no value, given " + inQuotes(value);
}

// The arguments and where the reading stands in them.
struct Cursor {
  std::span<const OptionRow> rows;
  std::span<const char* const> arguments;
  std::size_t next = 0;  // the argument to read next
  ArgumentReading reading;
};

void fail(Cursor& cursor, std::string fault) {
  cursor.reading.fault = std::move(fault);
}

void give(Cursor& cursor, const OptionRow& row, std::string_view text) {
  cursor.reading.occurrences.push_back({&row, std::string(text)});
}

// The value of an option written alone: the next argument, unless there is none or it names
// another option.
void takeNextAsValue(Cursor& cursor, const OptionRow& row) {
  if (cursor.next >= cursor.arguments.size() ||
      namesAnOption(cursor.rows, cursor.arguments[cursor.next])) {
    fail(cursor, missingValue(row));
    return;
  }
  give(cursor, row, cursor.arguments[cursor.next++]);
}

// "--name", "--name=VALUE".
void readLongOption(Cursor& cursor, std::string_view arg) {
  const OptionRow* row = rowNamed(cursor.rows, longName(arg));
  if (row == nullptr) return fail(cursor, "unknown option " + inQuotes(arg));
  const std::size_t equals = arg.find('=');
  if (row->valueName == nullptr) {
    if (equals != std::string_view::npos)
      return fail(cursor, flagGivenValue(*row, arg.substr(equals + 1)));
    return give(cursor, *row, "");
  }
  if (equals == std::string_view::npos) return takeNextAsValue(cursor, *row);
  if (equals + 1 == arg.size()) return fail(cursor, missingValue(*row));
  give(cursor, *row, arg.substr(equals + 1));
}

// The unknown letter at `at` and what follows it as an option: the whole argument when it is
// the first letter ("-xq"), "-x" of "-qx".
std::string unknownLetters(std::string_view arg, std::size_t at) {
  std::string letters(1, '-');
  letters.append(arg.substr(at));
  return letters;
}

// "-x", "-xVALUE", "-qh", "-qj4": letters of flags, the last one perhaps taking a value.
void readShortOptions(Cursor& cursor, std::string_view arg) {
  for (std::size_t at = 1; at < arg.size(); ++at) {
    const OptionRow* row = rowWithLetter(cursor.rows, arg[at]);
    if (row == nullptr) return fail(cursor, "unknown option " + inQuotes(unknownLetters(arg, at)));
    if (row->valueName != nullptr) {
      if (at + 1 == arg.size()) return takeNextAsValue(cursor, *row);
      return give(cursor, *row, arg.substr(at + 1));
    }
    if (at + 1 < arg.size() && arg[at + 1] == '=')
      return fail(cursor, flagGivenValue(*row, arg.substr(at + 2)));
    give(cursor, *row, "");
  }
}

void readPositional(Cursor& cursor, std::string_view arg) {
  fail(cursor, "unexpected argument " + inQuotes(arg) + " (the program takes options only)");
}

// After "--": the first argument left, if any, is positional.
void readAfterEndOfOptions(Cursor& cursor) {
  if (cursor.next < cursor.arguments.size()) readPositional(cursor, cursor.arguments[cursor.next]);
  cursor.next = cursor.arguments.size();
}

void readArgument(Cursor& cursor) {
  const std::string_view arg = cursor.arguments[cursor.next++];
  if (arg == kEndOfOptions) return readAfterEndOfOptions(cursor);
  if (isLongOption(arg)) return readLongOption(cursor, arg);
  if (isShortOptions(arg)) return readShortOptions(cursor, arg);
  readPositional(cursor, arg);
}

}  // namespace

ArgumentReading readArguments(std::span<const OptionRow> rows,
                              std::span<const char* const> arguments) {
  Cursor cursor{rows, arguments, 0, {}};
  while (cursor.next < arguments.size() && !cursor.reading.fault) readArgument(cursor);
  return std::move(cursor.reading);
}

}  // namespace tarvolk
