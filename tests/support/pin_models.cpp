/*
 * Builds chip models ready for placing pins and fences off memory around a test's tables.
 * framedModel sets the parameters, then runs the spine steps and stores the pin gap last;
 * layStraightSpine can then overwrite the spine points of such a model.
 */
#include "support/pin_models.hpp"
#include "support/chip_model.hpp"

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
// Both arguments are still evaluated, so OffLimits compiles unchanged where the sanitizer header
// is missing.
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#include <cmath>

#include "geometry/spine.hpp"
#include "pins/pin_station.hpp"

namespace tarvolk::test_support {

std::unique_ptr<ChipModel> framedModel(int pinCount, double amplitude, double phaseDeg) {
  auto m = std::make_unique<ChipModel>();
  initParameters(m->params);
  m->params.pinCount = pinCount;
  m->params.waveAmplitude = amplitude;
  m->frame.phaseDeg = phaseDeg;
  m->frame.spineX[0] = 0.5 * m->params.bodyLength;
  clearCurves(m->params, m->frame);
  buildSpine(m->params, m->frame);
  computeSpineHeights(m->params, m->frame);
  m->frame.pinGap = pinGap(m->params, pinCount);
  return m;
}

void layStraightSpine(ChipModel& m, double angleDeg) {
  const double a = angleDeg * (PI_VALUE / 180);
  // Points count from 1, so point 1 lies at the origin and slot 0 keeps its value. At 30 degrees
  // point 3 rises 2 * spineStep * 0.5, one spineStep.
  for (int j = 1; j <= m.params.spinePointCount; ++j) {
    m.frame.spineX[j] = (j - 1) * m.frame.spineStep * std::cos(a);
    m.frame.spineH[j] = (j - 1) * m.frame.spineStep * std::sin(a);
  }
}

OffLimits::OffLimits(const void* begin, std::size_t bytes) : begin_(begin), bytes_(bytes) {
  ASAN_POISON_MEMORY_REGION(begin_, bytes_);
}

OffLimits::~OffLimits() {
  ASAN_UNPOISON_MEMORY_REGION(begin_, bytes_);
}

}  // namespace tarvolk::test_support
