/*
 * Measures how well a grey picture matches the lines it should show. drawingSegments() places a
 * drawing's lines on the image with toPixel(), and compareInk() then tests both directions: dark
 * pixels must lie near a segment, looked up in a LineMask, and samples along each segment must
 * find a dark pixel nearby. The counts go into an InkReport, whose shares a test can compare with
 * its limits.
 */
#include "support/image_checks.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace tarvolk::test_support {

namespace {

bool isFinitePoint(Point3 p) {
  return std::isfinite(p.x) && std::isfinite(p.z);
}

int pixelIndex(double v) {
  // Floor, not truncation: -0.3 must give -1, off the image, where a plain cast would give column
  // 0.
  return static_cast<int>(std::floor(v));
}

// Calls visit(c, r) for the pixel under every step of the segment, a quarter pixel apart.
template <typename Visit>
void walkSegment(const Segment& s, double step, Visit visit) {
  const double dc = s.b.c - s.a.c;
  const double dr = s.b.r - s.a.r;
  const double length = std::hypot(dc, dr);
  // Rounding up keeps the spacing at or below step: a length of 1.1 at step 0.25 takes 5 steps of
  // 0.22. Both ends are visited, and a segment of length zero is visited once.
  const int steps = static_cast<int>(std::ceil(length / step));
  for (int i = 0; i <= steps; ++i) {
    const double t = steps == 0 ? 0.0 : static_cast<double>(i) / steps;
    visit(s.a.c + t * dc, s.a.r + t * dr);
  }
}

}  // namespace

PixelPoint toPixel(Point3 p, int size, double pictureSize, double lineWidth) {
  // The picture square runs from lineWidth/2 to size - lineWidth/2 on both axes.
  const double scale = (size - lineWidth) / pictureSize;
  // For size 480, line width 2 and picture size 239 the scale is 2: x = 0 lands on column 1 and x
  // = 239 on 479, while z = 0 lands on row 479 and z = 239 on row 1, as rows grow downward.
  return PixelPoint{lineWidth / 2 + p.x * scale, size - lineWidth / 2 - p.z * scale};
}

std::vector<Segment> drawingSegments(const Drawing& d, int size, double pictureSize,
                                     double lineWidth) {
  std::vector<Segment> segments;
  for (int i = 0; i < d.polylineCount; ++i) {
    // ends holds exclusive ends, so polylines are never joined: ends 3 and 5 give the segments
    // 0-1, 1-2 and 3-4, but not 2-3.
    const int first = i == 0 ? 0 : d.ends[i - 1];
    for (int k = first + 1; k < d.ends[i]; ++k) {
      const Point3 a = d.points[k - 1];
      const Point3 b = d.points[k];
      // A NaN or infinity would spoil the step count and the conversion to a pixel index later on.
      if (!isFinitePoint(a) || !isFinitePoint(b)) continue;
      segments.push_back(Segment{toPixel(a, size, pictureSize, lineWidth),
                                 toPixel(b, size, pictureSize, lineWidth)});
    }
  }
  return segments;
}

LineMask::LineMask(const std::vector<Segment>& segments, int size, int radius)
    : size_(size), mask_(static_cast<std::size_t>(size) * size, 0) {
  // The centre pixels get an array of their own; widening them inside mask_ would make freshly
  // marked pixels spread again.
  std::vector<std::uint8_t> centre(mask_.size(), 0);
  for (const Segment& s : segments) {
    walkSegment(s, 0.25, [&](double c, double r) {
      const int pc = pixelIndex(c);
      const int pr = pixelIndex(r);
      if (pc >= 0 && pc < size && pr >= 0 && pr < size)
        centre[static_cast<std::size_t>(pr) * size + pc] = 1;
    });
  }
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      if (centre[static_cast<std::size_t>(r) * size + c] == 0) continue;
      // Each centre pixel marks a square of 2 * radius + 1 pixels a side, clipped at the image's
      // edges.
      for (int rr = std::max(0, r - radius); rr <= std::min(size - 1, r + radius); ++rr) {
        for (int cc = std::max(0, c - radius); cc <= std::min(size - 1, c + radius); ++cc) {
          mask_[static_cast<std::size_t>(rr) * size + cc] = 1;
        }
      }
    }
  }
}

double InkReport::darkInsideShare() const {
  // A picture with no dark pixel scores 0, not 1, so a blank image cannot pass. With 5 of 100 dark
  // pixels outside, the share is 0.95.
  return darkPixels == 0 ? 0.0 : 1.0 - static_cast<double>(darkOutside) / darkPixels;
}

double InkReport::coveredShare() const {
  return samples == 0 ? 0.0 : 1.0 - static_cast<double>(uncovered) / samples;
}

InkReport compareInk(const GreyImage& image, const std::vector<Segment>& segments,
                     double lineWidth) {
  // The width serves as the side of both masks, so the image must be square: a taller one would be
  // looked up past the masks' end.
  const int size = image.width;
  // A line width of 2 gives radius 2 for the dark pixels and 4 for the stray ones; a width of 2.5
  // gives 3 and 5.
  const int edge = static_cast<int>(std::ceil(lineWidth / 2)) + 1;
  const LineMask near(segments, size, edge);
  const LineMask beyond(segments, size, edge + 2);
  InkReport report;
  for (int r = 0; r < image.height; ++r) {
    for (int c = 0; c < size; ++c) {
      const std::uint8_t g = image.at(c, r);
      if (g <= kDarkGrey) {
        ++report.darkPixels;
        if (!near.contains(c, r)) ++report.darkOutside;
      }
      if (g != 255 && !beyond.contains(c, r)) ++report.strayPixels;
    }
  }
  const int reach = 1 + static_cast<int>(lineWidth / 2);
  for (const Segment& s : segments) {
    walkSegment(s, 0.5, [&](double c, double r) {
      ++report.samples;
      const int pc = pixelIndex(c);
      const int pr = pixelIndex(r);
      for (int rr = std::max(0, pr - reach); rr <= std::min(size - 1, pr + reach); ++rr) {
        for (int cc = std::max(0, pc - reach); cc <= std::min(size - 1, pc + reach); ++cc) {
          // Leaves the lambda for this sample only, so uncovered grows just when the whole window
          // holds no dark pixel. A sample so far off the image that its window is empty counts as
          // uncovered.
          if (image.at(cc, rr) <= kDarkGrey) return;
        }
      }
      ++report.uncovered;
    });
  }
  return report;
}

std::string describe(const InkReport& report) {
  std::ostringstream out;
  out << report.darkPixels << " dark pixels, " << report.darkOutside << " of them off the lines, "
      << report.strayPixels << " stray pixels, " << report.uncovered << " of " << report.samples
      << " samples along the lines uncovered";
  return out.str();
}

}  // namespace tarvolk::test_support
