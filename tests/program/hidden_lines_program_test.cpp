// The tarvolk executable with --hidden-lines: the plot-data files of a solid chip hold only
// pieces of the wire frame's lines, the setting comes from the config file as from the
// option, a wrong mode is a usage error, and the pictures show the same pieces.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "picture/drawing.hpp"
#include "support/image_checks.hpp"
#include "support/image_files.hpp"
#include "support/option_runs.hpp"
#include "support/plot_lines.hpp"
#include "support/run_lines.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::frameName;
using test_support::kUsageStatus;
using test_support::listDirectory;
using test_support::ProgramResult;
using test_support::readFile;
using test_support::runWithoutInput;
using test_support::TempDir;

// A point of a frame file is its point rounded to six decimals; two such points and the
// segment through the unrounded ones are apart by at most that rounding.
constexpr double kPrinted = 1.5e-6;

struct Flat {
  double x;
  double z;
};
using Polylines = std::vector<std::vector<Flat>>;

// The polylines of a frame file; a line that is no point line fails the test.
Polylines readFrame(const std::string& path) {
  const std::optional<std::string> text = readFile(path);
  EXPECT_TRUE(text.has_value()) << path;
  Polylines out;
  if (!text) return out;
  for (const auto& polyline : test_support::splitPolylines(*text)) {
    const auto points = test_support::parsePolyline(polyline);
    EXPECT_TRUE(points.has_value()) << path << ":\n" << test_support::joinLines(polyline);
    if (!points) continue;
    std::vector<Flat> flat;
    for (const auto& p : *points) flat.push_back({p.x, p.z});
    out.push_back(flat);
  }
  return out;
}

double distanceToSegment(Flat a, Flat b, Flat q) {
  const double dx = b.x - a.x;
  const double dz = b.z - a.z;
  const double dd = dx * dx + dz * dz;
  double t = dd == 0.0 ? 0.0 : ((q.x - a.x) * dx + (q.z - a.z) * dz) / dd;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  return std::hypot(q.x - (a.x + t * dx), q.z - (a.z + t * dz));
}

// Both ends of the piece segment p q lie on one segment of the wire frame.
bool liesOnTheWireFrame(const Polylines& wire, Flat p, Flat q) {
  for (size_t i = 0; i + 1 < wire.size(); ++i) {
    for (size_t k = 0; k + 1 < wire[i].size(); ++k) {
      if (distanceToSegment(wire[i][k], wire[i][k + 1], p) <= kPrinted &&
          distanceToSegment(wire[i][k], wire[i][k + 1], q) <= kPrinted) {
        return true;
      }
    }
  }
  return false;
}

size_t pointCount(const Polylines& polylines) {
  size_t n = 0;
  for (const auto& p : polylines) n += p.size();
  return n;
}

std::vector<std::string> args(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

const std::vector<std::string> kWalking = {"--preset", "walking", "--pictures", "4",
                                           "--pins",   "16",      "--jobs",     "3"};

// The picture file of frame k, TESTnn.PNG: its frame file's name with the picture's ending.
std::string pictureName(int k) {
  const std::string frame = frameName(k);
  return frame.substr(0, frame.size() - 4) + ".PNG";
}

// In the walking view the solid chip's files hold only pieces of the wire frame's segments,
// fewer points than the wire frame (the far side and the legs behind the body go), and the
// border square last, as it was; the dialogue is the same.
TEST(HiddenLinesProgram, RemoveWritesOnlyPiecesOfTheWireFramesSegments) {
  TempDir show;
  TempDir remove;
  const ProgramResult shown = runWithoutInput(show, args(kWalking, {"--hidden-lines", "show"}));
  const ProgramResult removed =
      runWithoutInput(remove, args(kWalking, {"--hidden-lines", "remove"}));
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  ASSERT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_EQ(removed.out, shown.out);
  EXPECT_EQ(removed.err, "");
  EXPECT_EQ(listDirectory(remove.path()), listDirectory(show.path()));
  for (int k = 1; k <= 4; ++k) {
    const Polylines wire = readFrame(show.file(frameName(k)));
    const Polylines solid = readFrame(remove.file(frameName(k)));
    ASSERT_GE(solid.size(), 2u) << "frame " << k;
    EXPECT_LT(pointCount(solid), pointCount(wire)) << "frame " << k;
    for (size_t i = 0; i + 1 < solid.size(); ++i) {
      ASSERT_GE(solid[i].size(), 2u) << "frame " << k << ", piece " << i;
      for (size_t j = 0; j + 1 < solid[i].size(); ++j) {
        EXPECT_TRUE(liesOnTheWireFrame(wire, solid[i][j], solid[i][j + 1]))
            << "frame " << k << ", piece " << i << ", point " << j << " (" << solid[i][j].x << ", "
            << solid[i][j].z << ")";
      }
    }
    const std::vector<Flat>& square = solid.back();
    ASSERT_EQ(square.size(), wire.back().size()) << "frame " << k;
    for (size_t j = 0; j < square.size(); ++j) {
      EXPECT_EQ(square[j].x, wire.back()[j].x) << "frame " << k << ", corner " << j;
      EXPECT_EQ(square[j].z, wire.back()[j].z) << "frame " << k << ", corner " << j;
    }
  }
}

// The config file's "hidden-lines = remove" makes the option's files byte for byte, and the
// command line overrides the file; without the setting the run is today's wire frame.
TEST(HiddenLinesProgram, TheConfigFileSetsTheModeAndTheOptionOverridesIt) {
  TempDir dir;
  test_support::writeFile(dir.file("solid.conf"), "hidden-lines = remove  # a solid chip\n");
  const std::string conf = dir.file("solid.conf");
  const struct {
    const char* name;
    std::vector<std::string> options;
  } runs[] = {
      {"option remove", {"--hidden-lines", "remove"}},
      {"config remove", {"--config", conf}},
      {"config remove, option show", {"--config", conf, "--hidden-lines", "show"}},
      {"no setting", {}},
  };
  std::vector<std::string> frames;
  for (const auto& run : runs) {
    TempDir out;
    const ProgramResult result = runWithoutInput(out, args(kWalking, run.options));
    ASSERT_EQ(result.exitCode, 0) << run.name << ": " << result.err;
    const std::optional<std::string> text = readFile(out.file("TEST02.DAT"));
    ASSERT_TRUE(text.has_value()) << run.name;
    frames.push_back(*text);
  }
  EXPECT_EQ(frames[1], frames[0]) << "the config file's remove";
  EXPECT_EQ(frames[2], frames[3]) << "the option's show over the config file's remove";
  EXPECT_NE(frames[0], frames[3]) << "remove and show";
}

TEST(HiddenLinesProgram, AnUnknownModeIsAUsageErrorBeforeAnyFile) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--hidden-lines", "hide"},
        std::vector<std::string>{"--hidden-lines="}}) {
    TempDir dir;
    const ProgramResult result = runWithoutInput(dir, args(kWalking, options));
    ASSERT_TRUE(result.exited) << options.back();
    EXPECT_EQ(result.exitCode, kUsageStatus) << options.back();
    EXPECT_EQ(result.out, "") << options.back();
    EXPECT_EQ(result.err.rfind("tarvolk: --hidden-lines", 0), 0u) << result.err;
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{}) << options.back();
  }
}

// A Drawing of a frame file's polylines, at depth 0, for the picture checks.
std::unique_ptr<Drawing> drawingOf(const Polylines& polylines) {
  auto d = std::make_unique<Drawing>();
  clearDrawing(*d);
  for (const auto& polyline : polylines) {
    for (const Flat p : polyline) addPoint(*d, {p.x, 0.0, p.z});
    endPolyline(*d);
  }
  return d;
}

// The points of the polylines of frame k's group in an animated SVG, in its pixels (x, then
// y downward in place of z).
Polylines svgFrame(const std::string& svg, int k) {
  Polylines out;
  const std::string open = "id=\"frame" + std::to_string(k) + "\"";
  size_t at = svg.find(open);
  const size_t end = svg.find("</g>", at);
  EXPECT_NE(at, std::string::npos) << "frame " << k;
  if (at == std::string::npos) return out;
  const std::string tag = "<polyline points=\"";
  for (at = svg.find(tag, at); at < end; at = svg.find(tag, at)) {
    at += tag.size();
    const size_t close = svg.find('"', at);
    std::vector<Flat> points;
    const char* p = svg.c_str() + at;
    const char* stop = svg.c_str() + close;
    while (p < stop) {
      char* next = nullptr;
      const double x = std::strtod(p, &next);
      const double z = std::strtod(next + 1, &next);  // past the comma
      points.push_back({x, z});
      p = next;
    }
    out.push_back(points);
  }
  return out;
}

// The pictures show the pieces of the plot-data files, not the wire frame: a PNG's dark
// pixels, and a GIF frame's, lie on the pieces and cover them (and leave many of the wire
// frame's lines bare), the SVG's polylines are the pieces.
TEST(HiddenLinesProgram, ThePicturesShowTheSamePiecesAsThePlotDataFiles) {
  TempDir dir;
  const std::vector<std::string> solid = args(kWalking, {"--hidden-lines", "remove"});
  ASSERT_EQ(runWithoutInput(dir, solid).exitCode, 0);
  ASSERT_EQ(::mkdir(dir.file("wire").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("png").c_str(), 0755), 0);
  ASSERT_EQ(runWithoutInput(dir, args(kWalking, {"-C", "wire"})).exitCode, 0);
  ASSERT_EQ(
      runWithoutInput(dir, args(solid, {"-C", "png", "--format", "png", "--size", "240"})).exitCode,
      0);
  ASSERT_EQ(runWithoutInput(dir, args(solid, {"--format", "svg", "-o", "solid.svg"})).exitCode, 0);
  ASSERT_EQ(
      runWithoutInput(dir, args(solid, {"--format", "gif", "-o", "solid.gif", "--size", "240"}))
          .exitCode,
      0);
  const std::optional<std::string> svg = readFile(dir.file("solid.svg"));
  ASSERT_TRUE(svg.has_value());
  const test_support::DecodedGif gif = test_support::decodeGif(dir.file("solid.gif"));
  ASSERT_EQ(gif.error, "");
  ASSERT_EQ(gif.screens.size(), 4u);
  for (int k = 1; k <= 4; ++k) {
    const Polylines pieces = readFrame(dir.file(frameName(k)));
    const Polylines wire = readFrame(dir.file("wire/" + frameName(k)));
    std::string error;
    const test_support::GreyImage image =
        test_support::readPng(dir.file("png/" + pictureName(k)), error);
    ASSERT_EQ(error, "") << "frame " << k;
    const auto onPieces = test_support::compareInk(
        image, test_support::drawingSegments(*drawingOf(pieces), 240, 12.5, 1.0), 1.0);
    EXPECT_GE(onPieces.darkInsideShare(), 0.995) << "frame " << k << ": " << describe(onPieces);
    EXPECT_GE(onPieces.coveredShare(), 0.98) << "frame " << k << ": " << describe(onPieces);
    const auto inGif = test_support::compareInk(
        gif.screens[k - 1], test_support::drawingSegments(*drawingOf(pieces), 240, 12.5, 1.0), 1.0);
    EXPECT_GE(inGif.darkInsideShare(), 0.995) << "frame " << k << ": " << describe(inGif);
    EXPECT_GE(inGif.coveredShare(), 0.98) << "frame " << k << ": " << describe(inGif);
    const auto onWire = test_support::compareInk(
        image, test_support::drawingSegments(*drawingOf(wire), 240, 12.5, 1.0), 1.0);
    EXPECT_LT(onWire.coveredShare(), 0.8) << "frame " << k << ": " << describe(onWire);

    // The SVG is in the image's pixels (480 by default, lines 1 wide), to a hundredth, with
    // each segment once (a piece may run along another's edge): every segment of the pieces
    // is stroked, nothing else is, and the file writes none twice.
    using Ends = std::array<double, 4>;
    std::vector<Ends> wanted;
    for (const auto& piece : pieces) {
      for (size_t j = 1; j < piece.size(); ++j) {
        const test_support::PixelPoint a =
            test_support::toPixel({piece[j - 1].x, 0.0, piece[j - 1].z}, 480, 12.5, 1.0);
        const test_support::PixelPoint b =
            test_support::toPixel({piece[j].x, 0.0, piece[j].z}, 480, 12.5, 1.0);
        wanted.push_back({a.c, a.r, b.c, b.r});
      }
    }
    std::vector<Ends> stroked;
    std::set<std::array<long long, 4>> written;
    int repeated = 0;
    for (const auto& line : svgFrame(*svg, k)) {
      for (size_t j = 1; j < line.size(); ++j) {
        stroked.push_back({line[j - 1].x, line[j - 1].z, line[j].x, line[j].z});
        std::array<long long, 2> a{std::llround(line[j - 1].x * 100),
                                   std::llround(line[j - 1].z * 100)};
        std::array<long long, 2> b{std::llround(line[j].x * 100), std::llround(line[j].z * 100)};
        if (b < a) std::swap(a, b);
        if (!written.insert({a[0], a[1], b[0], b[1]}).second) ++repeated;
      }
    }
    EXPECT_EQ(repeated, 0) << "frame " << k << ": segments stroked more than once";
    const auto near = [](const Ends& s, const Ends& t) {
      const auto close = [](double u, double v) { return std::abs(u - v) <= 0.006; };
      return (close(s[0], t[0]) && close(s[1], t[1]) && close(s[2], t[2]) && close(s[3], t[3])) ||
             (close(s[0], t[2]) && close(s[1], t[3]) && close(s[2], t[0]) && close(s[3], t[1]));
    };
    const auto holds = [&](const std::vector<Ends>& all, const Ends& s) {
      return std::any_of(all.begin(), all.end(), [&](const Ends& t) { return near(s, t); });
    };
    for (const Ends& s : wanted) {
      EXPECT_TRUE(holds(stroked, s)) << "frame " << k << ": a piece's segment is not stroked, "
                                     << s[0] << "," << s[1] << " " << s[2] << "," << s[3];
    }
    for (const Ends& s : stroked) {
      EXPECT_TRUE(holds(wanted, s)) << "frame " << k << ": a segment of no piece is stroked, "
                                    << s[0] << "," << s[1] << " " << s[2] << "," << s[3];
    }
  }
}

// --- the solid's outline -------------------------------------------------------------------

// A PNG's pixels as opaque 0xRRGGBB, decoded by cairo; empty when it cannot be read.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int c, int r) const {
    return pixels[static_cast<std::size_t>(r) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(c)];
  }
};

RgbPicture readRgbPng(const std::string& path) {
  RgbPicture picture;
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
      cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24) {
    picture.width = cairo_image_surface_get_width(surface);
    picture.height = cairo_image_surface_get_height(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int r = 0; r < picture.height; ++r) {
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(data + static_cast<long>(r) * stride);
      for (int c = 0; c < picture.width; ++c) picture.pixels.push_back(row[c] & 0xffffffu);
    }
  }
  cairo_surface_destroy(surface);
  return picture;
}

constexpr std::uint32_t kFillGreen = 0x00ff00u;
constexpr std::uint32_t kBackgroundWhite = 0xffffffu;

// A pixel of a black line or its smoothed edge: no channel above 160 (pure fill and pure
// background have a channel at 255).
bool isLineish(std::uint32_t p) {
  return ((p >> 16) & 0xffu) <= 160u && ((p >> 8) & 0xffu) <= 160u && (p & 0xffu) <= 160u;
}

// The pixels strictly between (c0, r0) and (c1, r1), sampled every quarter pixel, hold a
// line pixel.
bool lineBetween(const RgbPicture& picture, int c0, int r0, int c1, int r1) {
  const int steps = 4 * std::max(std::abs(c1 - c0), std::abs(r1 - r0));
  for (int s = 1; s < steps; ++s) {
    const double t = static_cast<double>(s) / steps;
    const int c = static_cast<int>(std::lround(c0 + t * (c1 - c0)));
    const int r = static_cast<int>(std::lround(r0 + t * (r1 - r0)));
    if ((c == c0 && r == r0) || (c == c1 && r == r1)) continue;
    if (isLineish(picture.at(c, r))) return true;
  }
  return false;
}

// The fill pixels that have a background pixel within `radius` pixels with no line pixel
// on the way: places where the fill's edge is not under a line. Returns their count and the
// first one's place in `first`.
int uncoveredFillEdges(const RgbPicture& picture, int radius, std::string& first) {
  int count = 0;
  for (int r = 0; r < picture.height; ++r) {
    for (int c = 0; c < picture.width; ++c) {
      if (picture.at(c, r) != kFillGreen) continue;
      bool uncovered = false;
      for (int dr = -radius; dr <= radius && !uncovered; ++dr) {
        for (int dc = -radius; dc <= radius && !uncovered; ++dc) {
          const int c1 = c + dc;
          const int r1 = r + dr;
          if (dc * dc + dr * dr > radius * radius || c1 < 0 || r1 < 0 || c1 >= picture.width ||
              r1 >= picture.height || picture.at(c1, r1) != kBackgroundWhite) {
            continue;
          }
          uncovered = !lineBetween(picture, c, r, c1, r1);
        }
      }
      if (!uncovered) continue;
      if (count == 0) first = "(" + std::to_string(c) + ", " + std::to_string(r) + ")";
      ++count;
    }
  }
  return count;
}

// The solid chip's fill ends under a line wherever it meets the background, at steep waves
// too, where the bent top and slopes turn away from the viewer and their visible edge is a
// fold of the face rather than a drawn curve: 5-pixel lines, no green fill pixel within 4
// pixels of a white background pixel without a black line pixel between them.
TEST(HiddenLinesProgram, TheFillEndsUnderALineAtEveryWave) {
  constexpr int kRadius = 4;
  constexpr int kSize = 1200;
  for (const char* amplitude : {"1", "4", "5", "-5", "8"}) {
    TempDir dir;
    const ProgramResult result = runWithoutInput(
        dir, {"--preset",         "walking",
              "--pictures",       "24",
              "--pins",           "16",
              "--hidden-lines",   "remove",
              "--wave-amplitude", amplitude,
              "--size",           std::to_string(kSize),
              "--line-width",     std::to_string(test_support::lineWidthSettingFor(5.0, kSize)),
              "--color",          "#000000",
              "--fill",           "#00ff00",
              "--background",     "#ffffff",
              "--format",         "png"});
    ASSERT_EQ(result.exitCode, 0) << amplitude << ": " << result.err;
    for (int k = 1; k <= 24; ++k) {
      const RgbPicture picture = readRgbPng(dir.file(pictureName(k)));
      ASSERT_EQ(picture.width, kSize) << "amplitude " << amplitude << ", frame " << k;
      std::string first;
      EXPECT_EQ(uncoveredFillEdges(picture, kRadius, first), 0)
          << "amplitude " << amplitude << ", frame " << k << ", first at " << first;
    }
  }
}

}  // namespace
}  // namespace tarvolk
