// A preview's settings, from the query of a request to a checked command line. The query
// names options as the config file does (yaw=30&preset=walking); they are handed to the
// program's own layering and checks (settleCommandLine) as the command line --yaw 30
// --preset walking hands them over, so the server draws exactly what that command line
// draws and refuses exactly what it refuses, with the same words.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/command.hpp"
#include "cli/settings.hpp"
#include "serve/parameter_description.hpp"
#include "serve/serve_limits.hpp"

namespace tarvolk {

// Why a request cannot be answered: the HTTP status, the option at fault (empty when none
// is), and one line of text.
struct RequestProblem {
  int status = 400;
  std::string parameter;
  std::string message;
};

// The longest value a query may give an option.
inline constexpr std::size_t kMaxQueryValueLength = 256;

// The questions' defaults, which a preview answers when the query does not.
inline constexpr int kDefaultPreviewFrames = 10;
inline constexpr int kDefaultPreviewPins = 16;

struct PreviewRequest {
  // The options given, the preset first and then in the order of the description, each
  // once; pictures and pins are
  // always there (the questions' defaults when the query leaves them out), so that the
  // command line never asks.
  std::vector<std::pair<std::string, std::string>> settings;
  // png and dat: the frame to answer with, 1 or more; 0: every frame, as one archive.
  long frame = 0;
  bool download = false;  // answer as a file to save (Content-Disposition: attachment)
};

// The query's keys, in the order they came, already percent-decoded.
using QueryItems = std::vector<std::pair<std::string, std::string>>;

// The items of a query as it stands in a request's target, after the '?': split at '&',
// each item into its key, before its first '=', and its value, all after it (a=b=c is the
// key a with the value b=c); both percent-decoded, '+' read as a space as forms send it. An
// item without '=' has an empty value; empty items are left out. A '%' not followed by two
// hex digits stands for itself.
QueryItems readQueryText(std::string_view query);

// Reads a query: every key an option of the description or one of "frame" and
// "download", each at most once, every value 1 to kMaxQueryValueLength characters of
// letters, digits and . _ + - / , : = @ % ^ # (all a command line and a config file take,
// the last two quoted), a flag's yes or no (true, false, 1, 0). Otherwise a 400 problem naming
// the key. A flag that is on is kept with an empty value (the bare --name), one that is
// off is left out.
std::variant<PreviewRequest, RequestProblem> readPreviewRequest(const QueryItems& query,
                                                                const ParameterDescription& d);

// The settings as command line arguments: "--yaw", "30", ...
std::vector<std::string> commandArguments(const PreviewRequest& request);

// The command line that writes what the preview shows: "tarvolk --yaw 30 --pictures 10 ...",
// a value with "#" or "^" in single quotes (--color '#0a8').
std::string commandLineText(const PreviewRequest& request);

// The same settings as a config file for --config: a comment line, then "name = value"
// lines of the options a config file may give (a value with "#" in double quotes), and a
// comment naming those it may not
// (-o, -C), which stay on the command line: "# and on the command line: --output walk.svg".
std::string configFileText(const PreviewRequest& request);

// A checked preview: the command line as the program reads it.
struct CheckedPreview {
  PreviewRequest request;
  CommandLine command;
};

// Settles the request's settings as the command line's (settleCommandLine, which here
// reads no file) and checks them against the server's limits. Problems: 400 for a command
// line the program refuses as a usage error, 422 for values it cannot draw (its own line,
// e.g. "--spine-density 3: gives 45 spine points, ...", or an --output whose last part
// names a folder, "films/", which the command line finds out only when it creates the file)
// and for a run beyond the limits (more frames or larger pictures than the server draws, no
// frames at all, a frame the run does not have, a frame of an animation). The problem names
// the option at fault when its message does.
std::variant<CheckedPreview, RequestProblem> checkPreview(const PreviewRequest& request,
                                                          const ParameterDescription& d,
                                                          const ServeLimits& limits);

// One of checkPreview's checks of a settled preview: its name, and the problem it finds, or
// nothing when the preview passes it.
struct PreviewCheck {
  const char* name;
  std::optional<RequestProblem> (*refusal)(const CheckedPreview& checked,
                                           const ParameterDescription& d,
                                           const ServeLimits& limits);
};

// checkPreview's checks in the order it runs them; the first that finds a problem answers.
std::span<const PreviewCheck> previewChecks();

// The 422 of a frame file whose name is longer than a tar archive's entry holds
// (kMaxTarNameLength), naming -o, whose pattern made it.
RequestProblem tarNameProblem(const std::string& name);

// The option a refusal line names first: "spine-density" for "--spine-density 3: ...",
// "pins" for "cannot draw 15 pins: ...", empty when it names none of the description.
std::string parameterNamedBy(std::string_view message, const ParameterDescription& d);

}  // namespace tarvolk
