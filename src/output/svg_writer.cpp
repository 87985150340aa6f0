#include "output/svg_writer.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <utility>

#include "output/plot_writer.hpp"

namespace tarvolk {

std::size_t formatSvgNumber(double v, char* out) {
  assert(std::isfinite(v) && "only finite numbers have a text in SVG");
  static_assert(kMaxSvgNumberLength >= kMaxNumberLength, "a fixed number must fit");
  std::size_t n = formatFixed6(v, out);
  while (out[n - 1] == '0') --n;  // the six decimals always hold the point
  if (out[n - 1] == '.') --n;
  if (n == 2 && out[0] == '-' && out[1] == '0') {
    out[0] = '0';
    n = 1;
  }
  return n;
}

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
  SinkResult result;
  result.failedAction = f.action;
  result.error = f.error;
  result.failedName = name_;
  return result;
}

void SvgSink::appendNumber(double v) {
  char text[kMaxSvgNumberLength];
  appendText(std::string_view(text, formatSvgNumber(v, text)));
}

void SvgSink::appendInteger(std::int64_t v) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  appendText(std::string_view(text, static_cast<std::size_t>(end - text)));
}

void SvgSink::appendSeconds(std::int64_t hundredths) {
  appendInteger(hundredths / 100);
  const char fraction[] = {'.', static_cast<char>('0' + hundredths % 100 / 10),
                           static_cast<char>('0' + hundredths % 10), 's'};
  appendText(std::string_view(fraction, sizeof fraction));
}

void SvgSink::appendHead() {
  const PixelMapping mapping = pixelMapping(settings_, pictureSize_);
  // Half a line width, and the line width, in picture units.
  const double margin = mapping.inset / mapping.scale;
  const double side = pictureSize_ + 2 * margin;
  appendText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  appendText("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"");
  appendInteger(settings_.size);
  appendText("\" height=\"");
  appendInteger(settings_.size);
  appendText("\" viewBox=\"");
  appendNumber(-margin);
  appendText(" ");
  appendNumber(-margin);
  appendText(" ");
  appendNumber(side);
  appendText(" ");
  appendNumber(side);
  appendText("\">\n<title>tarvolk</title>\n<rect x=\"");
  appendNumber(-margin);
  appendText("\" y=\"");
  appendNumber(-margin);
  appendText("\" width=\"");
  appendNumber(side);
  appendText("\" height=\"");
  appendNumber(side);
  appendText("\" fill=\"#ffffff\"/>\n<g fill=\"none\" stroke=\"#000000\" stroke-width=\"");
  appendNumber(settings_.lineWidth / mapping.scale);
  appendText(
      "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" "
      "transform=\"matrix(1 0 0 -1 0 ");
  appendNumber(pictureSize_);
  appendText(")\">\n");
}

void SvgSink::appendPolyline(const Drawing& drawing, int first, int end) {
  appendText("<polyline points=\"");
  for (int k = first; k < end; ++k) {
    if (k > first) appendText(" ");
    appendNumber(drawing.points[k].x);
    appendText(",");
    appendNumber(drawing.points[k].z);
  }
  appendText("\"/>\n");
}

void SvgSink::appendFrame(std::int64_t k, const Drawing& drawing) {
  appendText("<g class=\"frame\" id=\"frame");
  appendInteger(k);
  appendText("\" visibility=\"hidden\">\n<set attributeName=\"visibility\" to=\"visible\" ");
  appendText("begin=\"clock.begin+");
  appendSeconds((k - 1) * settings_.delay);
  appendText("\" dur=\"");
  appendSeconds(settings_.delay);
  appendText("\"/>\n");
  for (int i = 0; i < drawing.polylineCount; ++i) {
    // Each run of drawable points of at least two points is one polyline.
    const int end = drawing.ends[i];
    int k0 = polylineStart(drawing, i);
    while (k0 < end) {
      while (k0 < end && !isDrawablePoint(drawing.points[k0], pictureSize_)) ++k0;
      int k1 = k0;
      while (k1 < end && isDrawablePoint(drawing.points[k1], pictureSize_)) ++k1;
      if (k1 - k0 >= 2) appendPolyline(drawing, k0, k1);
      k0 = k1;
    }
  }
  appendText("</g>\n");
}

SinkResult SvgSink::put(std::int64_t k, const Drawing& drawing, std::string_view) {
  assert(k == framesPut_ + 1 && "frames come in order from 1");
  if (k == 1) {
    if (const auto f = file_.create(name_.c_str())) return failure(*f);
    appendHead();
  }
  appendFrame(k, drawing);
  if (file_.failure()) return failure(*file_.failure());
  ++framesPut_;
  return {};
}

SinkResult SvgSink::finish() {
  if (framesPut_ == 0) return {};
  appendText("</g>\n<rect width=\"0\" height=\"0\">");
  appendText(
      "<animate id=\"clock\" attributeName=\"width\" values=\"0;0\" begin=\"0s;clock.end\" ");
  appendText("dur=\"");
  appendSeconds(framesPut_ * settings_.delay);
  appendText("\"/></rect>\n</svg>\n");
  if (const auto f = file_.commit()) return failure(*f);
  SinkResult result;
  result.stored = name_;
  return result;
}

}  // namespace tarvolk
