// Writes the frame files of a run into the current directory, with the built-in model
// ("default") or the bent model of the benchmarks ("bent", the walking chip), answering the
// dialogue from standard input as tarvolk does, with the frames computed by JOBS threads
// (default 1). For comparing the bytes of a run before and after a change of the library,
// and for timing whole walking runs:
//
//   printf '10\n16\n' | frame-dump bent [JOBS]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_models.hpp"
#include "output/frame_store.hpp"
#include "run/driver.hpp"

int main(int argc, char** argv) {
  const bool bent = argc >= 2 && std::strcmp(argv[1], "bent") == 0;
  char* end = nullptr;
  const long jobs = argc == 3 ? std::strtol(argv[2], &end, 10) : 1;
  if (argc < 2 || argc > 3 || (!bent && std::strcmp(argv[1], "default") != 0) ||
      (argc == 3 && (*end != '\0' || jobs < 1 || jobs > 4096))) {
    std::fprintf(stderr, "usage: frame-dump default|bent [JOBS] < answers\n");
    return 2;
  }
  tarvolk::installInterruptCleanup();
  tarvolk::ModelParameters model{};
  if (bent) {
    tarvolk::bench::setBentModel(model);
  } else {
    tarvolk::bench::setFlatModel(model);
  }
  tarvolk::Console console{stdin, stdout, stderr};
  tarvolk::DirectoryStore store;
  tarvolk::RunSettings settings;
  settings.jobs = static_cast<int>(jobs);
  return tarvolk::runProgram(model, console, store, settings) ? EXIT_SUCCESS : EXIT_FAILURE;
}
