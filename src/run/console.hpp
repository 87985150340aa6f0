// The console of a run and the few ways the program speaks on it: the one error line, the
// usage error with its pointer to --help, a text such as the help, and the change of folder
// that -C asks for, reported when it fails.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tarvolk {

// The program's name, as error lines and the usage hint begin.
inline constexpr const char* kProgramName = "tarvolk";

// The console of a run. Errors go to err as one line each, "tarvolk: ...", after everything
// written to out so far has been flushed.
struct Console {
  std::FILE* in;
  std::FILE* out;
  std::FILE* err;
  int outError = 0;  // the first error number of a failed write to out, 0 while none
};

// Flushes out, remembering the first failure in outError for the report at the end of the
// run; errno is left as it was.
void flushOut(Console& console);

// Writes "tarvolk: " and the formatted message as one line on err, after flushing out.
void reportError(Console& console, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Prints text on out and flushes it; false (after reporting "cannot write standard output")
// when out fails.
bool showText(Console& console, std::string_view text);

// Reports a usage error: its line, then "Try 'tarvolk --help' for more information.".
void reportUsageError(Console& console, std::string_view line);

// Makes directory the working directory; nothing to do when it is empty. Reports the
// failure ("cannot change to folder 'DIR': <why>") and returns false when the folder cannot
// be entered.
bool enterDirectory(Console& console, const std::string& directory);

}  // namespace tarvolk
