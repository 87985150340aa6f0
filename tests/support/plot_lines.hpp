// Reading a frame's plot text back: its lines, its polylines and the numbers of a point line,
// so that tests can check a frame's structure and coordinates.
#pragma once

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

}  // namespace tarvolk::test_support
