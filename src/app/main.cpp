// tarvolk: asks for a number of pictures and a number of pins, then writes one plot-data
// file per picture of the walking chip into the current directory.
#include <cstdio>
#include <cstdlib>

#include "app/driver.hpp"
#include "output/frame_store.hpp"

int main() {
  tarvolk::installInterruptCleanup();
  static tarvolk::Model model{};
  tarvolk::initParameters(model);
  tarvolk::Console console{stdin, stdout, stderr};
  tarvolk::DirectoryStore store;
  return tarvolk::runProgram(model, console, store) ? EXIT_SUCCESS : EXIT_FAILURE;
}
