// The plot-data format: every vertex one line "x  z", an empty line after every polyline,
// and the picture's border square last. A frame's text is built in memory and written to
// its file in one go, so a frame can be checked without touching the disk.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "app/model.hpp"

namespace tarvolk {

// The longest text of one number in fixed notation with six decimals: a sign, the 309
// integer digits of the largest double, the point and six decimals.
inline constexpr std::size_t kMaxNumberLength = 1 + 309 + 1 + 6;
// One point line: number, two blanks, number, line end.
inline constexpr std::size_t kMaxPointLineLength = 2 * kMaxNumberLength + 3;
// The most point lines and break lines a frame can hold: nine body polylines over curves
// of at most kMaxCurvePoints points, four polylines of 5 and 10 points per pin position,
// and the five corners of the square.
inline constexpr std::size_t kMaxFramePointLines =
    2 * 7 + 2 * (2 * kMaxCurvePoints + 1) + 5 * (2 * kMaxCurvePoints + 1) + 30 * kPinCapacity + 5;
inline constexpr std::size_t kMaxFrameBreakLines = 9 + 4 * kPinCapacity;
inline constexpr std::size_t kPlotTextCapacity =
    kMaxFramePointLines * kMaxPointLineLength + kMaxFrameBreakLines;

// The text of one frame file. The capacity holds the largest frame any model can draw, so
// appending never runs out of room.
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

// One point line: the x of p, two blanks, the z of p, line end. The y is never written.
void writePlotPoint(PlotText& text, Point3 p);

// One empty line: the end of the current polyline.
void writeBreak(PlotText& text);

// The border of the picture, from the origin clockwise back to it: five point lines with
// no break line after them.
void writeFrameSquare(PlotText& text, const Model& m);

}  // namespace tarvolk
