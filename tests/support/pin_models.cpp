/*
 * Builds a model up to the point where pins can be placed, can lay its spine out as a straight
 * line, and marks byte ranges as forbidden through AddressSanitizer.
 */
#include "support/pin_models.hpp"

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#include <cmath>

#include "geometry/spine.hpp"
#include "pins/pin_station.hpp"

namespace tarvolk::test_support {

std::unique_ptr<Model> framedModel(int pinCount, double amplitude, double phaseDeg) {
  auto m = std::make_unique<Model>();
  initParameters(*m);
  m->pinCount = pinCount;
  m->waveAmplitude = amplitude;
  m->phaseDeg = phaseDeg;
  m->spineX[0] = 0.5 * m->bodyLength;
  clearCurves(*m);
  buildSpine(*m);
  computeSpineHeights(*m);
  m->pinGap = pinGap(*m, pinCount);
  return m;
}

void layStraightSpine(Model& m, double angleDeg) {
  const double a = angleDeg * (PI_VALUE / 180);
  // Points count from 1, so slot 0 keeps its value. With a step of 0.5 and 30 degrees, point 3
  // lies at x 0.866 and height 0.5.
  for (int j = 1; j <= m.spinePointCount; ++j) {
    m.spineX[j] = (j - 1) * m.spineStep * std::cos(a);
    m.spineH[j] = (j - 1) * m.spineStep * std::sin(a);
  }
}

OffLimits::OffLimits(const void* begin, std::size_t bytes) : begin_(begin), bytes_(bytes) {
  ASAN_POISON_MEMORY_REGION(begin_, bytes_);
}

OffLimits::~OffLimits() {
  ASAN_UNPOISON_MEMORY_REGION(begin_, bytes_);
}

}  // namespace tarvolk::test_support
