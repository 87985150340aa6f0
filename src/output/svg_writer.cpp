/*
 * Turns drawings into SVG text and appends them to one file. A renderer fills a product with its
 * frame's group; commit, called with frames in order from 1, writes the head before the first
 * group, and finish adds the clock that all groups refer to. Coordinates stay in picture units:
 * the viewBox and one transform on the outer group do the scaling and the flip. A file failure
 * discards the output and is returned as the result.
 */
#include "output/svg_writer.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "output/plot_writer.hpp"

namespace tarvolk {

std::size_t formatSvgNumber(double v, char* out) {
  assert(std::isfinite(v) && "only finite numbers have a text in SVG");
  // The untrimmed text goes into out first, so the buffer must hold all six decimals, not just the
  // shortened result.
  static_assert(kMaxSvgNumberLength >= kMaxNumberLength, "a fixed number must fit");
  std::size_t n = formatFixed6(v, out);
  while (out[n - 1] == '0') --n;  // the six decimals always hold the point
  // Trimming stops at the point, so the zeros of a whole number survive: 100.000000 becomes 100.
  // and then 100.
  if (out[n - 1] == '.') --n;
  // A tiny negative value arrives as -0.000000 and is trimmed to -0, which is turned into 0 here.
  if (n == 2 && out[0] == '-' && out[1] == '0') {
    out[0] = '0';
    n = 1;
  }
  return n;
}

namespace {

void appendNumber(std::string& out, double v) {
  char text[kMaxSvgNumberLength];
  out.append(text, formatSvgNumber(v, text));
}

void appendInteger(std::string& out, std::int64_t v) {
  // A 64-bit integer takes at most 20 characters with its sign, so the conversion cannot run out
  // of room.
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  out.append(text, static_cast<std::size_t>(end - text));
}

// Integer arithmetic keeps times exact: 205 gives 2.05s and 7 gives 0.07s. The value must not be
// negative, or the digit characters come out wrong.
void appendSeconds(std::string& out, std::int64_t hundredths) {
  appendInteger(out, hundredths / 100);
  const char fraction[] = {'.', static_cast<char>('0' + hundredths % 100 / 10),
                           static_cast<char>('0' + hundredths % 10), 's'};
  out.append(fraction, sizeof fraction);
}

void appendHead(std::string& out, const ImageSettings& settings, double pictureSize) {
  const PixelMapping mapping = pixelMapping(settings, pictureSize);
  // Half a line width, and the line width, in picture units.
  const double margin = mapping.inset / mapping.scale;
  // The margin on both sides keeps strokes along the edge of the picture square from being cut in
  // half.
  const double side = pictureSize + 2 * margin;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"";
  appendInteger(out, settings.size);
  out += "\" height=\"";
  appendInteger(out, settings.size);
  out += "\" viewBox=\"";
  appendNumber(out, -margin);
  out += " ";
  appendNumber(out, -margin);
  out += " ";
  appendNumber(out, side);
  out += " ";
  appendNumber(out, side);
  out += "\">\n<title>tarvolk</title>\n<rect x=\"";
  appendNumber(out, -margin);
  out += "\" y=\"";
  appendNumber(out, -margin);
  out += "\" width=\"";
  appendNumber(out, side);
  out += "\" height=\"";
  appendNumber(out, side);
  out += "\" fill=\"#ffffff\"/>\n<g fill=\"none\" stroke=\"#000000\" stroke-width=\"";
  appendNumber(out, settings.lineWidth / mapping.scale);
  out +=
      "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" "
      "transform=\"matrix(1 0 0 -1 0 ";
  // With the -1 in the matrix this gives y = pictureSize - z, so z points upward: in a square of
  // side 10, z = 10 lands at y = 0. The group opened here stays open until finish closes it.
  appendNumber(out, pictureSize);
  out += ")\">\n";
}

void appendPolyline(std::string& out, const Drawing& drawing, int first, int end) {
  out += "<polyline points=\"";
  for (int k = first; k < end; ++k) {
    if (k > first) out += " ";
    appendNumber(out, drawing.points[k].x);
    out += ",";
    appendNumber(out, drawing.points[k].z);
  }
  out += "\"/>\n";
}

// The group of frame k, replacing what out held.
void writeFrame(std::string& out, std::int64_t k, const Drawing& drawing, int delay,
                double pictureSize) {
  out.clear();
  out += "<g class=\"frame\" id=\"frame";
  appendInteger(out, k);
  out += "\" visibility=\"hidden\">\n<set attributeName=\"visibility\" to=\"visible\" ";
  out += "begin=\"clock.begin+";
  // Frame k starts k - 1 delays into each round: with a delay of 4, frame 3 begins at
  // clock.begin+0.08s.
  appendSeconds(out, (k - 1) * delay);
  out += "\" dur=\"";
  appendSeconds(out, delay);
  out += "\"/>\n";
  for (int i = 0; i < drawing.polylineCount; ++i) {
    // Each run of drawable points of at least two points is one polyline.
    const int end = drawing.ends[i];
    // An undrawable point splits a polyline rather than being bridged: if only the third of five
    // points is undrawable, points 1-2 and 4-5 become two polylines. A lone point between gaps is
    // dropped.
    int k0 = polylineStart(drawing, i);
    while (k0 < end) {
      while (k0 < end && !isDrawablePoint(drawing.points[k0], pictureSize)) ++k0;
      int k1 = k0;
      while (k1 < end && isDrawablePoint(drawing.points[k1], pictureSize)) ++k1;
      if (k1 - k0 >= 2) appendPolyline(out, drawing, k0, k1);
      k0 = k1;
    }
  }
  out += "</g>\n";
}

// An SVG frame on its way: its group's text, kept with its capacity from frame to frame.
struct SvgProduct final : FrameProduct {
  std::string group;
};

class SvgRenderer final : public FrameRenderer {
 public:
  SvgRenderer(int delay, double pictureSize) : delay_(delay), pictureSize_(pictureSize) {}
  void render(std::int64_t k, const Drawing& drawing, bool, FrameProduct& product) override {
    // The cast is unchecked, so the product must be one that makeProduct made.
    writeFrame(static_cast<SvgProduct&>(product).group, k, drawing, delay_, pictureSize_);
  }

 private:
  int delay_;
  double pictureSize_;
};

}  // namespace

SvgSink::SvgSink(std::string name, const ImageSettings& settings, double pictureSize,
                 FileCalls calls)
    : name_(std::move(name)), settings_(settings), pictureSize_(pictureSize), file_(calls) {
  assert(areImageSettingsValid(settings) && "image settings out of range");
  assert(pictureSize > 0 && "the picture square has no size");
}

SvgSink::~SvgSink() {
  file_.discard();
}

SinkResult SvgSink::failure(const StoreFailure& f) {
  file_.discard();
  return sinkFailure(f, name_);
}

std::unique_ptr<FrameRenderer> SvgSink::makeRenderer() {
  return std::make_unique<SvgRenderer>(settings_.delay, pictureSize_);
}

std::unique_ptr<FrameProduct> SvgSink::makeProduct() {
  return std::make_unique<SvgProduct>();
}

SinkResult SvgSink::commit(std::int64_t k, FrameProduct& product) {
  assert(k == framesCommitted_ + 1 && "frames come in order from 1");
  if (k == 1) {
    if (const auto f = file_.create(name_.c_str())) return failure(*f);
    std::string head;
    appendHead(head, settings_, pictureSize_);
    file_.append(head);
  }
  file_.append(static_cast<SvgProduct&>(product).group);
  // Appends are checked once here, which also catches a failure while writing the head; the frame
  // is counted only after that.
  if (file_.failure()) return failure(*file_.failure());
  ++framesCommitted_;
  return {};
}

SinkResult SvgSink::finish() {
  if (framesCommitted_ == 0) return {};
  std::string tail = "</g>\n<rect width=\"0\" height=\"0\">";
  // The clock animates a rectangle of no size from 0 to 0, so it shows nothing and only keeps
  // time. Beginning again at its own end restarts every frame's offset.
  tail += "<animate id=\"clock\" attributeName=\"width\" values=\"0;0\" begin=\"0s;clock.end\" ";
  tail += "dur=\"";
  // One round lasts all frames: 50 frames with a delay of 4 give 2.00s.
  appendSeconds(tail, framesCommitted_ * settings_.delay);
  tail += "\"/></rect>\n</svg>\n";
  file_.append(tail);
  if (const auto f = file_.commit()) return failure(*f);
  return sinkStored(name_);
}

}  // namespace tarvolk
