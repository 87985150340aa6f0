// walking-demo: the same dialogue and frames as tarvolk, but over a wave that bends the body
// and seen from above at an angle, so that the chip visibly walks from frame to frame.
#include <cstdio>
#include <cstdlib>

#include "app/driver.hpp"
#include "output/frame_store.hpp"

int main() {
  tarvolk::installInterruptCleanup();
  static tarvolk::Model model{};
  tarvolk::initParameters(model);
  model.waveAmplitude = 1.0;
  model.viewYawDeg = 30.0;
  model.viewPitchDeg = 25.0;
  tarvolk::Console console{stdin, stdout, stderr};
  tarvolk::DirectoryStore store;
  return tarvolk::runProgram(model, console, store) ? EXIT_SUCCESS : EXIT_FAILURE;
}
