/*
 * Builds the text of a drawing in a fixed buffer, without allocating. writePlotText clears the
 * text and adds lines through writePlotPoint and writeBreak, which check the room before the
 * append helpers write unchecked.
 */
#include "output/plot_writer.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tarvolk {

std::size_t formatFixed6(double v, char* out) {
  if (std::isnan(v)) {
    // glibc prints the sign bit of a not-a-number too.
    const char* text = std::signbit(v) ? "-nan" : "nan";
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
  }
  // std::to_chars ignores the locale, so the decimal point is always a dot: -0.5 becomes
  // "-0.500000".
  const auto result = std::to_chars(out, out + kMaxNumberLength, v, std::chars_format::fixed, 6);
  assert(result.ec == std::errc() && "a number did not fit its field");
  return static_cast<std::size_t>(result.ptr - out);
}

namespace {

bool hasRoomFor(const PlotText& text, std::size_t n) {
  // Subtracting the used size, which never exceeds the capacity, avoids a sum that could overflow.
  return text.bytes.size() - text.size >= n;
}

void appendNumber(PlotText& text, double v) {
  text.size += formatFixed6(v, text.bytes.data() + text.size);
}

void appendChars(PlotText& text, const char* chars, std::size_t n) {
  std::memcpy(text.bytes.data() + text.size, chars, n);
  text.size += n;
}

}  // namespace

void writePlotPoint(PlotText& text, Point3 p) {
  // Asks for room for the longest possible line, so a line is written whole or not at all.
  if (!hasRoomFor(text, kMaxPointLineLength)) return;
  appendNumber(text, p.x);
  appendChars(text, "  ", 2);
  appendNumber(text, p.z);
  appendChars(text, "\n", 1);
}

void writeBreak(PlotText& text) {
  if (!hasRoomFor(text, 1)) return;
  appendChars(text, "\n", 1);
}

void writePlotText(const Drawing& d, PlotText& text) {
  text.clear();
  for (int i = 0; i < d.polylineCount; ++i) {
    for (int k = polylineStart(d, i); k < d.ends[i]; ++k) writePlotPoint(text, d.points[k]);
    // Breaks only separate polylines: three polylines get two.
    if (i + 1 < d.polylineCount) writeBreak(text);
  }
}

}  // namespace tarvolk
