#include "serve/preview_request.hpp"

#include "cli/option_rows.hpp"
#include "core/path_text.hpp"
#include "core/value_text.hpp"
#include "output/frame_names.hpp"
#include "run/output_choice.hpp"
#include "serve/tar_archive.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

namespace tarvolk {

namespace {

constexpr const char* kFrameKey = "frame";
constexpr const char* kDownloadKey = "download";

bool isValueCharacter(char c) {
  // strchr finds the terminator too: a NUL byte is not one of the punctuation marks.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr("._+-/,:=@%^#", c) != nullptr);
}

bool isPlainValue(std::string_view value) {
  return !value.empty() && value.size() <= kMaxQueryValueLength &&
         std::all_of(value.begin(), value.end(), isValueCharacter);
}

// The key as it may stand in a message: its first 40 characters, printable.
std::string shownKey(std::string_view key) { return printablePrefix(key, 40); }

RequestProblem badRequest(std::string parameter, std::string message) {
  return {400, std::move(parameter), std::move(message)};
}

std::variant<long, RequestProblem> readFrameNumber(const std::string& text) {
  long frame = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), frame);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || frame < 1) {
    return badRequest(kFrameKey, "frame " + text + ": not a frame number (1 or more)");
  }
  return frame;
}

}  // namespace

std::variant<PreviewRequest, RequestProblem> readPreviewRequest(const QueryItems& query,
                                                                const ParameterDescription& d) {
  std::vector<std::string_view> seen;
  for (const auto& [key, value] : query) {
    const bool ownKey = key == kFrameKey || key == kDownloadKey;
    if (!ownKey && findParameter(d, key) == nullptr) {
      return badRequest("", "unknown parameter '" + shownKey(key) + "'");
    }
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
      return badRequest(key, "parameter '" + key + "' is given twice");
    }
    seen.push_back(key);
    if (!isPlainValue(value)) {
      return badRequest(key, "the value of '" + key + "' must be 1 to " +
                                 std::to_string(kMaxQueryValueLength) +
                                 " letters, digits or . _ + - / , : = @ % ^ #");
    }
  }
  PreviewRequest request;
  for (const auto& [key, value] : query) {
    if (key == kFrameKey) {
      auto frame = readFrameNumber(value);
      if (auto* problem = std::get_if<RequestProblem>(&frame)) return *problem;
      request.frame = std::get<long>(frame);
    } else if (key == kDownloadKey) {
      // A flag's words as a config file gives them; the value is not empty (isPlainValue).
      if (parseFlag(value, request.download)) {
        return badRequest(kDownloadKey, "the value of 'download' must be yes or no");
      }
    }
  }
  // The preset first, as the options that follow it override it.
  std::vector<const ParameterInfo*> order;
  for (const ParameterInfo& p : d.parameters) {
    if (p.name == "preset")
      order.insert(order.begin(), &p);
    else
      order.push_back(&p);
  }
  for (const ParameterInfo* info : order) {
    const ParameterInfo& p = *info;
    const auto given = std::find_if(query.begin(), query.end(),
                                    [&](const auto& item) { return item.first == p.name; });
    if (given != query.end() && p.kind == ValueKind::flag) {
      // A flag is given (as the command line's bare --name, an empty text) or left out.
      bool on = false;
      if (parseFlag(given->second, on)) {
        return badRequest(p.name, "the value of '" + p.name + "' must be yes or no");
      }
      if (on) request.settings.emplace_back(p.name, "");
    } else if (given != query.end()) {
      request.settings.emplace_back(p.name, given->second);
    } else if (p.name == "pictures") {
      request.settings.emplace_back(p.name, std::to_string(kDefaultPreviewFrames));
    } else if (p.name == "pins") {
      request.settings.emplace_back(p.name, std::to_string(kDefaultPreviewPins));
    }
  }
  return request;
}

std::vector<std::string> commandArguments(const PreviewRequest& request) {
  std::vector<std::string> arguments;
  for (const auto& [name, value] : request.settings) {
    arguments.push_back("--" + name);
    if (!value.empty()) arguments.push_back(value);
  }
  return arguments;
}

// Whether a POSIX shell reads the character as itself wherever it stands in a word: not
// one of the operators, quotes, expansions and patterns (| & ; < > ( ) $ ` \ " ' space),
// nor # (a comment), ~ (the home folder), = and % (special at a word's start in some
// shells), ^ (a pipe in the older shells, a pattern in others), ! { } [ ] * ?.
bool isShellPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr("_./,:@+-", c) != nullptr);
}

// Whether every character of the value is read as itself where it stands: the plain ones
// anywhere, and = after the first (an animation's yaw=0:360:loop).
bool isShellPlainWord(const std::string& value) {
  if (value.empty() || !isShellPlain(value.front())) return false;
  return std::all_of(value.begin() + 1, value.end(),
                     [](char c) { return c == '=' || isShellPlain(c); });
}

// A value as a shell takes it: as it is when it is a plain word, else in single quotes, a
// quote in it as '\'' (the query's value characters hold none, but the text is right for any
// value).
std::string shellWord(const std::string& value) {
  if (isShellPlainWord(value)) return value;
  std::string word = "'";
  for (const char c : value) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// An option and its value as the shell's words: a value that starts with a dash is joined to
// its option, so it is not read as one.
std::string optionWords(const std::string& name, const std::string& value) {
  if (value.empty()) return "--" + name;  // a flag
  return "--" + name + (value[0] == '-' ? "=" : " ") + shellWord(value);
}

std::string commandLineText(const PreviewRequest& request) {
  std::string text = "tarvolk";
  for (const auto& [name, value] : request.settings) text += " " + optionWords(name, value);
  return text;
}

std::string configFileText(const PreviewRequest& request) {
  std::string text = "# tarvolk --config FILE\n";
  std::string commandLineOnly;
  for (const auto& [name, value] : request.settings) {
    const OptionRow* row = findOptionRow(name);
    if (row != nullptr && row->inConfig) {
      // A "#" would start a comment: such a value stands in double quotes.
      text +=
          name + " = " + (value.find('#') == std::string::npos ? value : '"' + value + '"') + "\n";
    } else {
      commandLineOnly += " " + optionWords(name, value);
    }
  }
  if (!commandLineOnly.empty()) text += "# and on the command line:" + commandLineOnly + "\n";
  return text;
}

std::string parameterNamedBy(std::string_view message, const ParameterDescription& d) {
  if (message.rfind("--", 0) == 0) {
    const std::string_view rest = message.substr(2);
    const std::size_t end = rest.find_first_of(" =:");
    const std::string_view name = rest.substr(0, end);
    if (findParameter(d, name) != nullptr) return std::string(name);
  }
  if (message.rfind("cannot draw ", 0) == 0 && message.find(" pins") != std::string_view::npos) {
    return "pins";
  }
  return "";
}

namespace {

using Problem = std::optional<RequestProblem>;

// The command line's own refusal: a usage error, values it cannot draw, or a query that
// asks for text.
Problem commandLineRefusal(const CheckedPreview& checked, const ParameterDescription& d,
                           const ServeLimits&) {
  const CommandLine& command = checked.command;
  switch (command.kind) {
    case CommandKind::run:
      break;
    case CommandKind::usageError:
      return RequestProblem{400, parameterNamedBy(command.text, d), command.text};
    case CommandKind::refused:
      return RequestProblem{422, parameterNamedBy(command.text, d), command.text};
    case CommandKind::showText:
      return RequestProblem{400, "", "the query asks for text, not a picture"};
    case CommandKind::serve:
      return RequestProblem{400, "", "the query asks for the server, not a picture"};
  }
  return std::nullopt;
}

// A name whose last part is a folder: the command line finds that out when it creates the
// file, a render in memory would answer a file without a name.
Problem outputNamesAFolder(const CheckedPreview& checked, const ParameterDescription&,
                           const ServeLimits&) {
  const std::string& name = checked.command.output.name;
  if (name.empty()) return std::nullopt;
  const std::string_view base = baseName(name);
  if (base.empty() || base == "." || base == "..") {
    return RequestProblem{422, "output", "--output " + name + ": names a folder, not a file"};
  }
  return std::nullopt;
}

// Standard output is the command line's: the server answers with the file itself.
Problem outputIsStandardOutput(const CheckedPreview& checked, const ParameterDescription&,
                               const ServeLimits&) {
  if (checked.command.output.name != "-") return std::nullopt;
  return RequestProblem{422, "output",
                        "--output -: standard output is the command line's; the server "
                        "answers with the file"};
}

Problem frameOfAnAnimation(const CheckedPreview& checked, const ParameterDescription&,
                           const ServeLimits&) {
  if (checked.request.frame == 0) return std::nullopt;
  const std::string why = frameAloneProblem(checked.command.output.format);
  if (why.empty()) return std::nullopt;
  return RequestProblem{422, "frame", "frame " + std::to_string(checked.request.frame) + ": " + why};
}

Problem tooManyFrames(const CheckedPreview& checked, const ParameterDescription&,
                      const ServeLimits& limits) {
  const int frames = checked.command.parameters.frameCount;
  if (frames <= limits.maxFrames) return std::nullopt;
  return RequestProblem{422, "pictures",
                        "--pictures " + std::to_string(frames) + ": the server draws at most " +
                            std::to_string(limits.maxFrames) + " frames"};
}

Problem noFrames(const CheckedPreview& checked, const ParameterDescription&, const ServeLimits&) {
  const int frames = checked.command.parameters.frameCount;
  if (frames >= 1) return std::nullopt;
  return RequestProblem{
      422, "pictures",
      "--pictures " + std::to_string(frames) + ": a run without frames has nothing to show"};
}

// Plot-data files have no pictures: their run keeps the default size, which it never uses
// and a query cannot change.
Problem picturesTooLarge(const CheckedPreview& checked, const ParameterDescription&,
                         const ServeLimits& limits) {
  const int size = checked.command.output.image.size;
  if (!isPicture(checked.command.output.format) || size <= limits.maxImageSize) return std::nullopt;
  return RequestProblem{422, "size",
                        "--size " + std::to_string(size) +
                            ": the server draws pictures of at most " +
                            std::to_string(limits.maxImageSize) + " pixels"};
}

Problem frameBeyondTheRun(const CheckedPreview& checked, const ParameterDescription&,
                          const ServeLimits&) {
  const int frames = checked.command.parameters.frameCount;
  if (checked.request.frame <= frames) return std::nullopt;
  return RequestProblem{422, "frame",
                        "frame " + std::to_string(checked.request.frame) +
                            ": the run has frames 1 to " + std::to_string(frames)};
}

// Every picture in one archive: the last frame's name is the longest the pattern makes.
Problem frameNameTooLongForTar(const CheckedPreview& checked, const ParameterDescription&,
                               const ServeLimits&) {
  const CommandLine& command = checked.command;
  if (!isPerFrame(command.output.format) || checked.request.frame != 0) return std::nullopt;
  const int frames = command.parameters.frameCount;
  char name[kMaxFrameNameLength];
  const FrameNamePattern pattern = frameNamePattern(command.output);
  formatFrameName(pattern, frameNumberDigits(pattern, frames), frames, name);
  if (tarEntryName(name).size() > kMaxTarNameLength) return tarNameProblem(name);
  return std::nullopt;
}

// In this order: each check may take the ones before it as passed (a run, then a file
// name, then a frame count within the limits before the frame is looked up in it).
constexpr PreviewCheck kPreviewChecks[] = {
    {"command line refusal", commandLineRefusal},
    {"output names a folder", outputNamesAFolder},
    {"output is standard output", outputIsStandardOutput},
    {"frame of an animation", frameOfAnAnimation},
    {"too many frames", tooManyFrames},
    {"no frames", noFrames},
    {"pictures too large", picturesTooLarge},
    {"frame beyond the run", frameBeyondTheRun},
    {"frame name too long for a tar entry", frameNameTooLongForTar},
};

}  // namespace

std::span<const PreviewCheck> previewChecks() {
  return kPreviewChecks;
}

std::variant<CheckedPreview, RequestProblem> checkPreview(const PreviewRequest& request,
                                                          const ParameterDescription& d,
                                                          const ServeLimits& limits) {
  // The settings as the command line would hand them over, none from a config file.
  GivenOptions given;
  for (const auto& [name, value] : request.settings) {
    if (name == "preset") {
      given.presets.push_back(value);
    } else {
      given.settings.push_back({name, value, ""});
    }
  }
  // The query cannot name a config file; should the settings ever ask for one, there is none.
  const FileReader noFiles = [](const std::string&) { return FileText{"", ENOENT}; };
  CheckedPreview checked{request, settleCommandLine(given, noFiles)};
  for (const PreviewCheck& check : kPreviewChecks) {
    if (Problem problem = check.refusal(checked, d, limits)) return *std::move(problem);
  }
  return checked;
}

RequestProblem tarNameProblem(const std::string& name) {
  const std::string shown = name.size() > 40 ? name.substr(0, 40) + "..." : name;
  return {422, "output",
          "--output: the frame file name " + shown + " is longer than the " +
              std::to_string(kMaxTarNameLength) + " characters of a tar archive's entry"};
}

}  // namespace tarvolk
