/*
 * Error reports flush out before writing to err, so earlier output precedes the message. A failed
 * flush leaves its error number in outError. Failed text output and folder changes are reported
 * here, then returned as false.
 */
#include "run/console.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "core/value_text.hpp"

namespace tarvolk {

void flushOut(Console& console) {
  const int saved = errno;
  if (std::fflush(console.out) != 0 && console.outError == 0) console.outError = errno;
  errno = saved;
}

void reportError(Console& console, const char* format, ...) {
  flushOut(console);
  std::fputs(kProgramName, console.err);
  std::fputs(": ", console.err);
  va_list args;
  va_start(args, format);
  std::vfprintf(console.err, format, args);
  va_end(args);
  std::fputc('\n', console.err);
  std::fflush(console.err);
}

bool showText(Console& console, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), console.out);
  if (std::fflush(console.out) != 0 || std::ferror(console.out)) {
    // The error flag may stem from an earlier write while errno is 0; EIO then stands in.
    const int error = errno != 0 ? errno : EIO;
    reportError(console, "cannot write standard output: %s", std::strerror(error));
    return false;
  }
  return true;
}

void reportUsageError(Console& console, std::string_view line) {
  // Passing the line through %.*s prints its percent signs literally and needs no terminating
  // null.
  reportError(console, "%.*s", static_cast<int>(line.size()), line.data());
  std::fprintf(console.err, "Try '%s --help' for more information.\n", kProgramName);
  std::fflush(console.err);
}

bool enterDirectory(Console& console, const std::string& directory) {
  if (directory.empty()) return true;
  if (::chdir(directory.c_str()) != 0) {
    // Copied at once, since later calls may change errno.
    const int error = errno;
    reportError(console, "cannot change to folder %s: %s", inQuotes(directory).c_str(),
                std::strerror(error));
    return false;
  }
  return true;
}

}  // namespace tarvolk
