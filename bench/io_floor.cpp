// The I/O floor of a run: the same dialogue as tarvolk and the same bytes into the same
// files, with nothing computed. It reads the bytes of one frame file (the argument) first,
// then asks the two questions and writes that frame under every frame's name with one
// open, one write and one close each, announcing each file as tarvolk does.
//
//   printf '1000\n16\n' | io-floor TEST01.DAT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: io-floor FRAME-FILE < answers\n");
    return 2;
  }
  std::FILE* source = std::fopen(argv[1], "rb");
  if (source == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<char> frame;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, source)) > 0;) {
    frame.insert(frame.end(), chunk, chunk + n);
  }
  std::fclose(source);

  int frameCount = 10;
  int pinCount = 16;
  std::fputs("  This is TARVOLK Version 1.0 by Emblor \n\n", stdout);
  std::fputs("  number of pictures (for animated gifs)>", stdout);
  std::fflush(stdout);
  if (std::scanf("%d", &frameCount) != 1) frameCount = 10;
  std::fputs("  pinnumber    (must be a multiple of 4)>", stdout);
  std::fflush(stdout);
  if (std::scanf("%d", &pinCount) != 1) pinCount = 16;

  for (int k = 1; k <= frameCount; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "TEST%s%d.DAT", k < 10 ? "0" : "", k);
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()) ||
        ::close(fd) != 0) {
      std::perror(name);
      return 1;
    }
    std::printf("  file:  %s\n", name);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
