// The I/O floor of a run: the same dialogue as tarvolk and the same bytes into the same
// files, with nothing computed. It reads the frame files given first (frame k of the run
// takes the k-th of them, starting again after the last; one file stands for every frame),
// then asks the two questions and writes each frame under its name, announcing each file
// as tarvolk does.
//
// Plain, each frame is one open (O_TRUNC), one write and one close. With --rename it is
// written as tarvolk writes it: one open of a new temporary file beside the name
// (.NAME.tmp-XXXXXXXX, O_EXCL), one write, one close and one rename over the name.
//
//   printf '1000\n16\n' | io-floor [--rename] FRAME-FILE...
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool readWhole(const char* path, std::string& bytes) {
  std::FILE* source = std::fopen(path, "rb");
  if (source == nullptr) return false;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, source)) > 0;) bytes.append(chunk, n);
  const bool ok = std::ferror(source) == 0;
  std::fclose(source);
  return ok;
}

bool writeAll(int fd, const std::string& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

bool writePlain(const char* name, const std::string& bytes) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = writeAll(fd, bytes);
  return ::close(fd) == 0 && written;
}

bool writeRenamed(const char* name, const std::string& bytes, unsigned& counter) {
  char temporary[64];
  std::snprintf(temporary, sizeof temporary, ".%s.tmp-%08x", name,
                static_cast<unsigned>(::getpid()) ^ (++counter * 2654435761u));
  const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = writeAll(fd, bytes);
  if (::close(fd) != 0 || !written || ::rename(temporary, name) != 0) {
    ::unlink(temporary);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool rename = argc > 1 && std::strcmp(argv[1], "--rename") == 0;
  if (rename) ++first;
  if (first >= argc) {
    std::fprintf(stderr, "usage: io-floor [--rename] FRAME-FILE... < answers\n");
    return 2;
  }
  std::vector<std::string> frames(static_cast<std::size_t>(argc - first));
  for (int i = first; i < argc; ++i) {
    if (!readWhole(argv[i], frames[static_cast<std::size_t>(i - first)])) {
      std::perror(argv[i]);
      return 1;
    }
  }

  int frameCount = 10;
  int pinCount = 16;
  std::fputs("  This is TARVOLK Version 1.0 by Emblor \n\n", stdout);
  std::fputs("  number of pictures (for animated gifs)>", stdout);
  std::fflush(stdout);
  if (std::scanf("%d", &frameCount) != 1) frameCount = 10;
  std::fputs("  pinnumber    (must be a multiple of 4)>", stdout);
  std::fflush(stdout);
  if (std::scanf("%d", &pinCount) != 1) pinCount = 16;

  unsigned counter = 0;
  for (int k = 1; k <= frameCount; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "TEST%s%d.DAT", k < 10 ? "0" : "", k);
    const std::string& bytes = frames[static_cast<std::size_t>(k - 1) % frames.size()];
    if (!(rename ? writeRenamed(name, bytes, counter) : writePlain(name, bytes))) {
      std::perror(name);
      return 1;
    }
    std::printf("  file:  %s\n", name);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
