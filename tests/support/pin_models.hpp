// Models prepared the way a frame prepares them for the pins, and a guard that makes slots
// outside the tables untouchable in the sanitizer build.
#pragma once

#include <cstddef>
#include <memory>

#include "core/model.hpp"
#include "support/chip_model.hpp"

namespace tarvolk::test_support {

// Built-in parameters with the given pin count and wave, the spine of one phase, and the
// gap that the outline builder sets before any station.
std::unique_ptr<ChipModel> framedModel(int pinCount, double amplitude = 0.0,
                                       double phaseDeg = 80.0);

// Replaces the spine by a straight one rising at angleDeg, its points one spineStep apart.
void layStraightSpine(ChipModel& m, double angleDeg);

// While it lives, the sanitizer build treats the given bytes as outside every table: a read
// or write of one of them stops the test. Without the sanitizer it does nothing.
class OffLimits {
 public:
  OffLimits(const void* begin, std::size_t bytes);
  ~OffLimits();
  OffLimits(const OffLimits&) = delete;
  OffLimits& operator=(const OffLimits&) = delete;

 private:
  const void* begin_;
  std::size_t bytes_;
};

}  // namespace tarvolk::test_support
