// Fuzzes the preview server's handling of a query, from its items to the answer's bytes.
// The input is a query as the server hands it on, already percent-decoded: the bytes split
// on '&' into items (an empty input is no item at all, the bare /api/render), each item on
// its first '=' into key and value (an item without '=' is a key with an empty value).
// Nothing is decoded here, so every byte, NUL and the other control bytes included,
// reaches the request's own validation.
//
// Each input goes the server's way and is checked against what each step promises:
//   - readPreviewRequest: a problem is a 400 whose message is one printable line and whose
//     parameter is empty, a described parameter (findParameter) or "frame" or "download";
//   - checkPreview, with limits small enough for fast renders (kLimits): a problem is a 400
//     or a 422, one printable line, naming nothing, a described parameter or "frame"; a
//     checked preview is a run of 1 to maxFrames frames, of pictures no larger than
//     maxImageSize, and asks for a frame only of png or dat and only one the run has;
//   - the render of a checked preview (PipelineRenderer): never a 500 ("the drawing
//     failed"); a problem only as a 413 for an answer past the bound or as the 422 naming
//     "output" for a frame file name too long for a tar entry; otherwise non-empty bytes
//     within the bound that are what the format says: an SVG, GIF, WebP, MP4 or WebM file by
//     its opening bytes, for png and dat with a frame one PNG picture or one plot-data text,
//     and without a frame a ustar archive of one entry per frame of the run, each a PNG
//     picture or a plot-data text; answerFile names one file (a non-empty, printable name
//     without a folder or a quote, not "." or "..") of the format's media type;
//   - nothing touches the file system: every input runs in an empty temporary folder made
//     once (LLVMFuzzerInitialize), which must stay the working directory and stay empty.
// A preview whose output or folder (-o, -C) is an absolute name or climbs out with ".." is
// checked but not rendered, so that a render that did reach the file system could only
// write into that folder.
// A violated expectation prints the input's reading and aborts, which libFuzzer reports.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

#include "core/value_text.hpp"
#include "run/output_choice.hpp"
#include "serve/parameter_description.hpp"
#include "serve/pipeline_renderer.hpp"
#include "serve/preview_request.hpp"
#include "serve/renderer.hpp"
#include "serve/serve_limits.hpp"

namespace {

using tarvolk::CheckedPreview;
using tarvolk::OutputFormat;
using tarvolk::PreviewRequest;
using tarvolk::QueryItems;
using tarvolk::RequestProblem;

// A handful of small frames: even a video of them takes tens of milliseconds.
const tarvolk::ServeLimits kLimits = [] {
  tarvolk::ServeLimits limits;
  limits.maxFrames = 4;
  limits.maxImageSize = 64;
  // Small enough that some answers pass it: the 413 is reached too.
  limits.maxAnswerBytes = std::size_t{64} << 10;
  return limits;
}();

// The folder every input runs in, and the one to go back to between inputs.
struct Workplace {
  std::string path;
  int home = -1;
  int box = -1;
};

Workplace& workplace() {
  static Workplace place;
  return place;
}

constexpr int kFormatCount = static_cast<int>(OutputFormat::webm) + 1;

// How far the inputs got, printed when the fuzzer ends: a run whose inputs hardly ever
// render checks little of the renders.
struct Reach {
  long inputs = 0;
  long readRefused = 0;
  long checkRefused = 0;
  long notRendered = 0;              // -o or -C outside the working directory
  long tooLarge = 0;                 // 413
  long longName = 0;                 // 422, a frame name too long for a tar entry
  long rendered[kFormatCount] = {};  // by OutputFormat
};

Reach& reach() {
  static Reach counts;
  return counts;
}

void printReach() {
  const Reach& r = reach();
  std::fprintf(
      stderr,
      "preview_fuzzer: %ld inputs: %ld refused by readPreviewRequest, %ld by "
      "checkPreview, %ld checked but not rendered, renders refused %ld with 413 and %ld with "
      "422; rendered:",
      r.inputs, r.readRefused, r.checkRefused, r.notRendered, r.tooLarge, r.longName);
  for (int f = 0; f < kFormatCount; ++f) {
    std::fprintf(stderr, " %s %ld", tarvolk::formatName(static_cast<OutputFormat>(f)),
                 r.rendered[f]);
  }
  std::fprintf(stderr, "\n");
}

std::string printable(std::string_view s) {
  std::string out;
  for (const char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

QueryItems readInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  QueryItems items;
  if (bytes.empty()) return items;
  while (true) {
    const std::size_t end = bytes.find('&');
    const std::string_view item = bytes.substr(0, end);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      items.emplace_back(std::string(item), "");
    } else {
      items.emplace_back(std::string(item.substr(0, equals)), std::string(item.substr(equals + 1)));
    }
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return items;
}

// What failed and where the input had got to, for the report.
struct Trace {
  const QueryItems& items;
  const PreviewRequest* request = nullptr;
  const CheckedPreview* checked = nullptr;
  const RequestProblem* problem = nullptr;
};

[[noreturn]] void fail(const Trace& trace, const std::string& what) {
  // A relative -artifact_prefix is meant from where the fuzzer was started.
  if (workplace().home >= 0 && ::fchdir(workplace().home) != 0) std::perror("fchdir");
  std::fprintf(stderr, "preview_fuzzer: invariant violated: %s\n", what.c_str());
  for (const auto& [key, value] : trace.items) {
    std::fprintf(stderr, "  item \"%s\" = \"%s\"\n", printable(key).c_str(),
                 printable(value).c_str());
  }
  if (trace.request != nullptr) {
    std::fprintf(stderr, "  request frame %ld, download %d: %s\n", trace.request->frame,
                 trace.request->download ? 1 : 0,
                 printable(tarvolk::commandLineText(*trace.request)).c_str());
  }
  if (trace.checked != nullptr) {
    const tarvolk::CommandLine& command = trace.checked->command;
    std::fprintf(stderr, "  checked: format %s, %d frames, size %d, output \"%s\"\n",
                 tarvolk::formatName(command.output.format), command.parameters.frameCount,
                 command.output.image.size, printable(command.output.name).c_str());
  }
  if (trace.problem != nullptr) {
    std::fprintf(stderr, "  problem %d, parameter \"%s\", message \"%s\"\n", trace.problem->status,
                 printable(trace.problem->parameter).c_str(),
                 printable(trace.problem->message).c_str());
  }
  std::fflush(stderr);
  std::abort();
}

// The message is built only when the check fails: the checks run on every input.
#define CHECK(condition, message)             \
  do {                                        \
    if (!(condition)) fail(trace, (message)); \
  } while (false)

// Printable ASCII, no line end: what an HTTP header and a one-line text answer can carry.
bool isOnePrintableLine(std::string_view text) {
  // Printable as every line of the program is: no control byte, nothing that is not UTF-8
  // (printable() would escape it).
  return !text.empty() && tarvolk::printable(text) == text;
}

// The parameter a problem may name: none, one of the description, or the server's own
// "frame" (and, from readPreviewRequest only, "download").
bool namesKnownParameter(const std::string& parameter, bool downloadToo) {
  return parameter.empty() || tarvolk::findParameter(tarvolk::previewParameters(), parameter) ||
         parameter == "frame" || (downloadToo && parameter == "download");
}

void checkProblem(const Trace& trace, const RequestProblem& problem, const char* step,
                  bool downloadToo) {
  CHECK(isOnePrintableLine(problem.message),
        std::string(step) + ": the message is not one printable line");
  CHECK(namesKnownParameter(problem.parameter, downloadToo),
        std::string(step) + ": the problem names an unknown parameter");
}

// -o or -C naming a place outside the working directory: "/..." or a ".." part.
bool reachesOutside(std::string_view name) {
  if (!name.empty() && name.front() == '/') return true;
  while (true) {
    const std::size_t slash = name.find('/');
    if (name.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) return false;
    name.remove_prefix(slash + 1);
  }
}

bool rendersOutside(const PreviewRequest& request) {
  for (const auto& [name, value] : request.settings) {
    if ((name == "output" || name == "directory") && reachesOutside(value)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// The answer's bytes, by the formats' own definitions.

bool startsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

bool isPng(std::string_view bytes) {
  return startsWith(bytes, kPngSignature);
}

// A plot-data file: lines of ASCII text (numbers, spaces, blank lines), each ended.
bool isPlotText(std::string_view bytes) {
  if (bytes.empty() || bytes.back() != '\n') return false;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c != '\n' && (byte < 0x20 || byte >= 0x7f)) return false;
  }
  return true;
}

// Why the bytes are not a file of the animation format, or nullptr.
const char* animationProblem(OutputFormat format, std::string_view bytes) {
  switch (format) {
    case OutputFormat::svg:
      return startsWith(bytes, "<?xml") && bytes.find("<svg") != std::string_view::npos &&
                     bytes.find("</svg>") != std::string_view::npos
                 ? nullptr
                 : "not an SVG document";
    case OutputFormat::gif:
      return (startsWith(bytes, "GIF89a") || startsWith(bytes, "GIF87a")) && bytes.back() == ';'
                 ? nullptr
                 : "not a GIF (signature and trailer)";
    case OutputFormat::webp:
      return bytes.size() >= 12 && startsWith(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP"
                 ? nullptr
                 : "not a RIFF WEBP file";
    case OutputFormat::mp4:
      return bytes.size() >= 8 && bytes.substr(4, 4) == "ftyp" ? nullptr
                                                               : "not an MP4 file (ftyp box)";
    case OutputFormat::webm:
      return startsWith(bytes, "\x1a\x45\xdf\xa3") ? nullptr : "not a WebM file (EBML header)";
    case OutputFormat::png:
    case OutputFormat::dat:
      break;
  }
  return "not an animation format";
}

// A ustar archive: 512-byte headers, each with its name, octal size and magic, the content
// padded to 512 bytes, then two zero blocks. Each entry's content must satisfy isMember.
template <typename IsMember>
std::string tarProblem(std::string_view bytes, int expectedEntries, IsMember isMember) {
  constexpr std::size_t kBlock = 512;
  if (bytes.size() % kBlock != 0 || bytes.size() < 2 * kBlock) return "not whole 512-byte blocks";
  std::size_t at = 0;
  int entries = 0;
  while (at + 2 * kBlock <= bytes.size()) {
    const std::string_view header = bytes.substr(at, kBlock);
    if (header.find_first_not_of('\0') == std::string_view::npos) break;
    const std::string entry = "entry " + std::to_string(entries + 1);
    if (header.substr(257, 5) != "ustar") return entry + ": no ustar magic";
    const std::string_view name = header.substr(0, std::min(header.find('\0'), std::size_t{100}));
    if (name.empty()) return entry + ": no name";
    std::size_t size = 0;
    for (const char c : header.substr(124, 11)) {
      if (c < '0' || c > '7') return entry + ": the size is not octal";
      size = size * 8 + static_cast<std::size_t>(c - '0');
    }
    at += kBlock;
    if (size > bytes.size() - at) return entry + ": the content runs past the archive";
    if (!isMember(bytes.substr(at, size))) {
      return entry + " (" + std::string(name) + "): not a file of the format";
    }
    at += (size + kBlock - 1) / kBlock * kBlock;
    ++entries;
  }
  if (bytes.size() - at != 2 * kBlock ||
      bytes.substr(at).find_first_not_of('\0') != std::string_view::npos) {
    return "the archive does not end with two zero blocks";
  }
  if (entries != expectedEntries) {
    return std::to_string(entries) + " entries for " + std::to_string(expectedEntries) + " frames";
  }
  return {};
}

// The media type of an answer: the format's, or a tar archive's for every frame of png or dat.
std::string_view expectedMediaType(OutputFormat format, bool wholeRun) {
  switch (format) {
    case OutputFormat::svg:
      return "image/svg+xml";
    case OutputFormat::gif:
      return "image/gif";
    case OutputFormat::webp:
      return "image/webp";
    case OutputFormat::mp4:
      return "video/mp4";
    case OutputFormat::webm:
      return "video/webm";
    case OutputFormat::png:
      return wholeRun ? "application/x-tar" : "image/png";
    case OutputFormat::dat:
      return wholeRun ? "application/x-tar" : "text/plain; charset=us-ascii";
  }
  return "";
}

void checkAnswer(const Trace& trace, const CheckedPreview& checked, const std::string& bytes) {
  const OutputFormat format = checked.command.output.format;
  const bool wholeRun = checked.request.frame == 0;
  CHECK(!bytes.empty(), "an empty answer");
  CHECK(bytes.size() <= kLimits.maxAnswerBytes,
        "an answer of " + std::to_string(bytes.size()) + " bytes, past the bound");
  if (tarvolk::isAnimation(format)) {
    const char* problem = animationProblem(format, bytes);
    CHECK(problem == nullptr, std::string("the answer is ") + problem);
  } else if (!wholeRun) {
    const bool png = format == OutputFormat::png;
    CHECK(png ? isPng(bytes) : isPlotText(bytes),
          png ? "the frame is not a PNG picture" : "the frame is not a plot-data text");
  } else {
    const std::string problem =
        format == OutputFormat::png
            ? tarProblem(bytes, checked.command.parameters.frameCount, isPng)
            : tarProblem(bytes, checked.command.parameters.frameCount, isPlotText);
    CHECK(problem.empty(), "the archive: " + problem);
  }
  const tarvolk::AnswerFile file = tarvolk::answerFile(checked);
  CHECK(isOnePrintableLine(file.name) && file.name.find_first_of("/\"") == std::string::npos &&
            file.name != "." && file.name != "..",
        "the answer's file name \"" + printable(file.name) +
            "\" is not a printable file name without a folder or quote");
  CHECK(file.type == expectedMediaType(format, wholeRun),
        "the media type " + file.type + " is not the format's");
}

// The working directory is still the temporary folder, and that is empty.
void checkWorkplace(const Trace& trace) {
  const Workplace& place = workplace();
  struct stat here {};
  struct stat box {};
  CHECK(::stat(".", &here) == 0 && ::fstat(place.box, &box) == 0 && here.st_dev == box.st_dev &&
            here.st_ino == box.st_ino,
        "the working directory is no longer " + place.path);
  DIR* dir = ::opendir(place.path.c_str());
  CHECK(dir != nullptr, "cannot read " + place.path);
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  CHECK(found.empty(), "the input left \"" + printable(found) + "\" in " + place.path);
}

// What checkPreview lets through: a run with frames, within the limits, and a frame only of
// a format with a file per frame, one the run has.
void checkLimits(const Trace& trace, const CheckedPreview& checked) {
  const tarvolk::CommandLine& command = checked.command;
  CHECK(command.kind == tarvolk::CommandKind::run && command.text.empty(),
        "a checked preview that is no run");
  const int frames = command.parameters.frameCount;
  CHECK(frames >= 1 && frames <= kLimits.maxFrames,
        "a checked preview of " + std::to_string(frames) + " frames");
  CHECK(
      !tarvolk::isPicture(command.output.format) ||
          command.output.image.size <= kLimits.maxImageSize,
      "a checked preview of pictures of " + std::to_string(command.output.image.size) + " pixels");
  if (checked.request.frame > 0) {
    CHECK(!tarvolk::isAnimation(command.output.format),
          "a checked preview asks for one frame of an animation");
    CHECK(checked.request.frame <= frames, "a checked preview asks for a frame past the run");
  }
}

void checkQuery(const Trace& base) {
  Trace trace = base;
  const tarvolk::ParameterDescription& description = tarvolk::previewParameters();

  const auto read = tarvolk::readPreviewRequest(trace.items, description);
  if (const auto* problem = std::get_if<RequestProblem>(&read)) {
    trace.problem = problem;
    ++reach().readRefused;
    CHECK(problem->status == 400, "readPreviewRequest: status " + std::to_string(problem->status));
    checkProblem(trace, *problem, "readPreviewRequest", true);
    return;
  }
  const PreviewRequest& request = std::get<PreviewRequest>(read);
  trace.request = &request;

  const auto check = tarvolk::checkPreview(request, description, kLimits);
  if (const auto* problem = std::get_if<RequestProblem>(&check)) {
    trace.problem = problem;
    ++reach().checkRefused;
    CHECK(problem->status == 400 || problem->status == 422,
          "checkPreview: status " + std::to_string(problem->status));
    checkProblem(trace, *problem, "checkPreview", false);
    return;
  }
  const CheckedPreview& checked = std::get<CheckedPreview>(check);
  trace.checked = &checked;
  checkLimits(trace, checked);
  if (rendersOutside(request)) {
    ++reach().notRendered;
    return;
  }

  static tarvolk::PipelineRenderer renderer;
  const std::atomic<bool> stays{false};
  const tarvolk::Rendered rendered = renderer.render(checked, kLimits.maxAnswerBytes, stays);
  checkWorkplace(trace);
  if (rendered.problem) {
    const RequestProblem& problem = *rendered.problem;
    trace.problem = &problem;
    CHECK(problem.status != 500, "the render of a checked preview failed");
    CHECK(problem.status == 413 || (problem.status == 422 && problem.parameter == "output"),
          "render: status " + std::to_string(problem.status));
    CHECK(rendered.bytes.empty(), "a refused render with bytes");
    checkProblem(trace, problem, "render", false);
    ++(problem.status == 413 ? reach().tooLarge : reach().longName);
    return;
  }
  checkAnswer(trace, checked, rendered.bytes);
  ++reach().rendered[static_cast<int>(checked.command.output.format)];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Workplace& place = workplace();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/preview-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("preview_fuzzer: mkdtemp");
    std::abort();
  }
  place.path = pattern;
  place.home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  place.box = ::open(place.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (place.home < 0 || place.box < 0) {
    std::perror("preview_fuzzer: open");
    std::abort();
  }
  // The folder goes when the fuzzer ends, unless an input left something in it.
  std::atexit([] {
    ::rmdir(workplace().path.c_str());
    printReach();
  });
  std::fprintf(stderr, "preview_fuzzer: every input runs in %s\n", place.path.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QueryItems items = readInput(data, size);
  const Trace trace{items};
  ++reach().inputs;
  // Between inputs the working directory is the one the fuzzer was started in, so that
  // libFuzzer's relative names (corpus, artifacts) keep their meaning.
  CHECK(::fchdir(workplace().box) == 0, "cannot enter " + workplace().path);
  checkQuery(trace);
  CHECK(::fchdir(workplace().home) == 0, "cannot go back to the starting folder");
  return 0;
}
