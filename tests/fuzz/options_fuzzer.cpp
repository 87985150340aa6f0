// Fuzzes the command line: the input bytes are an argument vector and the text of a config
// file. Up to the first 0x01 byte the input is the arguments, separated by NUL bytes; the
// rest is what every --config FILE reads. Each input is checked against what parseCommandLine
// promises, independently of how it reads the options:
//   - a usage error or a refusal is one non-empty printable line (the program adds
//     "tarvolk: " and the line end);
//   - help and version are whole lines;
//   - the server is asked for only by an argument that names --serve, and its address is
//     one of the arguments or what follows "--serve=";
//   - an accepted run's parameters pass the model checks, and its frames (the first and the
//     last, with the given pin number or, when the dialogue would ask, the largest one that
//     fits) draw every point finite, with every polyline in place.
// A violated expectation prints the input's reading and aborts, which libFuzzer reports.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.hpp"
#include "core/model.hpp"
#include "frame/frame.hpp"
#include "frame/model_check.hpp"
#include "picture/drawing.hpp"
#include "pins/pin_station.hpp"

namespace {

using tarvolk::CommandKind;
using tarvolk::CommandLine;

std::string printable(std::string_view s) {
  std::string out;
  for (const char c : s) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

struct Input {
  std::vector<std::string> args;
  std::string config;
};

Input readInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\x01');
  std::string_view argText = bytes.substr(0, split);
  Input input;
  if (split != std::string_view::npos) input.config = std::string(bytes.substr(split + 1));
  while (!argText.empty()) {
    const std::size_t end = argText.find('\0');
    input.args.emplace_back(argText.substr(0, end));
    if (end == std::string_view::npos) break;
    argText.remove_prefix(end + 1);
  }
  return input;
}

[[noreturn]] void fail(const Input& input, const CommandLine& command, const std::string& what) {
  std::fprintf(stderr, "options_fuzzer: invariant violated: %s\n", what.c_str());
  for (const std::string& arg : input.args)
    std::fprintf(stderr, "  arg \"%s\"\n", printable(arg).c_str());
  std::fprintf(stderr, "  config \"%s\"\n", printable(input.config).c_str());
  std::fprintf(stderr, "  kind %d, text \"%s\"\n", static_cast<int>(command.kind),
               printable(command.text).c_str());
  std::fflush(stderr);
  std::abort();
}

#define CHECK(condition, message)                      \
  do {                                                 \
    if (!(condition)) fail(input, command, (message)); \
  } while (false)

bool isOnePrintableLine(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

bool isFinite(tarvolk::Point3 p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Draws frame k of the parameters through the scratch and checks every point.
void checkFrame(const Input& input, const CommandLine& command, const tarvolk::ModelParameters& m,
                tarvolk::FrameScratch& scratch, tarvolk::Drawing& d, std::int64_t k) {
  tarvolk::startFrame(m, scratch, k);
  tarvolk::drawFrame(m, scratch, d);
  const std::string frame = "frame " + std::to_string(k) + " of " + std::to_string(m.frameCount) +
                            ", " + std::to_string(m.pinCount) + " pins";
  CHECK(!d.overflowed, frame + ": the drawing overflowed");
  const int polylines = tarvolk::kBodyPolylineCount +
                        tarvolk::kPinPolylinesPerPosition * tarvolk::pinPositionCount(m) + 1;
  CHECK(d.polylineCount == polylines, frame + ": " + std::to_string(d.polylineCount) +
                                          " polylines instead of " + std::to_string(polylines));
  for (int i = 0; i < d.pointCount; ++i) {
    const tarvolk::Point3 p = d.points[static_cast<std::size_t>(i)];
    CHECK(isFinite(p), frame + ": point " + std::to_string(i) + " is not finite");
  }
}

// Whether the arguments give the address --serve ADDRESS or --serve=ADDRESS.
bool givesServeAddress(const Input& input, const std::string& address) {
  for (std::size_t i = 0; i < input.args.size(); ++i) {
    const std::string& arg = input.args[i];
    if (arg == "--serve=" + address) return true;
    if (arg == "--serve" && i + 1 < input.args.size() && input.args[i + 1] == address) return true;
  }
  return false;
}

void checkRun(const Input& input, const CommandLine& command) {
  CHECK(command.text.empty(), "a run with text");
  CHECK(!tarvolk::findBodyProblem(command.parameters), "an accepted body fails the model check");
  static const auto scratch = std::make_unique<tarvolk::FrameScratch>();
  static const auto drawing = std::make_unique<tarvolk::Drawing>();
  tarvolk::ModelParameters m = command.parameters;
  if (command.settings.askPins) {
    if (tarvolk::findPinCountProblem(m)) m.pinCount = tarvolk::largestDrawablePinCount(m);
    CHECK(m.pinCount >= 0, "an accepted body on which no pin number can be drawn");
  }
  CHECK(!tarvolk::findPinCountProblem(m), "an accepted pin number fails the model check");
  if (m.frameCount < 1) return;  // the run writes no frame
  checkFrame(input, command, m, *scratch, *drawing, 1);
  if (m.frameCount > 1) checkFrame(input, command, m, *scratch, *drawing, m.frameCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input input = readInput(data, size);
  std::vector<const char*> argv = {"tarvolk"};
  for (const std::string& arg : input.args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const tarvolk::FileReader reader = [&input](const std::string&) {
    return tarvolk::FileText{input.config, 0};
  };
  const CommandLine command =
      tarvolk::parseCommandLine(static_cast<int>(argv.size() - 1), argv.data(), reader);
  switch (command.kind) {
    case CommandKind::usageError:
    case CommandKind::refused:
      CHECK(isOnePrintableLine(command.text), "a refusal that is not one printable line");
      break;
    case CommandKind::showText:
      CHECK(!command.text.empty() && command.text.back() == '\n', "a text without a line end");
      break;
    case CommandKind::serve:
      CHECK(givesServeAddress(input, command.text), "a server at an address not given");
      break;
    case CommandKind::run:
      checkRun(input, command);
      break;
  }
  return 0;
}
