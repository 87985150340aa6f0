/*
 * Gives the media tests raw frames to encode and ways to read encoded files back. webpInfo(),
 * probeVideo() and decodedPictures() each run an outside tool in the file's folder and parse what
 * it prints or writes; shownWebpFrames() builds on webpInfo() to play an animation onto a canvas,
 * and the MP4 functions read boxes from bytes already in memory. Failures come back as text, for
 * webpInfo() in its result and otherwise in the error argument, which is written only on failure
 * and not cleared first, so callers pass an empty one and look at it before using the result.
 */
#include "support/media_files.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "support/run_program.hpp"
#include "support/tool_run.hpp"

namespace tarvolk::test_support {

namespace {

constexpr int kToolSeconds = 120;

std::string tail(const std::string& text) {
  return text.size() > 400 ? text.substr(text.size() - 400) : text;
}

std::string toolError(const char* tool, const ToolResult& run) {
  std::ostringstream why;
  why << tool << (run.started ? "" : " could not start") << (run.timedOut ? " timed out" : "")
      << " (exit " << run.exitStatus << "): " << tail(run.err);
  return why.str();
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace

// Points into bytes without copying, so the view holds only while this frame lives and its bytes
// are not resized. Rows have no padding: an rgba row of 64 pixels is 256 bytes.
FramePixels TestFrame::view() const {
  return FramePixels{bytes.data(), width, height,
                     static_cast<std::ptrdiff_t>(width) * bytesPerPixel(layout), layout};
}

// Packs red into the highest byte and alpha into the lowest, so that both layouts compare alike:
// grey 0x40 gives 0x404040ff.
std::uint32_t TestFrame::rgbaAt(int c, int r) const {
  const std::size_t i =
      static_cast<std::size_t>(r) * static_cast<std::size_t>(width) + static_cast<std::size_t>(c);
  if (layout == PixelLayout::grey) {
    const std::uint32_t g = bytes[i];
    return g << 24 | g << 16 | g << 8 | 0xffu;
  }
  const std::uint8_t* p = &bytes[4 * i];
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Draws a white frame with a grey ramp along the top row and a black square that moves one pixel
// right for each step of k and then wraps. At 96 x 48 the square has side 16 and left edge k % 80,
// so k = 85 puts it at column 5. The width must exceed a third of the height, k must not be
// negative, and a translucent frame needs two rows or more.
TestFrame patternFrame(int width, int height, PixelLayout layout, int k, bool translucent) {
  TestFrame f{width, height, layout, {}};
  const int bpp = bytesPerPixel(layout);
  f.bytes.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                     static_cast<std::size_t>(bpp),
                 255);
  const int side = height / 3;
  const int left = k % (width - side);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      int grey = 255;
      int alpha = 255;
      if (r == 0) grey = 255 * c / width;
      if (r >= side && r < 2 * side && c >= left && c < left + side) grey = 0;
      // Alpha climbs from 0 in the top row to 255 in the bottom one, over the left quarter only;
      // the grey layout has no place for it.
      if (translucent && c < width / 4) alpha = 255 * r / (height - 1);
      std::uint8_t* p = &f.bytes[(static_cast<std::size_t>(r) * static_cast<std::size_t>(width) +
                                  static_cast<std::size_t>(c)) *
                                 static_cast<std::size_t>(bpp)];
      if (layout == PixelLayout::grey) {
        p[0] = static_cast<std::uint8_t>(grey);
        continue;
      }
      // A colour of its own for each channel, so that a swap of red and blue shows.
      p[0] = static_cast<std::uint8_t>(grey);
      p[1] = static_cast<std::uint8_t>(grey * 3 / 4);
      p[2] = static_cast<std::uint8_t>(grey / 2);
      p[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return f;
}

TestFrame flatFrame(int width, int height, PixelLayout layout, std::uint8_t grey) {
  TestFrame f{width, height, layout, {}};
  const int bpp = bytesPerPixel(layout);
  f.bytes.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                     static_cast<std::size_t>(bpp),
                 grey);
  if (layout == PixelLayout::rgba) {
    for (std::size_t i = 3; i < f.bytes.size(); i += 4) f.bytes[i] = 255;
  }
  return f;
}

// Reads the output of webpmux -info line by line; a line that is none of the known ones counts as
// a frame only if all eleven fields of a frame row parse, which drops the column heads. The rows
// are then checked against the count the tool names; without such a count expectedFrames stays -1
// and the result is an error.
WebpInfo webpInfo(const std::string& webpmux, const std::string& path) {
  WebpInfo info;
  const ToolResult run = runTool({webpmux, "-info", path}, folderOf(path), kToolSeconds);
  if (!run.started || run.timedOut || run.exitStatus != 0) {
    info.error = toolError("webpmux", run);
    return info;
  }
  std::istringstream lines(run.out);
  std::string line;
  int expectedFrames = -1;
  while (std::getline(lines, line)) {
    if (std::sscanf(line.c_str(), "Canvas size: %d x %d", &info.width, &info.height) == 2) continue;
    if (line.rfind("Features present:", 0) == 0) {
      info.animation = line.find("animation") != std::string::npos;
      info.transparency = line.find("transparency") != std::string::npos;
      continue;
    }
    if (const auto at = line.find("Loop Count :"); at != std::string::npos) {
      info.loopCount = std::atoi(line.c_str() + at + std::strlen("Loop Count :"));
      continue;
    }
    if (std::sscanf(line.c_str(), "Number of frames: %d", &expectedFrames) == 1) continue;
    WebpFrameInfo frame;
    int number = 0;
    char alpha[8] = {};
    char dispose[16] = {};
    char blend[8] = {};
    int imageSize = 0;
    char compression[16] = {};
    // Each %s width is one less than its buffer, leaving room for the ending zero. The row "1: 64
    // 48 yes 8 4 40 none no 900 lossless" gives a 64 x 48 frame at (8, 4) with duration 40, alpha,
    // no disposal and no blending.
    if (std::sscanf(line.c_str(), " %d: %d %d %7s %d %d %d %15s %7s %d %15s", &number, &frame.width,
                    &frame.height, alpha, &frame.x, &frame.y, &frame.duration, dispose, blend,
                    &imageSize, compression) == 11) {
      frame.alpha = std::strcmp(alpha, "yes") == 0;
      frame.disposeToBackground = std::strcmp(dispose, "background") == 0;
      frame.blend = std::strcmp(blend, "yes") == 0;
      frame.compression = compression;
      info.frames.push_back(frame);
    }
  }
  if (expectedFrames != static_cast<int>(info.frames.size())) {
    info.error = "webpmux names " + std::to_string(expectedFrames) + " frames and lists " +
                 std::to_string(info.frames.size()) + ":\n" + run.out;
  }
  return info;
}

namespace {

struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bytes;
};

// A PAM of depth 4 and maxval 255, as dwebp -pam writes it.
bool readPam(const std::string& text, Rgba& image) {
  std::istringstream in(text);
  std::string word;
  int depth = 0;
  int maxval = 0;
  if (!(in >> word) || word != "P7") return false;
  while (in >> word && word != "ENDHDR") {
    if (word == "WIDTH")
      in >> image.width;
    else if (word == "HEIGHT")
      in >> image.height;
    else if (word == "DEPTH")
      in >> depth;
    else if (word == "MAXVAL")
      in >> maxval;
    else if (word == "TUPLTYPE")
      in >> word;
  }
  if (word != "ENDHDR" || depth != 4 || maxval != 255) return false;
  // Taken by get() and not by >>, which would also skip pixel bytes that look like white space.
  in.get();  // the newline after ENDHDR
  const auto start = static_cast<std::size_t>(in.tellg());
  const std::size_t size =
      4 * static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  if (text.size() < start + size) return false;
  image.bytes.assign(text.begin() + static_cast<std::ptrdiff_t>(start),
                     text.begin() + static_cast<std::ptrdiff_t>(start + size));
  return true;
}

// The container's blending: the frame's pixel over the canvas's, alpha not premultiplied.
void blendOver(const std::uint8_t* src, std::uint8_t* dst) {
  const double sa = src[3] / 255.0;
  const double da = dst[3] / 255.0;
  // The alpha of both together; at 0 there is no colour to divide out and the channels become 0.
  // White at alpha 128 over opaque black gives grey 128 at alpha 255.
  const double a = sa + da * (1 - sa);
  for (int i = 0; i < 3; ++i) {
    dst[i] =
        a == 0 ? 0
               : static_cast<std::uint8_t>(std::lround((src[i] * sa + dst[i] * da * (1 - sa)) / a));
  }
  dst[3] = static_cast<std::uint8_t>(std::lround(a * 255));
}

}  // namespace

// Plays the animation onto one canvas that carries over from frame to frame and appends a copy of
// it after each: two frames on a 64 x 48 canvas give 2 x 12,288 bytes. A frame that fails gives up
// the whole result, the frames before it included.
std::vector<std::uint8_t> shownWebpFrames(const std::string& webpmux, const std::string& dwebp,
                                          const std::string& path, std::string& error) {
  const WebpInfo info = webpInfo(webpmux, path);
  if (!info.error.empty()) {
    error = info.error;
    return {};
  }
  const std::string folder = folderOf(path);
  const auto canvasIndex = [&](int c, int r) {
    return 4 * (static_cast<std::size_t>(r) * static_cast<std::size_t>(info.width) +
                static_cast<std::size_t>(c));
  };
  std::vector<std::uint8_t> canvas(canvasIndex(0, info.height), 0);
  std::vector<std::uint8_t> shown;
  for (std::size_t n = 0; n < info.frames.size(); ++n) {
    const WebpFrameInfo& f = info.frames[n];
    const std::string number = std::to_string(n + 1);
    const std::string piece = path + ".frame" + number;
    ToolResult run = runTool({webpmux, "-get", "frame", number, path, "-o", piece + ".webp"},
                             folder, kToolSeconds);
    if (run.started && !run.timedOut && run.exitStatus == 0) {
      run = runTool({dwebp, piece + ".webp", "-pam", "-o", piece + ".pam"}, folder, kToolSeconds);
    }
    const auto pam = readFile(piece + ".pam");
    std::remove((piece + ".webp").c_str());
    std::remove((piece + ".pam").c_str());
    Rgba image;
    // The size must match the listed one and the frame must end inside the canvas, or the copy
    // below would run past image.bytes or the canvas.
    if (!run.started || run.timedOut || run.exitStatus != 0 || !pam || !readPam(*pam, image) ||
        image.width != f.width || image.height != f.height || f.x + f.width > info.width ||
        f.y + f.height > info.height) {
      error = "frame " + number +
              " cannot be extracted and decoded: " + toolError("webpmux/dwebp", run);
      return {};
    }
    for (int r = 0; r < f.height; ++r) {
      for (int c = 0; c < f.width; ++c) {
        const std::uint8_t* src =
            &image.bytes[4 * (static_cast<std::size_t>(r) * static_cast<std::size_t>(f.width) +
                              static_cast<std::size_t>(c))];
        std::uint8_t* dst = &canvas[canvasIndex(f.x + c, f.y + r)];
        if (f.blend) {
          blendOver(src, dst);
        } else {
          std::copy(src, src + 4, dst);
        }
      }
    }
    // Copied before the disposal, which clears the frame's area only for the next frame to be
    // drawn on.
    shown.insert(shown.end(), canvas.begin(), canvas.end());
    if (!f.disposeToBackground) continue;
    for (int r = f.y; r < f.y + f.height; ++r) {
      std::fill(&canvas[canvasIndex(f.x, r)], &canvas[canvasIndex(f.x, r)] + 4 * f.width, 0);
    }
  }
  return shown;
}

// The stream's keys lose their prefix while the container's keep theirs, so the two durations stay
// apart as duration and format.duration. nb_read_frames comes from -count_frames, which reads the
// whole stream to count its frames.
std::map<std::string, std::string> probeVideo(const std::string& ffprobe, const std::string& path,
                                              std::string& error) {
  std::map<std::string, std::string> fields;
  const ToolResult run =
      runTool({ffprobe, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
               "stream=codec_name,profile,pix_fmt,width,height,nb_read_frames,r_frame_rate,"
               "avg_frame_rate,duration,color_range,color_space,color_primaries,color_transfer:"
               "stream_tags=alpha_mode:format=format_name,duration",
               "-of", "flat", path},
              folderOf(path), kToolSeconds);
  if (!run.started || run.timedOut || run.exitStatus != 0) {
    error = toolError("ffprobe", run);
    return fields;
  }
  // Lines like streams.stream.0.codec_name="h264" and format.duration="2.400000".
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    if (key.rfind("streams.stream.0.", 0) == 0) key = key.substr(std::strlen("streams.stream.0."));
    fields[key] = value;
  }
  if (fields.empty()) error = "ffprobe printed nothing: " + tail(run.err);
  return fields;
}

// Has ffmpeg write the pictures one after another with no header, so the caller must split them by
// the size of a picture in pixelFormat.
std::vector<std::uint8_t> decodedPictures(const std::string& ffmpeg, const std::string& path,
                                          const char* pixelFormat, std::string& error,
                                          const char* decoder) {
  const std::string out = path + ".raw";
  std::vector<std::string> command = {ffmpeg, "-v", "error", "-y"};
  // Before -i the option picks the decoder of the input; after it, it would pick an encoder.
  if (decoder != nullptr) command.insert(command.end(), {"-c:v", decoder});
  command.insert(command.end(), {"-i", path, "-f", "rawvideo", "-pix_fmt", pixelFormat, out});
  const ToolResult run = runTool(command, folderOf(path), kToolSeconds);
  if (!run.started || run.timedOut || run.exitStatus != 0) {
    error = toolError("ffmpeg", run);
    return {};
  }
  const auto bytes = readFile(out);
  std::remove(out.c_str());
  if (!bytes) {
    error = "ffmpeg wrote no " + out;
    return {};
  }
  return bytesOf(*bytes);
}

// Goes from box to box by their sizes and lists the types in file order; at a broken box the types
// before it are still returned, along with the error.
std::vector<std::string> mp4TopLevelBoxes(const std::string& bytes, std::string& error) {
  std::vector<std::string> types;
  std::size_t at = 0;
  auto bigEndian = [&](std::size_t from, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
      value = value << 8 | static_cast<unsigned char>(bytes[from + static_cast<std::size_t>(i)]);
    }
    return value;
  };
  while (at + 8 <= bytes.size()) {
    std::uint64_t size = bigEndian(at, 4);
    const std::string type = bytes.substr(at + 4, 4);
    if (size == 1) {
      if (at + 16 > bytes.size()) break;
      size = bigEndian(at + 8, 8);
    } else if (size == 0) {
      size = bytes.size() - at;  // the box runs to the end of the file
    }
    // Compared with the bytes left, since at + size could overflow with a 64-bit size. In a
    // 1,000-byte file a box at 24 may claim at most 976 bytes, and no fewer than 8, so that the
    // walk moves on.
    if (size < 8 || size > bytes.size() - at) {
      error = "box " + type + " at " + std::to_string(at) + " of size " + std::to_string(size) +
              " runs past the end (" + std::to_string(bytes.size()) + " bytes)";
      return types;
    }
    types.push_back(type);
    at += size;
  }
  if (at != bytes.size()) error = "bytes after the last whole box at " + std::to_string(at);
  return types;
}

std::string toolPath(const char* found) {
  return isExecutableFile(found) ? std::string(found) : std::string();
}

}  // namespace tarvolk::test_support

namespace tarvolk::test_support {

namespace {

// Does not check the range: the caller makes sure that from + count lies within bytes. The bytes
// 00 00 01 10 give 272.
std::uint64_t bigEndianAt(const std::string& bytes, std::size_t from, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) {
    value = value << 8 | static_cast<unsigned char>(bytes[from + static_cast<std::size_t>(i)]);
  }
  return value;
}

// The payload [begin, end) of the first box of the type among the boxes in [from, to), or
// nothing.
std::optional<std::pair<std::size_t, std::size_t>> childBox(const std::string& bytes,
                                                            std::size_t from, std::size_t to,
                                                            std::string_view type,
                                                            std::string& error) {
  while (from + 8 <= to) {
    const std::uint64_t size = bigEndianAt(bytes, from, 4);
    // Only plain 32-bit sizes are taken here, so a size of 0 or 1 is an error too.
    if (size < 8 || from + size > to) {
      error = "a box at byte " + std::to_string(from) + " runs past its parent";
      return std::nullopt;
    }
    if (bytes.compare(from + 4, 4, type) == 0) return std::make_pair(from + 8, from + size);
    from += size;
  }
  return std::nullopt;
}

}  // namespace

// Walks down the boxes by narrowing one byte range at each step. childBox() takes the first box of
// a type, so the colours are those of the first track. A missing nclx colr box leaves found false
// and is no error by itself.
Mp4Colour mp4Colour(const std::string& bytes, std::string& error) {
  Mp4Colour colour;
  std::pair<std::size_t, std::size_t> at{0, bytes.size()};
  for (const char* type : {"moov", "trak", "mdia", "minf", "stbl", "stsd"}) {
    const auto box = childBox(bytes, at.first, at.second, type, error);
    if (!box) {
      if (error.empty()) error = std::string("no ") + type + " box";
      return colour;
    }
    at = *box;
  }
  // stsd: version and flags, the entry count; then the first entry, a visual sample entry:
  // its header, 6 reserved bytes and the data reference index, then 70 bytes of fields
  // before its own boxes.
  constexpr std::size_t kStsdHead = 8;
  constexpr std::size_t kVisualEntryFields = 8 + 8 + 70;
  const std::size_t entry = at.first + kStsdHead;
  // With the stsd payload at 500 the entry starts at 508 and its own boxes at 594, so the payload
  // must reach that far before the entry is read.
  if (entry + kVisualEntryFields > at.second) {
    error = "the stsd box holds no sample entry";
    return colour;
  }
  const std::size_t entryEnd = entry + bigEndianAt(bytes, entry, 4);
  if (entryEnd > at.second) {
    error = "the sample entry runs past its stsd box";
    return colour;
  }
  const auto colr = childBox(bytes, entry + kVisualEntryFields, entryEnd, "colr", error);
  // The 11 bytes are the four of the type, three 2-byte codes and the byte whose top bit marks
  // full range: 00 01 00 01 00 01 80 after nclx gives 1, 1, 1 and full range.
  if (!colr || colr->second - colr->first < 11 || bytes.compare(colr->first, 4, "nclx") != 0) {
    return colour;
  }
  colour.found = true;
  colour.primaries = static_cast<int>(bigEndianAt(bytes, colr->first + 4, 2));
  colour.transfer = static_cast<int>(bigEndianAt(bytes, colr->first + 6, 2));
  colour.matrix = static_cast<int>(bigEndianAt(bytes, colr->first + 8, 2));
  colour.fullRange = (static_cast<unsigned char>(bytes[colr->first + 10]) & 0x80) != 0;
  return colour;
}

}  // namespace tarvolk::test_support
