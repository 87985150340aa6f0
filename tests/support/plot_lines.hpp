// Reading a frame's plot text back: its lines, its polylines and the numbers of a point line,
// so that tests can check a frame's structure and coordinates.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolk::test_support {

// The lines of a plot text without their line ends. A text that does not end with a line
// end gives its unfinished tail as a last line; textEndsWithLineEnd tells the two apart.
std::vector<std::string_view> splitLines(std::string_view text);
bool textEndsWithLineEnd(std::string_view text);

// One polyline: its point lines in order, and whether a break line follows it. Two break
// lines in a row give a polyline without points.
struct PlotPolyline {
  std::vector<std::string_view> lines;
  bool breakAfter = false;
};
std::vector<PlotPolyline> splitPolylines(std::string_view text);

// The number of point lines of each polyline, in order.
std::vector<int> polylineSizes(const std::vector<PlotPolyline>& polylines);

// The two written numbers of a point line.
struct PlotPoint {
  double x = 0.0;
  double z = 0.0;
};

// A point line exactly as the writer makes it: two numbers in fixed notation with six
// decimals (an optional minus, at least one integer digit), two blanks between them. Any
// other line, "nan" and "inf" included, gives nothing.
std::optional<PlotPoint> parsePointLine(std::string_view line);

// Every point of a polyline; nothing when one of its lines is not a point line.
std::optional<std::vector<PlotPoint>> parsePolyline(const PlotPolyline& polyline);

// The polyline's lines joined with line ends, for a readable failure message.
std::string joinLines(const PlotPolyline& polyline);

// The first lines of a frame of the built-in model: the end face at the start of the body,
// seen along the body, and its break.
inline constexpr std::array<std::string_view, 8> kDefaultFrameOpening = {
    "7.600000  5.750000", "7.750000  6.250000", "7.600000  6.750000", "4.900000  6.750000",
    "4.750000  6.250000", "4.900000  5.750000", "7.600000  5.750000", "",
};
// The last lines of every frame: the break after the chip and the picture's square.
inline constexpr std::array<std::string_view, 6> kFrameClosing = {
    "",
    "0.000000  0.000000",
    "0.000000  12.500000",
    "12.500000  12.500000",
    "12.500000  0.000000",
    "0.000000  0.000000",
};

}  // namespace tarvolk::test_support
