// Writes the frame files of a run into the current directory, with the built-in model
// ("default") or the bent model of the benchmarks ("bent"), answering the dialogue from
// standard input as tarvolk does. For comparing the bytes of a run before and after a
// change of the library:
//
//   printf '10\n16\n' | frame-dump bent
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/driver.hpp"
#include "bench_models.hpp"
#include "output/frame_store.hpp"

int main(int argc, char** argv) {
  const bool bent = argc == 2 && std::strcmp(argv[1], "bent") == 0;
  if (argc != 2 || (!bent && std::strcmp(argv[1], "default") != 0)) {
    std::fprintf(stderr, "usage: frame-dump default|bent < answers\n");
    return 2;
  }
  static tarvolk::Model model{};
  if (bent) {
    tarvolk::bench::setBentModel(model);
  } else {
    tarvolk::bench::setFlatModel(model);
  }
  tarvolk::Console console{stdin, stdout, stderr};
  tarvolk::DirectoryStore store;
  return tarvolk::runProgram(model, console, store) ? EXIT_SUCCESS : EXIT_FAILURE;
}
