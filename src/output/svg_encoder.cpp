#include "output/svg_encoder.hpp"
#include "core/value_text.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "output/plot_writer.hpp"
#include "output/single_strokes.hpp"
#include "picture/shading.hpp"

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

std::size_t formatPixelNumber(double v, char* out) {
  assert(std::fabs(v) < 1e15 && "a pixel coordinate out of the image's reach");
  const long long hundredths = std::llround(v * 100);
  const unsigned long long magnitude = hundredths < 0
                                           ? 0ULL - static_cast<unsigned long long>(hundredths)
                                           : static_cast<unsigned long long>(hundredths);
  char* end = out;
  if (hundredths < 0) *end++ = '-';
  end = std::to_chars(end, out + kMaxSvgNumberLength, magnitude / 100).ptr;
  const auto fraction = static_cast<int>(magnitude % 100);
  if (fraction != 0) {
    *end++ = '.';
    *end++ = static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) *end++ = static_cast<char>('0' + fraction % 10);
  }
  return static_cast<std::size_t>(end - out);
}

namespace {

void appendNumber(std::string& out, double v) {
  char text[kMaxSvgNumberLength];
  out.append(text, formatPixelNumber(v, text));
}

void appendSeconds(std::string& out, std::int64_t hundredths) {
  appendInteger(out, hundredths / 100);
  const char fraction[] = {'.', static_cast<char>('0' + hundredths % 100 / 10),
                           static_cast<char>('0' + hundredths % 10), 's'};
  out.append(fraction, sizeof fraction);
}

void appendColour(std::string& out, Colour c) {
  char text[kColourTextLength];
  hexText(c, text);
  out += text;
}

// The rectangle of the background beneath everything.
void appendBackground(std::string& out, int width, int height, Colour background) {
  out += "<rect x=\"0\" y=\"0\" width=\"";
  appendInteger(out, width);
  out += "\" height=\"";
  appendInteger(out, height);
  out += "\" fill=\"";
  appendColour(out, background);
  out += "\"/>\n";
}

void appendHead(std::string& out, const ImageSettings& settings, double pictureSize) {
  const PixelMapping mapping = pixelMapping(settings, pictureSize);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" ";
  out += "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" width=\"";
  appendInteger(out, imageWidth(settings));
  out += "\" height=\"";
  appendInteger(out, imageHeight(settings));
  out += "\" viewBox=\"0 0 ";
  appendInteger(out, imageWidth(settings));
  out += " ";
  appendInteger(out, imageHeight(settings));
  out += "\">\n<title>tarvolk</title>\n";
  if (settings.colours.background) {
    appendBackground(out, imageWidth(settings), imageHeight(settings),
                     *settings.colours.background);
  }
  out += "<g fill=\"none\" stroke=\"";
  appendColour(out, settings.colours.line);
  out += "\" stroke-width=\"";
  appendNumber(out, 2 * mapping.inset);
  out += "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
}

void appendPolyline(std::string& out, const SingleStrokes& strokes, int i) {
  out += "<polyline points=\"";
  for (int k = strokes.start(i); k < strokes.end(i); ++k) {
    if (k > strokes.start(i)) out += " ";
    const PixelPoint p = strokes.point(k);
    appendNumber(out, p.column);
    out += ",";
    appendNumber(out, p.row);
  }
  out += "\"/>\n";
}

// The border around a cropped image (windowBorder), drawn as the border square is: a
// polyline from its first corner clockwise back to it.
void appendWindowBorder(std::string& out, const PixelBox& b) {
  const double corners[][2] = {
      {b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}, {b.left, b.top}};
  out += "<polyline points=\"";
  for (const auto& corner : corners) {
    if (&corner != &corners[0]) out += " ";
    appendNumber(out, corner[0]);
    out += ",";
    appendNumber(out, corner[1]);
  }
  out += "\"/>\n";
}

// A corner of a face in pixel coordinates after the path command.
void appendPoint(std::string& out, const char* command, double column, double row) {
  out += command;
  appendNumber(out, column);
  out += ",";
  appendNumber(out, row);
}

bool isDrawableTriangle(const FaceTriangle& t, double pictureSize) {
  return isDrawablePoint(t.a, pictureSize) && isDrawablePoint(t.b, pictureSize) &&
         isDrawablePoint(t.c, pictureSize);
}

// One triangle as a closed sub-path running clockwise on the screen (rows downward), so
// that all of them wind the same way; a triangle of no area adds nothing.
void appendTriangle(std::string& out, const FaceTriangle& t, const PixelMapping& mapping) {
  const double ac = mapping.column(t.a.x), ar = mapping.row(t.a.z);
  const double bc = mapping.column(t.b.x), br = mapping.row(t.b.z);
  const double cc = mapping.column(t.c.x), cr = mapping.row(t.c.z);
  const double turn = (bc - ac) * (cr - ar) - (br - ar) * (cc - ac);
  if (!(turn != 0)) return;
  appendPoint(out, out.back() == '"' ? "M" : " M", ac, ar);  // the first follows d="
  appendPoint(out, " L", turn > 0 ? bc : cc, turn > 0 ? br : cr);
  appendPoint(out, " L", turn > 0 ? cc : bc, turn > 0 ? cr : br);
  out += " Z";
}

// The union of the faces' triangles as one path filled with the nonzero rule, so shared
// edges leave no seam. Those the raster leaves out (see Raster::draw) are left out here too.
void appendFaces(std::string& out, const FaceTriangles& faces, Colour fill,
                 const PixelMapping& mapping, double pictureSize) {
  out += "<path fill=\"";
  appendColour(out, fill);
  out += "\" fill-rule=\"nonzero\" stroke=\"none\" d=\"";
  const int count = std::min(faces.count, kMaxFaceTriangles);
  for (int i = 0; i < count; ++i) {
    const FaceTriangle& t = faces.triangles[i];
    if (facesAwayFromViewer(t) || !isDrawableTriangle(t, pictureSize)) continue;
    appendTriangle(out, t, mapping);
  }
  out += "\"/>\n";
}

// A piece of a shaded face as a closed sub-path, as appendTriangle writes a triangle.
void appendPiece(std::string& out, const ShadedPiece& piece, const PixelMapping& mapping) {
  FaceTriangle t;
  t.a = piece.corners[0];
  t.b = piece.corners[1];
  t.c = piece.corners[2];
  appendTriangle(out, t, mapping);
}

// The width, in pixels, of the outline each run of shaded pieces is stroked with in its own
// tone: it covers the seams a viewer's anti-aliasing leaves between two pieces, and reaches
// a quarter pixel over the pieces behind it.
constexpr double kSeamStrokeWidth = 0.5;

// The shaded faces over their union: the union in the middle tone (beneath what seams are
// left), then the pieces in their order, each run of one tone as one path, stroked in its
// tone (kSeamStrokeWidth).
void appendShadedFaces(std::string& out, const FaceTriangles& faces, const ShadedFaces& shaded,
                       Colour fill, const PixelMapping& mapping, double pictureSize) {
  appendFaces(out, faces, shadedColour(fill, kShadeSteps / 2), mapping, pictureSize);
  for (int i = 0; i < shaded.orderCount;) {
    const int step =
        shaded.pieces[static_cast<std::size_t>(shaded.order[static_cast<std::size_t>(i)])].step;
    out += "<path fill=\"";
    appendColour(out, shadedColour(fill, step));
    out += "\" stroke=\"";
    appendColour(out, shadedColour(fill, step));
    out += "\" stroke-width=\"";
    appendNumber(out, kSeamStrokeWidth);
    out += "\" d=\"";
    for (; i < shaded.orderCount; ++i) {
      const ShadedPiece& piece =
          shaded.pieces[static_cast<std::size_t>(shaded.order[static_cast<std::size_t>(i)])];
      if (piece.step != step) break;
      appendPiece(out, piece, mapping);
    }
    out += "\"/>\n";
  }
}

// The group of frame k, replacing what out held: the faces filled (with a fill colour and
// faces; shaded, each piece of them in its tone, when shaded is given), then each stroke
// (SingleStrokes, planned here) as a polyline, and the window's border when there is one in
// place of the border square. Frame 1 is visible by default.
void writeFrame(std::string& out, std::int64_t k, const Drawing& drawing, int delay,
                const PixelMapping& mapping, double pictureSize, const FaceTriangles* faces,
                std::optional<Colour> fill, BorderSquare border,
                const std::optional<PixelBox>& windowBorder, SingleStrokes& strokes,
                const ShadedFaces* shaded) {
  out.clear();
  out += "<g class=\"frame\" id=\"frame";
  appendInteger(out, k);
  out += k == 1 ? "\">" : "\" visibility=\"hidden\">";
  out += "\n<set attributeName=\"visibility\" to=\"visible\" begin=\"clock.begin+";
  appendSeconds(out, (k - 1) * delay);
  out += "\" dur=\"";
  appendSeconds(out, delay);
  out += "\"/>\n";
  if (faces != nullptr && fill && shaded != nullptr) {
    appendShadedFaces(out, *faces, *shaded, *fill, mapping, pictureSize);
  } else if (faces != nullptr && fill) {
    appendFaces(out, *faces, *fill, mapping, pictureSize);
  }
  strokes.plan(drawing, mapping, pictureSize, border);
  for (int i = 0; i < strokes.count(); ++i) appendPolyline(out, strokes, i);
  if (windowBorder) appendWindowBorder(out, *windowBorder);
  out += "</g>\n";
}

class SvgRenderer final : public ProductRenderer<SvgProduct> {
 public:
  SvgRenderer(const ImageSettings& settings, double pictureSize)
      : settings_(settings),
        border_(bordersTheWindow(settings) ? BorderSquare::none : settings.border),
        windowBorder_(bordersTheWindow(settings) ? std::optional(windowBorder(settings))
                                                 : std::nullopt),
        pictureSize_(pictureSize) {
    if (settings.shading.mode == ShadingMode::flat && settings.colours.fill) {
      shaded_.reset(new ShadedFaces);  // its tables are written frame by frame
    }
  }
  void render(std::int64_t k, const Drawing& drawing, bool, const FaceTriangles* faces,
              SvgProduct& product) override {
    const double side = framePictureSize(drawing, pictureSize_);
    const ShadedFaces* shaded = nullptr;
    if (shaded_ != nullptr && faces != nullptr) {
      shadeFaces(*faces, settings_.shading.light, isDrawablePoint, side, *shaded_);
      shaded = shaded_.get();
    }
    writeFrame(product.group, k, drawing, settings_.delay, pixelMapping(settings_, side), side,
               faces, settings_.colours.fill, border_, windowBorder_, strokes_, shaded);
  }

 private:
  ImageSettings settings_;
  BorderSquare border_;
  std::optional<PixelBox> windowBorder_;  // with bordersTheWindow
  double pictureSize_;                    // the run's, for a drawing without its own
  SingleStrokes strokes_;
  std::unique_ptr<ShadedFaces> shaded_;  // with flat shading: the faces' pieces in order
};

}  // namespace

std::unique_ptr<ProductRenderer<SvgProduct>> makeSvgRenderer(const ImageSettings& settings,
                                                             double pictureSize) {
  return std::make_unique<SvgRenderer>(settings, pictureSize);
}

std::optional<EncodeFailure> SvgEncoder::start(ByteOutput& out) {
  output_ = &out;
  out_.emplace(out);
  std::string head;
  appendHead(head, settings_, pictureSize_);
  if (!out_->append(head)) return writeFailureOf(out);
  return std::nullopt;
}

std::optional<EncodeFailure> SvgEncoder::add(SvgProduct& frame) {
  if (!out_->append(frame.group)) return writeFailureOf(*output_);
  ++framesAdded_;
  return std::nullopt;
}

std::optional<EncodeFailure> SvgEncoder::finish() {
  std::string tail = "</g>\n";
  if (framesAdded_ > 1) {
    // Frame 1, visible without the animation, is hidden while the others are shown.
    tail += "<set xlink:href=\"#frame1\" attributeName=\"visibility\" to=\"hidden\" ";
    tail += "begin=\"clock.begin+";
    appendSeconds(tail, settings_.delay);
    tail += "\" dur=\"";
    appendSeconds(tail, (framesAdded_ - 1) * settings_.delay);
    tail += "\"/>\n";
  }
  tail += "<rect width=\"0\" height=\"0\">";
  tail += "<animate id=\"clock\" attributeName=\"width\" values=\"0;0\" begin=\"0s;clock.end\" ";
  tail += "dur=\"";
  appendSeconds(tail, framesAdded_ * settings_.delay);
  tail += "\"/></rect>\n</svg>\n";
  if (!out_->append(tail) || !out_->flush()) return writeFailureOf(*output_);
  return std::nullopt;
}

}  // namespace tarvolk
