// Fuzzes a whole run held in memory: the input bytes are the console input, standard output
// and standard error are memory streams, and the frame files go to a store that keeps them
// by name. Every run is checked against an outcome predicted here, independently of the
// driver, from the input bytes read the way "%d" reads them. A violated expectation prints
// what was expected and what the run did, then aborts, which libFuzzer reports as a crash.
//
// Only the first three frames are stored: the store fails the fourth with "no space left on
// device", so a run that asks for many frames stays fast and also exercises the driver's
// report of a frame that cannot be stored.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/driver.hpp"
#include "core/model.hpp"
#include "output/frame_store.hpp"
#include "support/plot_lines.hpp"

namespace {

using tarvolk::StoreFailure;

constexpr std::string_view kBanner = "  This is TARVOLK Version 1.0 by Emblor \n\n";
constexpr std::string_view kPicturesPrompt = "  number of pictures (for animated gifs)>";
constexpr std::string_view kPinsPrompt = "  pinnumber    (must be a multiple of 4)>";

constexpr int kDefaultFrames = 10;
constexpr int kDefaultPins = 16;
// Both rows hold the same number of pins, so a drawable count is even. With a 10-long body
// and 0.6-wide pins, 32 pins (16 per row) leave a free gap of (10 - 16 * 0.6) / 17 > 0
// between the pins; 34 would leave a negative one.
constexpr int kLargestDrawablePins = 32;
// The number of spine points is derived from the default pin count (16) and never again.
constexpr int kSpinePoints = 36;
constexpr int kStoredFrameLimit = 3;

// The frame square of a 12.5 picture, closing every frame file.
constexpr std::string_view kSquare =
    "0.000000  0.000000\n"
    "0.000000  12.500000\n"
    "12.500000  12.500000\n"
    "12.500000  0.000000\n"
    "0.000000  0.000000\n";

// The end face of the body as the built-in view shows it. The wave is flat, so every curve
// has one height (top 0.5, outline 0, bottom -0.5), and the view looks along the body: the
// picture's x is the depth only, and both end faces come out as these seven points whatever
// the pin count.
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

struct Expected {
  std::string out;          // the whole of standard output
  std::string errorPrefix;  // empty: success; else the start of the one error line
  bool errorExact = false;  // the error line is errorPrefix and its line end, nothing more
  bool storeFails = false;  // one store call past the stored frames fails
  int storedFrames = 0;     // the frames that reach the store and are kept
  int pinCount = 0;         // valid when storedFrames > 0
};

Expected predict(const std::uint8_t* data, std::size_t size) {
  Expected e;
  Cursor in{data, size};
  e.out = kBanner;
  e.out += kPicturesPrompt;

  long long frames = kDefaultFrames;
  if (readAnswer(in, frames) == Read::outOfRange) {
    e.errorPrefix = "tarvolk: number of pictures out of range";
    return e;
  }
  e.out += kPinsPrompt;
  long long pins = kDefaultPins;
  if (readAnswer(in, pins) == Read::outOfRange) {
    e.errorPrefix = "tarvolk: pin number out of range";
    return e;
  }
  if (pins >= 0 && pins % 2 != 0) {
    e.errorPrefix = "tarvolk: cannot draw " + std::to_string(pins) +
                    " pins: the pin number must be even, as both rows hold the same number of pins";
    e.errorExact = true;
    return e;
  }
  if (pins < 0 || pins > kLargestDrawablePins) {
    e.errorPrefix = "tarvolk: cannot draw " + std::to_string(pins) + " pins: ";
    return e;
  }
  e.pinCount = static_cast<int>(pins);
  e.storedFrames = static_cast<int>(std::clamp<long long>(frames, 0, kStoredFrameLimit));
  for (int k = 1; k <= e.storedFrames; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "  file:  TEST%02d.DAT\n", k);
    e.out += name;
  }
  if (frames > kStoredFrameLimit) {
    e.errorPrefix = "tarvolk: cannot write TEST04.DAT: No space left on device";
    e.errorExact = true;
    e.storeFails = true;
  }
  return e;
}

// ---------------------------------------------------------------------------------------
// The run.

// Keeps the frames in memory, in the order they were stored, and fails the store call
// after the first kStoredFrameLimit with ENOSPC, as a full disk would. The strings keep
// their capacity from one input to the next.
class MemoryStore final : public tarvolk::FrameStore {
 public:
  struct File {
    std::string name;
    std::string bytes;
  };

  void reset() {
    count_ = 0;
    calls_ = 0;
  }
  int count() const { return count_; }
  int calls() const { return calls_; }
  const File& file(int i) const { return files_[static_cast<std::size_t>(i)]; }

  std::optional<StoreFailure> store(const char* name, std::string_view text) override {
    ++calls_;
    if (count_ >= kStoredFrameLimit) return StoreFailure{"write", ENOSPC};
    File& f = files_[static_cast<std::size_t>(count_++)];
    f.name.assign(name);
    f.bytes.assign(text);
    return std::nullopt;
  }

 private:
  File files_[kStoredFrameLimit];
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

// ---------------------------------------------------------------------------------------
// The frame file's structure.

bool isPointLine(std::string_view line) {
  return tarvolk::test_support::parsePointLine(line).has_value();
}

// Checks one frame file of a run with the given pin count: the body's nine closed
// polylines, four closed polylines per pin position, the square last.
struct FrameContext {
  std::string_view input;
  const char* name;
  int pinCount;
  std::string str() const {
    return "input " + quoted(input) + ", " + name + " (" + std::to_string(pinCount) + " pins)";
  }
};

void checkFrame(std::string_view text, const FrameContext& where) {
  const int pinCount = where.pinCount;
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

  const int positions = pinCount < 2 ? 0 : pinCount / 2;
  const std::size_t expectedPolylines = 9 + 4 * static_cast<std::size_t>(positions);
  CHECK(polylines.size() == expectedPolylines,
        where.str() + ": " + std::to_string(polylines.size()) + " polylines, expected " +
            std::to_string(expectedPolylines));

  for (std::size_t p = 0; p < polylines.size(); ++p) {
    CHECK(polylines[p].front() == polylines[p].back(),
          where.str() + ": polyline " + std::to_string(p + 1) + " is not closed");
  }

  // Body: two end faces of 7 points, the bottom and top faces over both edge curves (2N + 1
  // points), and five slopes that each run along one edge curve and the outline (N + L + 1).
  const int n = kSpinePoints;
  const int outline = static_cast<int>(polylines[2].size()) - n - 1;
  const std::size_t bodySizes[9] = {
      7,
      static_cast<std::size_t>(2 * n + 1),
      static_cast<std::size_t>(n + outline + 1),
      static_cast<std::size_t>(n + outline + 1),
      static_cast<std::size_t>(n + outline + 1),
      static_cast<std::size_t>(n + outline + 1),
      static_cast<std::size_t>(n + outline + 1),
      7,
      static_cast<std::size_t>(2 * n + 1),
  };
  for (std::size_t p = 0; p < 9; ++p) {
    CHECK(polylines[p].size() == bodySizes[p],
          where.str() + ": body polyline " + std::to_string(p + 1) + " has " +
              std::to_string(polylines[p].size()) + " points, expected " +
              std::to_string(bodySizes[p]) + " (outline of " + std::to_string(outline) +
              " points)");
  }
  // The outline is the spine with both roots of every pin merged in; spine points inside or
  // right next to a root are dropped, so it holds every root and at most every spine point.
  CHECK(outline >= 2 * positions && outline <= n + 2 * positions,
        where.str() + ": outline of " + std::to_string(outline) + " points for " +
            std::to_string(positions) + " pin positions");
  if (positions == 0) {
    CHECK(outline == n, where.str() + ": without pins the outline is not the spine");
  }
  for (std::size_t face : {std::size_t{0}, std::size_t{7}}) {
    for (std::size_t i = 0; i < kEndFacePoints; ++i) {
      CHECK(polylines[face][i] == kEndFace[i],
            where.str() + ": end face (polyline " + std::to_string(face + 1) + ") point " +
                std::to_string(i + 1) + " is " + quoted(polylines[face][i]) + ", expected " +
                quoted(kEndFace[i]));
    }
  }

  // Pins: per position the near root strip (5), near leg (10), far root strip, far leg.
  for (std::size_t p = 9; p < polylines.size(); ++p) {
    const std::size_t expected = (p - 9) % 2 == 0 ? 5 : 10;
    CHECK(polylines[p].size() == expected, where.str() + ": pin polyline " + std::to_string(p + 1) +
                                               " has " + std::to_string(polylines[p].size()) +
                                               " points, expected " + std::to_string(expected));
  }

  if (pinCount == kDefaultPins) {
    // 730 point lines and 41 break lines with the defaults.
    CHECK(lines.size() + 5 == 771, where.str() + ": " + std::to_string(lines.size() + 5) +
                                       " lines with 16 pins, expected 771");
  }
}

// A frame depends on the pin count only (the wave is flat, so not even on the frame's
// phase): whatever else the input holds, the same pin count gives the same bytes.
std::map<int, std::string>& framesByPinCount() {
  static std::map<int, std::string> frames;
  return frames;
}

void checkRun(const std::uint8_t* data, std::size_t size, bool result, std::string_view out,
              std::string_view err, const MemoryStore& store) {
  const Expected e = predict(data, size);
  const std::string_view inputText(reinterpret_cast<const char*>(data), size);
  const auto input = [&] { return quoted(inputText); };

  CHECK(out == e.out,
        "input " + input() + ": stdout " + quoted(out) + ", expected " + quoted(e.out));

  if (e.errorPrefix.empty()) {
    CHECK(err.empty(), "input " + input() + ": stderr " + quoted(err) + " on a run that succeeds");
  } else {
    const bool oneLine = !err.empty() && err.back() == '\n' && err.find('\n') == err.size() - 1;
    CHECK(oneLine, "input " + input() + ": stderr " + quoted(err) + " is not one line");
    const std::string_view line = err.substr(0, err.size() - 1);
    const bool matches = e.errorExact ? line == e.errorPrefix : line.starts_with(e.errorPrefix);
    CHECK(matches, "input " + input() + ": stderr " + quoted(err) + ", expected " +
                       (e.errorExact ? "" : "a line starting with ") + quoted(e.errorPrefix));
  }
  CHECK(result == err.empty(), "input " + input() + ": the run returned " +
                                   (result ? "true" : "false") + " with stderr " + quoted(err));

  CHECK(store.count() == e.storedFrames, "input " + input() + ": " + std::to_string(store.count()) +
                                             " frames stored, expected " +
                                             std::to_string(e.storedFrames));
  const int expectedCalls = e.storedFrames + (e.storeFails ? 1 : 0);
  CHECK(store.calls() == expectedCalls, "input " + input() + ": " + std::to_string(store.calls()) +
                                            " store calls, expected " +
                                            std::to_string(expectedCalls));

  for (int k = 1; k <= store.count(); ++k) {
    const MemoryStore::File& f = store.file(k - 1);
    char name[32];
    std::snprintf(name, sizeof name, "TEST%02d.DAT", k);
    CHECK(f.name == name, "input " + input() + ": frame " + std::to_string(k) + " stored as " +
                              quoted(f.name) + ", expected " + name);
    const FrameContext where{inputText, name, e.pinCount};
    if (k == 1) {
      checkFrame(f.bytes, where);
      const auto [seen, isNew] = framesByPinCount().try_emplace(e.pinCount, f.bytes);
      CHECK(isNew || seen->second == f.bytes,
            where.str() + ": differs from an earlier run's frame with the same pin count");
    } else {
      CHECK(f.bytes == store.file(0).bytes, where.str() + ": differs from TEST01.DAT");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<tarvolk::Model> model(new tarvolk::Model{});
  static MemoryStore store;

  // fmemopen reads the buffer as it is, null bytes included; it gets a copy so that the
  // fuzzer's bytes are never handed out as writable, and one byte even for empty input.
  std::vector<char> input(data, data + size);
  input.push_back('\0');
  std::FILE* in = fmemopen(input.data(), size, "r");
  if (in == nullptr) fail("fmemopen failed");
  MemoryOutput out;
  MemoryOutput err;

  *model = tarvolk::Model{};
  tarvolk::initParameters(*model);
  store.reset();
  tarvolk::Console console{in, out.stream, err.stream};
  const bool result = tarvolk::runProgram(*model, console, store);
  std::fclose(in);

  const std::string_view outText = out.close();
  const std::string_view errText = err.close();
  checkRun(data, size, result, outText, errText, store);
  return 0;
}
