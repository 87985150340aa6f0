// The tarvolk executable with --border: a picture without the border square, so that over a
// transparent background the chip stands alone, from the option or a config file; the
// plot-data files keep the square.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/option_runs.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::readFile;
using test_support::runWithoutInput;
using test_support::TempDir;

const std::vector<std::string> kSticker = {"--preset",     "walking", "--pictures", "2",
                                           "--pins",       "16",      "--size",     "96",
                                           "--background", "none"};

std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// The alpha of the four corner pixels of a PNG, decoded by cairo; empty when it cannot be
// read.
std::vector<int> cornerAlphas(const std::string& path) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  std::vector<int> alphas;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const bool alpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (const auto& [c, r] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(data + static_cast<long>(r) * stride);
      alphas.push_back(alpha ? static_cast<int>(row[c] >> 24) : 255);
    }
  }
  cairo_surface_destroy(surface);
  return alphas;
}

// A sticker's corners are transparent without the border square and mostly covered with it
// (the square runs along the picture's edges), in each frame; the option and a config file's
// line give the same pictures.
TEST(BorderProgram, WithoutTheBorderAStickersCornersAreTransparent) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    bool configFile;
    bool transparent;
  } kCases[] = {
      {"the default", {}, false, false},
      {"--border show", {"--border", "show"}, false, false},
      {"--border none", {"--border", "none"}, false, true},
      {"border = none in a config file", {}, true, true},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    std::vector<std::string> args = with(kSticker, c.options);
    if (c.configFile) {
      std::ofstream(dir.file("look.conf")) << "border = none\n";
      args = with(args, {"--config", dir.file("look.conf")});
    }
    args = with(args, {"--format", "png", "-o", dir.file("s-%d.png")});
    const auto run = runWithoutInput(dir, args);
    ASSERT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
    for (int k = 1; k <= 2; ++k) {
      const std::vector<int> alphas = cornerAlphas(dir.file("s-" + std::to_string(k) + ".png"));
      ASSERT_EQ(alphas.size(), 4u) << c.what << ", frame " << k;
      for (const int alpha : alphas) {
        // The square's round join covers most of the corner pixel.
        if (c.transparent) {
          EXPECT_EQ(alpha, 0) << c.what << ", frame " << k;
        } else {
          EXPECT_GE(alpha, 128) << c.what << ", frame " << k;
        }
      }
    }
  }
}

// The SVG leaves the square's polyline out too (it is the only one through the picture's
// corner, pixel 0.5,0.5 at 96 pixels with lines one pixel wide); the plot-data files, which
// keep the square as part of their data, refuse the option.
TEST(BorderProgram, TheSvgLeavesTheSquareOutAndThePlotDataFilesTakeNoBorder) {
  const std::string kCorner = "0.5,0.5";
  for (const bool border : {true, false}) {
    TempDir dir;
    const std::string mode = border ? "show" : "none";
    const auto svg = runWithoutInput(
        dir, with(kSticker, {"--border", mode, "--format", "svg", "-o", dir.file("s.svg")}));
    ASSERT_EQ(svg.exitCode, 0) << svg.err;
    const std::optional<std::string> text = readFile(dir.file("s.svg"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->find(kCorner) != std::string::npos, border) << "--border " << mode;
  }
  TempDir dir;
  const auto dat = runWithoutInput(dir, {"--pictures", "1", "--border", "none"});
  EXPECT_NE(dat.exitCode, 0) << "the plot-data files take no picture option";
  EXPECT_NE(dat.err.find("--border"), std::string::npos) << dat.err;
}

// A mode that is neither is a usage error naming the choices.
TEST(BorderProgram, AnotherModeIsAUsageError) {
  TempDir dir;
  const auto run = runWithoutInput(dir, with(kSticker, {"--border", "hide", "--format", "png"}));
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("--border"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tarvolk
