// Reading the image files back as a viewer would: a GIF decoded with giflib and played
// frame by frame onto its screen, a PNG decoded with cairo.
#pragma once

#include <string>
#include <vector>

#include "support/image_checks.hpp"

namespace tarvolk::test_support {

// One image of a GIF with its graphic control extension.
struct GifImage {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool hasControl = false;  // a graphic control extension precedes the image
  int delay = -1;           // hundredths of a second
  int disposal = 0;
  int transparent = -1;  // the transparent index, -1 when none
  bool localPalette = false;
};

struct DecodedGif {
  std::string error;    // why the file could not be read or played; empty when it could
  std::string version;  // "GIF87a" or "GIF89a"
  int width = 0;
  int height = 0;
  int loopCount = -1;        // from the NETSCAPE2.0 extension; -1 when there is none
  std::vector<int> palette;  // the global palette's entries as greys; -1 for a colour
  std::vector<GifImage> images;
  std::vector<GreyImage> screens;  // the screen after each image was shown
};

// Reads the whole GIF and plays it: the screen starts as the background colour, each image
// is drawn over it (its transparent pixels left out) and disposed of as its control says.
DecodedGif decodeGif(const std::string& path);

// The PNG's pixels as greys; error says why when it cannot be read or is not grey.
GreyImage readPng(const std::string& path, std::string& error);

}  // namespace tarvolk::test_support
