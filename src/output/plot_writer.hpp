// The plot-data format: every vertex one line "x  z", an empty line after every polyline
// but the last (the picture's border square). A frame's text is built in memory from its
// Drawing and written to its file in one go, so a frame can be checked without the disk.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/model.hpp"
#include "picture/drawing.hpp"

namespace tarvolk {

// The longest text of one number in fixed notation with six decimals: a sign, the 309
// integer digits of the largest double, the point and six decimals.
inline constexpr std::size_t kMaxNumberLength = 1 + 309 + 1 + 6;
// One point line: number, two blanks, number, line end.
inline constexpr std::size_t kMaxPointLineLength = 2 * kMaxNumberLength + 3;
// The text of the largest drawing: a point line for each of its points and a break line
// for each of its polylines.
inline constexpr std::size_t kPlotTextCapacity =
    kMaxDrawingPoints * kMaxPointLineLength + kMaxDrawingPolylines;

// The text of one frame file. It holds the text of any Drawing, so writing one never runs
// out of room.
struct PlotText {
  std::size_t size = 0;
  std::array<char, kPlotTextCapacity> bytes;

  std::string_view view() const { return {bytes.data(), size}; }
  void clear() { size = 0; }
};

// Writes v as printf's "%f" does (six decimals, every integer digit, "-" for negative
// values including -0, "nan" and "inf" for the non-finite ones), in any locale. Returns
// the number of characters written to out, which must hold kMaxNumberLength characters.
std::size_t formatFixed6(double v, char* out);

// The text of a whole drawing, replacing what text held: each polyline's points as point
// lines, each polyline but the last followed by a break line.
void writePlotText(const Drawing& d, PlotText& text);

// One point line: the x of p, two blanks, the z of p, line end. The y is never written.
// Does nothing when the line might not fit.
void writePlotPoint(PlotText& text, Point3 p);

// One empty line: the end of the current polyline. Does nothing when the text is full.
void writeBreak(PlotText& text);

}  // namespace tarvolk
