// How a frame becomes a picture: the image's side in pixels, the width of its lines, the
// time each frame of an animation is shown and the colours, and the one mapping from picture
// coordinates to pixels that the raster and the vector images share.
#pragma once

#include "core/model.hpp"
#include "output/colour.hpp"
#include "output/frame_delay.hpp"
#include "picture/drawing.hpp"
#include "picture/shading.hpp"

namespace tarvolk {

// The ranges a caller must check settings against before making a sink (the delay's is
// kMinFrameDelay to kMaxFrameDelay, frame_delay.hpp).
inline constexpr int kMinImageSize = 32;
inline constexpr int kMaxImageSize = 4096;
inline constexpr double kMinLineWidth = 0.1;
inline constexpr double kMaxLineWidth = 16.0;
// The times an animation plays in all (a format that takes a loop count): 0 is forever,
// and the largest is the most a 16-bit loop count holds.
inline constexpr int kPlaysForever = 0;
inline constexpr int kMaxPlays = 65535;

// The image size the line width is given for: lines keep their look at every size.
inline constexpr int kLineWidthReferenceSize = 480;
// The thinnest line of the default width, in pixels.
inline constexpr double kMinDefaultLineWidthPixels = 1.0;

// Whether the pictures draw the border square (the drawing's last polyline; the plot-data
// files always hold it).
enum class BorderSquare { show, none };

// The part of the square image a cropped picture keeps (--crop), in the square's pixels:
// columns left to left + width - 1, rows top to top + height - 1. A width of 0: the whole
// square, as a picture that is not cropped keeps.
struct PictureWindow {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct ImageSettings {
  int size = 480;  // width and height of the image in pixels
  // In pixels of an image of kLineWidthReferenceSize; an image of another size has lines
  // as much wider or narrower as it is larger or smaller (see lineWidthPixels).
  double lineWidth = 1.0;
  int delay = 10;  // time a frame is shown, in hundredths of a second
  // The times the animation plays in all, kPlaysForever (0) to kMaxPlays, for the formats
  // that take a loop count (FormatRow::loop); the others play as they always do.
  int plays = kPlaysForever;
  PictureColours colours{};
  BorderSquare border = BorderSquare::show;
  // How the faces are filled (with a fill colour): in the fill alone, or each in its tone.
  Shading shading{};
  // Whether lineWidth was asked for (--line-width); the default width is never below one
  // pixel (see lineWidthPixels).
  bool lineWidthGiven = false;
  // --crop: the pictures keep only the window that holds every frame's drawing, which the run
  // measures before it draws them (picture_bounds.hpp) and sets as the window. With the
  // border shown, the border is drawn around the window instead of the picture square.
  bool crop = false;
  // The part of the size x size image the pictures hold; the whole square by default. Lines
  // keep the width and the place they have in the square image, so a cropped picture's
  // pixels are the square picture's pixels in the window.
  PictureWindow window{};
};

// The fill in the tone of a shade step: each channel times stepShare(step), rounded.
Colour shadedColour(Colour fill, int step);

// What a sink of cropped pictures (--crop) asks of the run before it draws them: every
// frame's drawing measured in the pictures of these settings (their window the whole
// square) over a picture square of side pictureSize (see picture_bounds.hpp), and the
// window's sides even (a video's frames need them so).
struct CropOrder {
  ImageSettings image;
  double pictureSize = 0;
  bool evenSides = false;
};

// True when every setting lies in its range above and the window lies within the square
// (a width and a height of 1 at least, or both 0).
bool areImageSettingsValid(const ImageSettings& s);

// The pictures' width and height in pixels: the window's, or the size.
int imageWidth(const ImageSettings& s);
int imageHeight(const ImageSettings& s);

// True when the pictures draw the border around the window (--crop with the border shown)
// in place of the drawing's border square.
bool bordersTheWindow(const ImageSettings& s);

// The width of the lines in pixels of the image: lineWidth x size / 480, and with the
// default width (lineWidthGiven false) one pixel at least, as a thinner line of a small
// image fades to grey.
double lineWidthPixels(const ImageSettings& s);

// Picture coordinates to pixel coordinates (origin at the image's top left corner, rows
// downward, pixel (c, r) covering [c, c+1) x [r, r+1)): the picture square [0, side]^2
// fills the square image, inset by half a line width so that the border square's lines are
// whole; a cropped image is the window of it, its origin at the window's top left corner.
struct PixelMapping {
  double scale = 1.0;   // pixels per picture unit
  double inset = 0.5;   // pixels between the square image's edge and the picture square
  double height = 1.0;  // the square image's side in pixels
  double left = 0.0;    // the window's first column and row in the square image
  double top = 0.0;

  double column(double x) const { return inset + x * scale - left; }
  double row(double z) const { return height - (inset + z * scale) - top; }
};

// The mapping for an image of the given settings (its window included) over a picture
// square of side pictureSize. Preconditions: the settings are valid, pictureSize > 0.
PixelMapping pixelMapping(const ImageSettings& s, double pictureSize);

// A rectangle in pixel coordinates.
struct PixelBox {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// Where bordersTheWindow draws the border: the image's edges inset by half a line width,
// so that its lines are whole, in the image's own pixel coordinates.
PixelBox windowBorder(const ImageSettings& s);

// The side of the picture square a frame's drawing is mapped from: its own picture size
// (which an animation may move from frame to frame), else the run's.
inline double framePictureSize(const Drawing& d, double runPictureSize) {
  return d.pictureSize > 0 ? d.pictureSize : runPictureSize;
}

// True when a point can be drawn: both picture coordinates finite and no farther than a
// million picture squares from the picture. An image leaves out the segments from and to
// any other point, as if the polyline were broken there.
bool isDrawablePoint(Point3 p, double pictureSize);

}  // namespace tarvolk
