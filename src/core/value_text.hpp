// Values as the command line and the config file write them, and back: integers and reals
// read strictly (an optional "+", nothing before or after the number), numbers printed in
// their shortest exact form, and any text made safe for a one-line message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolk {

// Reads text as a decimal int into value. Returns why it does not read, and leaves value as
// it was then: "not an integer", or "out of range: an integer from -2147483648 to
// 2147483647" for a well-formed number beyond an int.
std::optional<std::string> parseInt(const std::string& text, int& value);

// Reads text as parseInt does, except that a well-formed integer beyond an int reads as the
// int of the same sign and parity nearest to it (INT_MAX - 1 or INT_MAX, INT_MIN or
// INT_MIN + 1): for a count whose every value that far out is refused by its sign, its
// parity or its size alike. Returns "not an integer" for a malformed text.
std::optional<std::string> parseSaturatedInt(const std::string& text, int& value);

// Reads text as a double (decimal or exponent form, "inf" and "nan" included) into value.
// A well-formed number beyond a double's range reads as the double it rounds to: an
// infinity of its sign ("1e999"), or a zero of its sign ("1e-999"), so that it is refused
// as "inf" is, as a value that cannot be drawn, not as a text that is no number. Returns why
// it does not read, "not a number", and leaves value as it was then.
std::optional<std::string> parseReal(const std::string& text, double& value);

// Whether text is a well-formed number beyond a double's range, which parseReal reads as
// the infinity or zero it rounds to.
bool isBeyondDouble(const std::string& text);

// Reads text as a flag's value into on: an empty text (the flag given on the command line),
// yes, true or 1 sets it, no, false or 0 clears it. Returns why it does not read, "not yes or
// no", and leaves on as it was then.
std::optional<std::string> parseFlag(std::string_view text, bool& on);

// Appends the decimal text of v, whatever the locale.
void appendInteger(std::string& out, std::int64_t v);

// The shortest text that reads back as v.
std::string numberText(double v);

// The text with every control character (C0, DEL and the C1 controls U+0080 to U+009F)
// written as \n, \t or \xNN, and every byte that is not part of well-formed UTF-8 as \xNN,
// so that an error line or a "file:" line stays one line of text whatever a user passed.
// Text that needs none of it is returned as it is.
std::string printable(std::string_view text);

// Whether printable changes the text.
bool needsEscaping(std::string_view text);

// The words as a list a sentence holds: "a", "a or b", "a, b or c" (lastJoin between the
// last two, ", " between the others).
std::string joinedList(const std::vector<std::string>& words, std::string_view lastJoin = " or ");

// printable() of the first `most` characters of text, and "..." when there were more: a
// name or key from outside as a message may show it.
std::string printablePrefix(std::string_view text, std::size_t most);

// printable(text) in single quotes.
std::string inQuotes(std::string_view text);

}  // namespace tarvolk
