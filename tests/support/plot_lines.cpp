/*
 * Takes a frame's plot text apart: the text is split at line ends, its lines are grouped into
 * polylines at empty lines, and point lines are parsed strictly into two numbers. The pieces are
 * views into the caller's text, so that text must outlive the lines and polylines taken from it. A
 * line that does not parse gives an empty optional, not an exception.
 */
#include "support/plot_lines.hpp"

#include <charconv>
#include <cstddef>
#include <system_error>
#include <utility>

namespace tarvolk::test_support {

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // For "a\nb\n" start reaches 4, the size, after the second line, so the closing line end adds no
  // empty line.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool textEndsWithLineEnd(std::string_view text) {
  return !text.empty() && text.back() == '\n';
}

std::vector<PlotPolyline> splitPolylines(std::string_view text) {
  std::vector<PlotPolyline> polylines;
  PlotPolyline current;
  for (const std::string_view line : splitLines(text)) {
    if (line.empty()) {
      current.breakAfter = true;
      polylines.push_back(std::move(current));
      // A moved-from polyline has no dependable content, so the next one starts from a fresh
      // object.
      current = PlotPolyline{};
    } else {
      current.lines.push_back(line);
    }
  }
  // Points after the last break form a polyline whose breakAfter stays false.
  if (!current.lines.empty()) polylines.push_back(std::move(current));
  return polylines;
}

std::vector<int> polylineSizes(const std::vector<PlotPolyline>& polylines) {
  std::vector<int> sizes;
  sizes.reserve(polylines.size());
  for (const PlotPolyline& polyline : polylines) {
    sizes.push_back(static_cast<int>(polyline.lines.size()));
  }
  return sizes;
}

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// One number in fixed notation with exactly six decimals, the whole of text.
std::optional<double> parseFixed6(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t integerStart = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  if (i == integerStart) return std::nullopt;
  if (i >= text.size() || text[i] != '.') return std::nullopt;
  ++i;
  const std::size_t decimalStart = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  // For "-0.300000" the decimals start at index 3 and i ends at 9, which makes the six required.
  if (i != text.size() || i - decimalStart != 6) return std::nullopt;

  double value = 0.0;
  // The check by hand comes first because from_chars alone would also take "nan", "inf", exponents
  // and other numbers of decimals.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<PlotPoint> parsePointLine(std::string_view line) {
  const std::size_t gap = line.find("  ");
  if (gap == std::string_view::npos) return std::nullopt;
  const std::optional<double> x = parseFixed6(line.substr(0, gap));
  // A third blank would become the start of this number, and parseFixed6 refuses it.
  const std::optional<double> z = parseFixed6(line.substr(gap + 2));
  if (!x || !z) return std::nullopt;
  return PlotPoint{*x, *z};
}

std::optional<std::vector<PlotPoint>> parsePolyline(const PlotPolyline& polyline) {
  std::vector<PlotPoint> points;
  points.reserve(polyline.lines.size());
  for (const std::string_view line : polyline.lines) {
    const std::optional<PlotPoint> point = parsePointLine(line);
    if (!point) return std::nullopt;
    points.push_back(*point);
  }
  return points;
}

std::string joinLines(const PlotPolyline& polyline) {
  std::string joined;
  for (const std::string_view line : polyline.lines) {
    joined.append(line);
    joined.push_back('\n');
  }
  return joined;
}

}  // namespace tarvolk::test_support
