// Frames to encode and the encoded files read back with the formats' own tools, never with
// the encoders' libraries: webpmux for an animated WebP's frames and durations, ImageMagick
// for its pixels, ffprobe and ffmpeg for a video's streams and pictures, and a walk over an
// MP4's top-level boxes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "output/frame_pixels.hpp"

namespace tarvolk::test_support {

// A frame the tests own: packed rows of RGBA or grey bytes.
struct TestFrame {
  int width = 0;
  int height = 0;
  PixelLayout layout = PixelLayout::rgba;
  std::vector<std::uint8_t> bytes;

  FramePixels view() const;
  // The RGBA bytes of pixel (c, r), a grey one's as opaque grey.
  std::uint32_t rgbaAt(int c, int r) const;
};

// Frame k of a small animation: a white ground with a grey ramp along the top row, a black
// square of side height / 3 that moves k pixels right per frame, and, when translucent, a
// band on the left whose alpha runs from 0 to 255 down the rows, so that every pixel of
// every frame is known and each frame differs from the one before.
TestFrame patternFrame(int width, int height, PixelLayout layout, int k, bool translucent);

// An opaque frame of one grey everywhere.
TestFrame flatFrame(int width, int height, PixelLayout layout, std::uint8_t grey);

// One frame as `webpmux -info` lists it.
struct WebpFrameInfo {
  int width = 0;
  int height = 0;
  bool alpha = false;
  int x = 0;
  int y = 0;
  int duration = 0;                  // milliseconds
  bool disposeToBackground = false;  // "background": the rectangle is cleared after it
  bool blend = false;                // "yes": blended over the canvas, else it replaces it
  std::string compression;           // "lossless" or "lossy"
};

struct WebpInfo {
  std::string error;  // why the tool failed or its output could not be read; empty if fine
  int width = 0;
  int height = 0;
  bool animation = false;
  bool transparency = false;  // the "Features present" line names it
  int loopCount = -1;
  std::vector<WebpFrameInfo> frames;
};

// Runs webpmux -info on the file.
WebpInfo webpInfo(const std::string& webpmux, const std::string& path);

// Every frame of an animated WebP as a player shows it, as RGBA bytes, frame after frame:
// each frame extracted with webpmux -get frame and decoded with dwebp, then composed onto a
// canvas by the container's rules (the canvas starts transparent black; a frame is
// alpha-blended over it or replaces its rectangle; a frame disposed to the background
// leaves its rectangle transparent black). error says why when a tool failed.
std::vector<std::uint8_t> shownWebpFrames(const std::string& webpmux, const std::string& dwebp,
                                          const std::string& path, std::string& error);

// ffprobe -count_frames of the file's first video stream and its format, as key=value pairs
// (codec_name, profile, pix_fmt, width, height, nb_read_frames, r_frame_rate, duration,
// color_primaries, color_transfer, color_space, color_range, tags.alpha_mode, format_name,
// ...); the format's duration is "format.duration". Empty when it failed,
// with error saying why.
std::map<std::string, std::string> probeVideo(const std::string& ffprobe, const std::string& path,
                                              std::string& error);

// Every picture of the video decoded by ffmpeg, picture after picture, of the coded size,
// in ffmpeg's pixel format pixelFormat ("gray": full-range grey bytes, "rgb24").
// decoder, when given, names ffmpeg's decoder ("libvpx-vp9", which reads VP9's alpha).
std::vector<std::uint8_t> decodedPictures(const std::string& ffmpeg, const std::string& path,
                                          const char* pixelFormat, std::string& error,
                                          const char* decoder = nullptr);

// The colour description of an MP4's first video sample entry, its colr box of type nclx
// (ISO/IEC 14496-12: moov/trak/mdia/minf/stbl/stsd/<entry>/colr): the code points of
// ISO/IEC 23091-2. found is false when the file has none, error says why when the boxes
// cannot be read.
struct Mp4Colour {
  bool found = false;
  int primaries = 0;
  int transfer = 0;
  int matrix = 0;
  bool fullRange = false;
};
Mp4Colour mp4Colour(const std::string& bytes, std::string& error);

// The types of an MP4's top-level boxes in file order ("ftyp", "moov", "mdat", ...); error
// says why when a box's size runs past the end.
std::vector<std::string> mp4TopLevelBoxes(const std::string& bytes, std::string& error);

// The path of a tool the build found, or empty when it was not found.
std::string toolPath(const char* found);

}  // namespace tarvolk::test_support
