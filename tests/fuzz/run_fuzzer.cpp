// Fuzzes a whole run held in memory over a model that the input chooses. The input's first
// kHeaderSize bytes choose the model (wave amplitude, wave length, phase offset, view yaw
// and pitch, spine density, pin width: see decodeModel); the bytes after them are the
// console input. Standard output and standard error are memory streams, and the frames go to
// a sink that checks each frame's Drawing and the model's tables before the plot-data file
// is stored by name in memory.
//
// The model goes through the model checks the program uses (findBodyProblem,
// findPinCountProblem). Every run is checked against an outcome predicted here,
// independently of the driver, from the input bytes read the way "%d" reads them; every
// model the checks accept must give finite, in-table results: every Drawing point finite,
// the outline within its table, the polylines and their points as the drawing's layout has
// them; and each frame's hidden-line removal (on a copy of its Drawing) must fit its tables
// and give finite pieces with the square last. A violated expectation prints what was expected and
// what the run did, then aborts, which libFuzzer reports as a crash.
//
// The store keeps kFlatStoredFrames frames of a flat wave (the run draws the first frame
// only and hands it over again, so the frame names reach three digits cheaply) and
// kBentStoredFrames of a bent one (every frame is computed afresh); it fails the next one
// with "no space left on device", which also exercises the driver's report of a frame that
// cannot be stored.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.hpp"
#include "frame/frame.hpp"
#include "frame/hidden_frame.hpp"
#include "frame/model_check.hpp"
#include "output/frame_store.hpp"
#include "output/plot_file_sink.hpp"
#include "run/driver.hpp"
#include "support/plot_lines.hpp"

namespace {

using tarvolk::Drawing;
using tarvolk::FrameScratch;
using tarvolk::ModelParameters;
using tarvolk::StoreFailure;

constexpr std::string_view kBanner = "  This is TARVOLK Version 1.0 by Emblor \n\n";
constexpr std::string_view kPicturesPrompt = "  number of pictures (for animated gifs)>";
constexpr std::string_view kPinsPrompt = "  pinnumber    (must be a multiple of 4)>";

constexpr int kDefaultFrames = 10;
constexpr int kDefaultPins = 16;
// The pin table holds 40 pin positions, one pin of each row at each.
constexpr int kPinPositionCapacity = 40;

// A flat wave's run reaches TEST100.DAT and TEST101.DAT and fails TEST102.DAT; a bent run,
// whose frames each cost a chord solver run per spine point, stores three.
constexpr int kFlatStoredFrames = 101;
constexpr int kBentStoredFrames = 3;

// The border square of the 12.5 picture, the last polyline of every frame.
constexpr double kPictureSize = 12.5;
constexpr std::string_view kSquare =
    "0.000000  0.000000\n"
    "0.000000  12.500000\n"
    "12.500000  12.500000\n"
    "12.500000  0.000000\n"
    "0.000000  0.000000\n";

// The end face of the body as the built-in view (yaw 90, pitch 0) shows a flat body: every
// curve has one height (top 0.5, outline 0, bottom -0.5), and the view looks along the body,
// so the picture's x is the depth only and both end faces come out as these seven points
// whatever the pin count, pin width and spine density.
constexpr std::size_t kEndFacePoints = 7;
constexpr const auto& kEndFace = tarvolk::test_support::kDefaultFrameOpening;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "run_fuzzer: invariant violated: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// The message is built only when the check fails: the checks run on every input.
#define CHECK(condition, message)    \
  do {                               \
    if (!(condition)) fail(message); \
  } while (false)

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// ---------------------------------------------------------------------------------------
// The model, from the input's header.

// The header: one byte whose bits 0..6 say which of the seven parameters below the input
// sets (a clear bit keeps the built-in value), then one 16-bit little-endian signed code
// per parameter, in this order. A missing byte counts as 0, so a header of zeros, or an
// empty input, is the built-in model.
constexpr std::size_t kParameterCount = 7;
constexpr std::size_t kHeaderSize = 1 + 2 * kParameterCount;

// A code turns into code / divisor, except the three largest and two smallest codes, which
// stand for values no divisor reaches: +inf, 1e300 and the smallest denormal, NaN and -inf.
// The spine density (divisor 0) takes its code as it is.
constexpr double kDivisors[kParameterCount] = {
    1000.0,  // waveAmplitude: -32.766 .. 32.764 in steps of 0.001
    1000.0,  // waveLength
    10.0,    // phaseOffsetDeg: -3276.6 .. 3276.4 in steps of 0.1
    10.0,    // viewYawDeg
    10.0,    // viewPitchDeg
    0.0,     // spineDensity: -32768 .. 32767
    1000.0,  // pinWidth
};

double decodeReal(int code, double divisor) {
  switch (code) {
    case INT16_MAX:
      return std::numeric_limits<double>::infinity();
    case INT16_MAX - 1:
      return 1e300;
    case INT16_MAX - 2:
      return std::numeric_limits<double>::denorm_min();
    case INT16_MIN:
      return std::numeric_limits<double>::quiet_NaN();
    case INT16_MIN + 1:
      return -std::numeric_limits<double>::infinity();
    default:
      return code / divisor;
  }
}

struct ModelChoice {
  bool set[kParameterCount] = {};
  int code[kParameterCount] = {};
};

ModelChoice decodeModel(const std::uint8_t* data, std::size_t size) {
  const auto byte = [&](std::size_t i) -> unsigned { return i < size ? data[i] : 0u; };
  ModelChoice choice;
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    choice.set[i] = ((byte(0) >> i) & 1u) != 0;
    const unsigned raw = byte(1 + 2 * i) | (byte(2 + 2 * i) << 8);
    choice.code[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
  }
  return choice;
}

// The built-in parameters with the chosen ones replaced. A spine density derives the
// number of spine points as the command line derives it (0 when the count is no int).
void applyModel(const ModelChoice& choice, ModelParameters& m) {
  double* const reals[kParameterCount] = {
      &m.waveAmplitude, &m.waveLength, &m.phaseOffsetDeg, &m.viewYawDeg,
      &m.viewPitchDeg,  nullptr,       &m.pinWidth,
  };
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    if (!choice.set[i]) continue;
    if (reals[i] != nullptr) {
      *reals[i] = decodeReal(choice.code[i], kDivisors[i]);
      continue;
    }
    m.spineDensity = choice.code[i];
    m.spinePointCount = tarvolk::spinePointCountFrom(m.spineDensity).value_or(0);
  }
}

std::string describeModel(const ModelParameters& p) {
  return "waveAmplitude " + number(p.waveAmplitude) + ", waveLength " + number(p.waveLength) +
         ", phaseOffsetDeg " + number(p.phaseOffsetDeg) + ", viewYawDeg " + number(p.viewYawDeg) +
         ", viewPitchDeg " + number(p.viewPitchDeg) + ", spineDensity " +
         std::to_string(p.spineDensity) + " (" + std::to_string(p.spinePointCount) +
         " spine points), pinWidth " + number(p.pinWidth);
}

// Why a model must not be drawn whatever else the model checks refuse, or nullptr: a
// parameter that is not finite, a wave length or pin width not above 0, a wave steeper
// than the chord solver's bracket allows (the slope waveAmplitude x pi / waveLength above
// sqrt(8), with a margin for the rounding of the bound), a spine the tables cannot hold or
// without a middle pair.
const char* mustBeRefused(const ModelParameters& p) {
  const double reals[] = {p.waveAmplitude, p.waveLength,   p.phaseOffsetDeg,
                          p.viewYawDeg,    p.viewPitchDeg, p.pinWidth};
  for (const double v : reals) {
    if (!std::isfinite(v)) return "a parameter is not finite";
  }
  if (!(p.waveLength > 0)) return "the wave length is not above 0";
  if (!(p.pinWidth > 0)) return "the pin width is not above 0";
  const double steepest = std::fabs(p.waveAmplitude) * tarvolk::PI_VALUE / p.waveLength;
  if (steepest > std::sqrt(8.0) * (1 + 1e-9)) return "the wave is steeper than sqrt(8)";
  if (p.spinePointCount < 2 || p.spinePointCount > tarvolk::kMaxCurvePoints ||
      p.spinePointCount % 2 != 0) {
    return "the spine cannot be built";
  }
  return nullptr;
}

bool isFlat(const ModelParameters& p) {
  return p.waveAmplitude == 0.0;
}

bool hasBuiltInView(const ModelParameters& p) {
  return p.viewYawDeg == 90.0 && p.viewPitchDeg == 0.0;
}

// The built-in body: a frame then depends on nothing but the pin count, the wave being flat.
bool hasBuiltInShape(const ModelParameters& p) {
  return isFlat(p) && hasBuiltInView(p) && p.pinWidth == 0.6 && p.spinePointCount == 36;
}

// ---------------------------------------------------------------------------------------
// The expected outcome, from the input alone.

// One answer read with "%d" rules over the input bytes: white space (as the C locale's
// isspace has it) skipped, then an optional sign, then decimal digits. A sign without a
// digit after it is consumed; the first byte that is not part of the number is not.
enum class Read { number, unreadable, outOfRange };

struct Cursor {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  bool atEnd() const { return pos >= size; }
  int peek() const { return atEnd() ? -1 : data[pos]; }
};

bool isCSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

Read readAnswer(Cursor& in, long long& value) {
  while (isCSpace(in.peek())) ++in.pos;
  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') {
    negative = in.peek() == '-';
    ++in.pos;
  }
  if (!(in.peek() >= '0' && in.peek() <= '9')) return Read::unreadable;
  // The magnitude saturates just past the int range; every digit is consumed either way.
  constexpr long long kCap = static_cast<long long>(INT_MAX) + 2;
  long long magnitude = 0;
  while (in.peek() >= '0' && in.peek() <= '9') {
    magnitude = std::min(kCap, magnitude * 10 + (in.peek() - '0'));
    ++in.pos;
  }
  const long long number = negative ? -magnitude : magnitude;
  if (number < INT_MIN || number > INT_MAX) return Read::outOfRange;
  value = number;
  return Read::number;
}

// The largest pin count whose pins fit along the body with a positive gap between them,
// (bodyLength - (n x 0.5) x pinWidth) / (n x 0.5 + 1) > 0, that both rows can share (even)
// and that the pin table holds. The outline takes no part: a placed pin adds two points
// but moves the walk along the spine on by at least two, so the outline is at most one
// point longer than an even spine, and an even spine within the tables leaves it that
// point (checkModelTables checks that it stays in its table).
int largestFittingPinCount(const ModelParameters& p) {
  int largest = -1;
  for (int n = 0; n <= 2 * kPinPositionCapacity; n += 2) {
    if ((p.bodyLength - (n * 0.5) * p.pinWidth) / (n * 0.5 + 1) > 0) largest = n;
  }
  return largest;
}

std::string fileName(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "TEST%02d.DAT", k);
  return name;
}

struct Expected {
  std::string out;          // the whole of standard output
  std::string error;        // empty: success; else the one error line (or its start)
  bool errorExact = false;  // the error line is error and its line end, nothing more
  bool storeFails = false;  // one store call past the stored frames fails
  int storedFrames = 0;     // the frames that reach the store and are kept
  int pinCount = 0;         // valid when storedFrames > 0
};

std::string cannotDrawPins(long long pins, const std::string& why) {
  return "tarvolk: cannot draw " + std::to_string(pins) + " pins: " + why;
}

Expected predict(const ModelParameters& p, const std::uint8_t* data, std::size_t size) {
  Expected e;
  if (const auto problem = tarvolk::findBodyProblem(p)) {
    e.error = "tarvolk: " + problem->message;
    e.errorExact = true;
    return e;
  }
  if (const char* why = mustBeRefused(p)) {
    fail("the model checks accept " + describeModel(p) + ", but " + why);
  }
  Cursor in{data, size};
  e.out = kBanner;
  e.out += kPicturesPrompt;

  long long frames = kDefaultFrames;
  if (readAnswer(in, frames) == Read::outOfRange) {
    e.error = "tarvolk: number of pictures out of range";
    return e;
  }
  e.out += kPinsPrompt;
  long long pins = kDefaultPins;
  if (readAnswer(in, pins) == Read::outOfRange) {
    e.error = "tarvolk: pin number out of range";
    return e;
  }
  // 0 pins always fit: their gap is the body length.
  const int largest = largestFittingPinCount(p);
  if (pins < 0) {
    e.error = cannotDrawPins(pins, "the pin number must not be negative");
  } else if (pins % 2 != 0) {
    e.error = cannotDrawPins(
        pins, "the pin number must be even, as both rows hold the same number of pins");
  } else if (pins > largest) {
    e.error = cannotDrawPins(pins, "at most " + std::to_string(largest) + " fit on the body");
  }
  if (!e.error.empty()) {
    e.errorExact = true;
    return e;
  }
  e.pinCount = static_cast<int>(pins);
  const int limit = isFlat(p) ? kFlatStoredFrames : kBentStoredFrames;
  e.storedFrames = static_cast<int>(std::clamp<long long>(frames, 0, limit));
  for (int k = 1; k <= e.storedFrames; ++k) e.out += "  file:  " + fileName(k) + "\n";
  if (frames > limit) {
    e.error = "tarvolk: cannot write " + fileName(limit + 1) + ": No space left on device";
    e.errorExact = true;
    e.storeFails = true;
  }
  return e;
}

// ---------------------------------------------------------------------------------------
// The run.

// Keeps the frames in memory, in the order they were stored, and fails the store call
// after the first `limit` with ENOSPC, as a full disk would. The strings keep their
// capacity from one input to the next.
class MemoryStore final : public tarvolk::FrameStore {
 public:
  struct File {
    std::string name;
    std::string bytes;
  };

  void reset(int limit) {
    limit_ = limit;
    count_ = 0;
    calls_ = 0;
  }
  int count() const { return count_; }
  int calls() const { return calls_; }
  const File& file(int i) const { return files_[static_cast<std::size_t>(i)]; }

  // The frame's name and text, kept until commit.
  struct PendingFile final : Pending {
    File file;
  };

  std::unique_ptr<Pending> makePending() override { return std::make_unique<PendingFile>(); }

  std::optional<StoreFailure> begin(Pending& pending, const char* name,
                                    std::string_view text) override {
    File& f = static_cast<PendingFile&>(pending).file;
    f.name.assign(name);
    f.bytes.assign(text);
    return std::nullopt;
  }

  std::optional<StoreFailure> commit(Pending& pending) override {
    ++calls_;
    if (count_ >= limit_) return StoreFailure{"write", ENOSPC};
    std::swap(files_[static_cast<std::size_t>(count_++)], static_cast<PendingFile&>(pending).file);
    return std::nullopt;
  }

 private:
  File files_[kFlatStoredFrames];
  int limit_ = 0;
  int count_ = 0;
  int calls_ = 0;
};

// A stream whose bytes end up in a growing buffer.
struct MemoryOutput {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = nullptr;

  MemoryOutput() {
    stream = open_memstream(&buffer, &size);
    if (stream == nullptr) fail("open_memstream failed");
  }
  MemoryOutput(const MemoryOutput&) = delete;
  MemoryOutput& operator=(const MemoryOutput&) = delete;
  // Closes the stream and returns everything written to it.
  std::string_view close() {
    std::fclose(stream);
    stream = nullptr;
    return {buffer, size};
  }
  ~MemoryOutput() {
    if (stream != nullptr) std::fclose(stream);
    std::free(buffer);
  }
};

// Where a check looks: the input, the model and the frame.
struct Where {
  std::string_view input;
  const ModelParameters* model;
  std::string frame;  // "TEST01.DAT", or "frame 3"
  std::string str() const {
    return "input " + quoted(input) + " (" + describeModel(*model) + ", " +
           std::to_string(model->pinCount) + " pins), " + frame;
  }
};

// ---------------------------------------------------------------------------------------
// A frame as the library hands it over: its Drawing and the model's tables.

bool isFinite(tarvolk::Point2 p) {
  return std::isfinite(p.x) && std::isfinite(p.h);
}
bool isFinite(tarvolk::Point3 p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

int pinPositions(const ModelParameters& p) {
  return p.pinCount / 2;
}

// The point counts of a frame's polylines as the drawing's layout has them: the body's two
// end faces of 7 points, its bottom and top faces over both edge curves (2N + 1 points), five
// slopes that each run along one edge curve and the outline (N + L + 1), then per pin
// position the near root strip (5), near leg (10), far root strip and far leg, and the
// square (5).
std::vector<int> layoutSizes(int spinePoints, int outlinePoints, int positions) {
  const int n = spinePoints;
  const int slope = n + outlinePoints + 1;
  std::vector<int> sizes = {7, 2 * n + 1, slope, slope, slope, slope, slope, 7, 2 * n + 1};
  for (int i = 0; i < positions; ++i) sizes.insert(sizes.end(), {5, 10, 5, 10});
  sizes.push_back(5);
  return sizes;
}

// The model's tables after the frame's geometry: every curve point, root and tilt finite,
// the outline within its table and no longer than the spine with every root merged in.
void checkModelTables(const ModelParameters& p, const FrameScratch& frame, const Where& where) {
  const int n = p.spinePointCount;
  for (int j = 1; j <= n; ++j) {
    CHECK(isFinite(tarvolk::Point2{frame.spineX[j], frame.spineH[j]}) &&
              isFinite(tarvolk::Point2{frame.topEdgeX[j], frame.topEdgeH[j]}) &&
              isFinite(tarvolk::Point2{frame.bottomEdgeX[j], frame.bottomEdgeH[j]}),
          where.str() + ": spine or edge point " + std::to_string(j) + " is not finite");
  }
  const int positions = pinPositions(p);
  for (int i = 0; i < positions; ++i) {
    const tarvolk::PinRecord& pin = frame.pins[static_cast<std::size_t>(i)];
    CHECK(isFinite(pin.rootA) && isFinite(pin.rootB) && std::isfinite(pin.tiltDeg),
          where.str() + ": pin position " + std::to_string(i) + " has roots (" +
              number(pin.rootA.x) + ", " + number(pin.rootA.h) + ") and (" + number(pin.rootB.x) +
              ", " + number(pin.rootB.h) + "), tilt " + number(pin.tiltDeg));
    CHECK(pin.tiltDeg >= -90.0 && pin.tiltDeg <= 90.0, where.str() + ": pin position " +
                                                           std::to_string(i) + " tilts by " +
                                                           number(pin.tiltDeg) + " degrees");
  }
  const int longest = std::min(tarvolk::kMaxCurvePoints, n + 2 * positions);
  CHECK(frame.outlineLast >= 1 && frame.outlineLast <= longest,
        where.str() + ": outlineLast " + std::to_string(frame.outlineLast) + ", expected 1.." +
            std::to_string(longest));
  if (positions == 0) {
    CHECK(frame.outlineLast == n, where.str() + ": without pins the outline is not the spine");
  }
  for (int k = 1; k <= frame.outlineLast; ++k) {
    CHECK(isFinite(tarvolk::Point2{frame.outlineX[k], frame.outlineH[k]}),
          where.str() + ": outline point " + std::to_string(k) + " is not finite");
  }
}

void checkDrawing(const ModelParameters& p, const FrameScratch& frame, const Drawing& d,
                  const Where& where) {
  CHECK(!d.overflowed, where.str() + ": the drawing overflowed");
  const std::vector<int> sizes = layoutSizes(p.spinePointCount, frame.outlineLast, pinPositions(p));
  CHECK(d.polylineCount == static_cast<int>(sizes.size()),
        where.str() + ": " + std::to_string(d.polylineCount) + " polylines, expected " +
            std::to_string(sizes.size()));
  int start = 0;
  for (int i = 0; i < d.polylineCount; ++i) {
    const int end = d.ends[static_cast<std::size_t>(i)];
    CHECK(end - start == sizes[static_cast<std::size_t>(i)],
          where.str() + ": polyline " + std::to_string(i + 1) + " has " +
              std::to_string(end - start) + " points, expected " +
              std::to_string(sizes[static_cast<std::size_t>(i)]));
    const tarvolk::Point3 first = d.points[static_cast<std::size_t>(start)];
    const tarvolk::Point3 last = d.points[static_cast<std::size_t>(end - 1)];
    CHECK(first.x == last.x && first.y == last.y && first.z == last.z,
          where.str() + ": polyline " + std::to_string(i + 1) + " is not closed");
    start = end;
  }
  CHECK(d.pointCount == start, where.str() + ": " + std::to_string(d.pointCount) +
                                   " points, the polylines end at " + std::to_string(start));
  for (int i = 0; i < d.pointCount; ++i) {
    const tarvolk::Point3 p = d.points[static_cast<std::size_t>(i)];
    CHECK(isFinite(p), where.str() + ": drawing point " + std::to_string(i) + " is (" +
                           number(p.x) + ", " + number(p.y) + ", " + number(p.z) + ")");
  }
  // The square, corner by corner, at depth 0.
  const double s = kPictureSize;
  const tarvolk::Point3 square[] = {{0, 0, 0}, {0, 0, s}, {s, 0, s}, {s, 0, 0}, {0, 0, 0}};
  for (int i = 0; i < 5; ++i) {
    const tarvolk::Point3 p = d.points[static_cast<std::size_t>(d.pointCount - 5 + i)];
    CHECK(p.x == square[i].x && p.y == square[i].y && p.z == square[i].z,
          where.str() + ": square corner " + std::to_string(i + 1) + " is (" + number(p.x) + ", " +
              number(p.y) + ", " + number(p.z) + ")");
  }
}

// The same polylines of the same points, bit for bit.
bool isSameDrawing(const Drawing& a, const Drawing& b) {
  if (a.overflowed != b.overflowed || a.pointCount != b.pointCount ||
      a.polylineCount != b.polylineCount) {
    return false;
  }
  const auto n = static_cast<std::size_t>(a.pointCount);
  const auto lines = static_cast<std::size_t>(a.polylineCount);
  return std::equal(a.ends.begin(), a.ends.begin() + lines, b.ends.begin()) &&
         std::memcmp(a.points.data(), b.points.data(), n * sizeof(tarvolk::Point3)) == 0;
}

// The frame's visible pieces in place of its drawing: they fit, every point is finite, every
// piece has two points or more, and the square closes them as it closes the frame.
void checkVisiblePieces(const ModelParameters& p, const FrameScratch& frame, const Drawing& wire,
                        Drawing& solid, tarvolk::HiddenLineTables& tables, const Where& where) {
  solid = wire;
  CHECK(tarvolk::removeHiddenLinesOfFrame(p, frame, solid, tables),
        where.str() + ": the visible pieces did not fit (" +
            std::to_string(tables.visible.pointCount) + " points, " +
            std::to_string(tables.faces.count) + " face triangles)");
  CHECK(!tables.faces.overflowed, where.str() + ": the faces did not fit");
  for (int i = 0; i < solid.pointCount; ++i) {
    CHECK(isFinite(solid.points[static_cast<std::size_t>(i)]),
          where.str() + ": visible point " + std::to_string(i) + " is not finite");
  }
  int start = 0;
  for (int i = 0; i < solid.polylineCount; ++i) {
    const int end = solid.ends[static_cast<std::size_t>(i)];
    CHECK(end - start >= 2, where.str() + ": visible piece " + std::to_string(i + 1) + " has " +
                                std::to_string(end - start) + " points");
    start = end;
  }
  const int square = wire.pointCount - 5;
  CHECK(solid.polylineCount >= 1 && solid.pointCount >= 5, where.str() + ": no square");
  for (int i = 0; i < 5; ++i) {
    const tarvolk::Point3 p = solid.points[static_cast<std::size_t>(solid.pointCount - 5 + i)];
    const tarvolk::Point3 q = wire.points[static_cast<std::size_t>(square + i)];
    CHECK(p.x == q.x && p.y == q.y && p.z == q.z,
          where.str() + ": the visible pieces do not end with the square");
  }
}

// Checks the Drawing of every frame, the tables of the same frame drawn again through a
// scratch of the sink's own (which must give the very same Drawing) and the frame's visible
// pieces, then hands the frame (the wire frame) on to the plot-data files.
class CheckingSink final : public tarvolk::FrameSink {
 public:
  CheckingSink(const ModelParameters& p, tarvolk::FrameStore& store, std::string_view input)
      : model_(p), files_(store), input_(input) {
    outlines_.reserve(kFlatStoredFrames + 1);
  }
  // The run has one job: each frame is rendered on this thread right after it is drawn.
  void prepare(int renderers, int products) override { files_.prepare(renderers, products); }
  void render(int renderer, int product, std::int64_t k, const Drawing& drawing, bool unchanged,
              const tarvolk::FaceTriangles* faces) override {
    check(k, drawing);
    files_.render(renderer, product, k, drawing, unchanged, faces);
  }
  tarvolk::SinkResult commit(std::int64_t k, int product) override {
    return files_.commit(k, product);
  }
  void release() override { files_.release(); }
  tarvolk::SinkResult finish() override { return files_.finish(); }
  // The outline length of each frame handed over, frame 1 first.
  const std::vector<int>& outlines() const { return outlines_; }

 private:
  void check(std::int64_t k, const Drawing& drawing) {
    const Where where{input_, &model_, "frame " + std::to_string(k)};
    CHECK(k == puts_ + 1, where.str() + ": handed over after frame " + std::to_string(puts_));
    ++puts_;
    redraw(k, where);
    CHECK(isSameDrawing(drawing, *redrawn_),
          where.str() + ": the frame drawn again from the run's parameters differs");
    checkModelTables(model_, *frame_, where);
    checkDrawing(model_, *frame_, drawing, where);
    checkVisiblePieces(model_, *frame_, drawing, *solid_, *tables_, where);
    outlines_.push_back(frame_->outlineLast);
  }

  // Frame k (frame 1 of a flat wave, whose first drawing the run hands over again) drawn
  // through the sink's own scratch, which then holds the frame's tables.
  void redraw(std::int64_t k, const Where& where) {
    CHECK(tarvolk::isDrawable(model_),
          where.str() + ": a frame of parameters that fail the checks");
    tarvolk::startFrame(model_, *frame_, isFlat(model_) ? 1 : k);
    tarvolk::drawFrame(model_, *frame_, *redrawn_);
  }

  const ModelParameters& model_;
  std::unique_ptr<FrameScratch> frame_ = std::make_unique<FrameScratch>();
  std::unique_ptr<Drawing> redrawn_ = std::make_unique<Drawing>();
  tarvolk::PlotFileSink files_;
  std::string_view input_;
  std::int64_t puts_ = 0;
  std::vector<int> outlines_;
  std::unique_ptr<Drawing> solid_ = std::make_unique<Drawing>();
  std::unique_ptr<tarvolk::HiddenLineTables> tables_ = tarvolk::makeHiddenLineTables();
};

// ---------------------------------------------------------------------------------------
// The frame file's structure.

bool isPointLine(std::string_view line) {
  return tarvolk::test_support::parsePointLine(line).has_value();
}

// Checks one frame file: its polylines as the layout has them for the model's spine, the
// outline length of the frame's Drawing and the pin count, each closed, every line a point
// line, the square last.
void checkFrame(std::string_view text, const ModelParameters& p, int outlineLast,
                const Where& where) {
  CHECK(text.size() >= kSquare.size() && text.substr(text.size() - kSquare.size()) == kSquare,
        where.str() + ": the file does not end with the 12.5 frame square");
  const std::string_view chip = text.substr(0, text.size() - kSquare.size());
  CHECK(chip.size() >= 2 && chip.substr(chip.size() - 2) == "\n\n",
        where.str() + ": the line before the square is not a break line");

  // The chip's polylines: runs of point lines, each ended by one break line.
  std::vector<std::vector<std::string_view>> polylines(1);
  const std::vector<std::string_view> lines = tarvolk::test_support::splitLines(chip);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) {
      CHECK(!polylines.back().empty(),
            where.str() + ": two break lines in a row at line " + std::to_string(i + 1));
      polylines.emplace_back();
      continue;
    }
    CHECK(isPointLine(line), where.str() + ": line " + std::to_string(i + 1) +
                                 " is not a point line: " + quoted(line));
    polylines.back().push_back(line);
  }
  polylines.pop_back();  // the empty one after the last break

  std::vector<int> sizes = layoutSizes(p.spinePointCount, outlineLast, pinPositions(p));
  sizes.pop_back();  // the square, checked above
  CHECK(polylines.size() == sizes.size(), where.str() + ": " + std::to_string(polylines.size()) +
                                              " polylines, expected " +
                                              std::to_string(sizes.size()));
  for (std::size_t i = 0; i < polylines.size(); ++i) {
    CHECK(static_cast<int>(polylines[i].size()) == sizes[i],
          where.str() + ": polyline " + std::to_string(i + 1) + " has " +
              std::to_string(polylines[i].size()) + " points, expected " +
              std::to_string(sizes[i]) + " (outline of " + std::to_string(outlineLast) +
              " points)");
    CHECK(polylines[i].front() == polylines[i].back(),
          where.str() + ": polyline " + std::to_string(i + 1) + " is not closed");
  }

  if (isFlat(p) && hasBuiltInView(p)) {
    for (std::size_t face : {std::size_t{0}, std::size_t{7}}) {
      for (std::size_t i = 0; i < kEndFacePoints; ++i) {
        CHECK(polylines[face][i] == kEndFace[i],
              where.str() + ": end face (polyline " + std::to_string(face + 1) + ") point " +
                  std::to_string(i + 1) + " is " + quoted(polylines[face][i]) + ", expected " +
                  quoted(kEndFace[i]));
      }
    }
  }
  if (hasBuiltInShape(p) && p.pinCount == kDefaultPins) {
    // 730 point lines and 41 break lines with the defaults.
    CHECK(lines.size() + 5 == 771, where.str() + ": " + std::to_string(lines.size() + 5) +
                                       " lines with 16 pins, expected 771");
  }
}

// A frame of the built-in body depends on the pin count only (the wave is flat, so not on
// the frame's phase, the phase offset or the wave length): whatever else the input holds,
// the same pin count gives the same bytes.
std::map<int, std::string>& builtInFramesByPinCount() {
  static std::map<int, std::string> frames;
  return frames;
}

struct Outcome {
  bool result;
  std::string_view out;
  std::string_view err;
  const std::vector<int>& outlines;  // the outline length of each frame handed over
};

void checkRun(const ModelParameters& m, std::string_view inputText, const Expected& e,
              const Outcome& run, const MemoryStore& store) {
  const Where whole{inputText, &m, "the run"};
  const auto context = [&] { return whole.str(); };

  CHECK(run.out == e.out,
        context() + ": stdout " + quoted(run.out) + ", expected " + quoted(e.out));
  if (e.error.empty()) {
    CHECK(run.err.empty(), context() + ": stderr " + quoted(run.err) + " on a run that succeeds");
  } else {
    const std::string_view err = run.err;
    const bool oneLine = !err.empty() && err.back() == '\n' && err.find('\n') == err.size() - 1;
    CHECK(oneLine, context() + ": stderr " + quoted(err) + " is not one line");
    const std::string_view line = err.substr(0, err.size() - 1);
    const bool matches = e.errorExact ? line == e.error : line.starts_with(e.error);
    CHECK(matches, context() + ": stderr " + quoted(err) + ", expected " +
                       (e.errorExact ? "" : "a line starting with ") + quoted(e.error));
  }
  CHECK(run.result == run.err.empty(), context() + ": the run returned " +
                                           (run.result ? "true" : "false") + " with stderr " +
                                           quoted(run.err));

  CHECK(store.count() == e.storedFrames, context() + ": " + std::to_string(store.count()) +
                                             " frames stored, expected " +
                                             std::to_string(e.storedFrames));
  const int expectedCalls = e.storedFrames + (e.storeFails ? 1 : 0);
  CHECK(store.calls() == expectedCalls, context() + ": " + std::to_string(store.calls()) +
                                            " store calls, expected " +
                                            std::to_string(expectedCalls));

  for (int k = 1; k <= store.count(); ++k) {
    const MemoryStore::File& f = store.file(k - 1);
    const std::string name = fileName(k);
    CHECK(f.name == name, context() + ": frame " + std::to_string(k) + " stored as " +
                              quoted(f.name) + ", expected " + name);
    const Where where{inputText, &m, name};
    if (isFlat(m) && k > 1) {
      CHECK(f.bytes == store.file(0).bytes, where.str() + ": differs from TEST01.DAT");
      continue;
    }
    checkFrame(f.bytes, m, run.outlines[static_cast<std::size_t>(k - 1)], where);
    if (k == 1 && hasBuiltInShape(m)) {
      const auto [seen, isNew] = builtInFramesByPinCount().try_emplace(e.pinCount, f.bytes);
      CHECK(isNew || seen->second == f.bytes,
            where.str() + ": differs from an earlier run's frame with the same pin count");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<ModelParameters> model(new ModelParameters{});
  static MemoryStore store;

  *model = ModelParameters{};
  tarvolk::initParameters(*model);
  applyModel(decodeModel(data, size), *model);

  const std::size_t header = std::min(size, kHeaderSize);
  const std::uint8_t* const console = data + header;
  const std::size_t consoleSize = size - header;
  const Expected expected = predict(*model, console, consoleSize);

  // fmemopen reads the buffer as it is, null bytes included; it gets a copy so that the
  // fuzzer's bytes are never handed out as writable, and one byte even for empty input.
  std::vector<char> input(console, console + consoleSize);
  input.push_back('\0');
  std::FILE* in = fmemopen(input.data(), consoleSize, "r");
  if (in == nullptr) fail("fmemopen failed");
  MemoryOutput out;
  MemoryOutput err;

  store.reset(isFlat(*model) ? kFlatStoredFrames : kBentStoredFrames);
  const std::string_view inputText(reinterpret_cast<const char*>(data), size);
  CheckingSink sink(*model, store, inputText);
  tarvolk::Console terminal{in, out.stream, err.stream};
  const bool result = tarvolk::runProgram(*model, terminal, sink);
  std::fclose(in);

  const Outcome run{result, out.close(), err.close(), sink.outlines()};
  checkRun(*model, inputText, expected, run, store);
  return 0;
}
