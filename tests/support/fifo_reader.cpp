/*
 * Drains a FIFO on a thread of its own, so that the caller can start the writer while open still
 * waits for it.
 */
#include "support/fifo_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarvolk::test_support {

std::future<std::string> readFifo(const std::string& path) {
  return std::async(std::launch::async, [path] {
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::string text;
    char buffer[8192];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
      // An interrupted read is tried again; another error ends the loop and keeps the text read so
      // far.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    if (fd >= 0) ::close(fd);
    return text;
  });
}

}  // namespace tarvolk::test_support
