// The bent runs that an independent implementation of the model computed
// (tests/data/reference, whose README gives their parameters), as model adjustments over
// the built-in parameters, and the checksums their MD5SUMS list.
#pragma once

#include <map>
#include <span>
#include <string>

#include "core/model.hpp"

namespace tarvolk::test_support {

struct ReferenceRun {
  const char* folder;  // below tests/data/reference
  int frames;
  int pins;
  // Sets the run's parameters over the built-in ones, derived values
  // included (a body length of 14 gives a wave length of 16.8, a picture size of 17.5 and
  // view offsets of 8.75; a spine density of 6 gives (16 / 2 + 1) * (6 + 2) = 72 points).
  void (*adjust)(ModelParameters& p);
};

// walking-24x16, steep-12x24, long-7x32 and fine-5x8.
std::span<const ReferenceRun> referenceRuns();

// The path of a file of a run's folder.
std::string referencePath(const ReferenceRun& run, const std::string& name);

// The checksums of a run's files by file name, as its MD5SUMS lists them.
std::map<std::string, std::string> referenceChecksums(const ReferenceRun& run);

}  // namespace tarvolk::test_support
