/*
 * Holds the one table of the command line's options, from which parsing, help and shell completion
 * work. makeOptionRows joins the general options, the options made from the model's parameter
 * rows, the run options, and --preset and --config into a vector that optionRows builds once and
 * then hands out unchanged. A run option carries an apply function that reads its text into a
 * CommandLine and returns a reason when it cannot; the other rows carry an action for their reader
 * to act on. Limits stand beside apply as data, and rowText puts them, defaults and format lists
 * into the placeholders of help and refusal texts.
 */
#include "cli/option_rows.hpp"

#include <array>
#include <cassert>
#include <climits>
#include <vector>

#include "cli/animation_option.hpp"
#include "core/value_text.hpp"
#include "output/colour.hpp"
#include "output/formats.hpp"
#include "output/image_settings.hpp"
#include "run/frame_pipeline.hpp"

namespace tarvolk {

namespace {

using Reason = std::optional<std::string>;

// --format's choices: the formats' names, in the order of their table.
constexpr auto kFormatChoices = [] {
  // The array takes its size from the format table at compile time, so a format added there
  // becomes a choice of --format without a change here.
  std::array<std::string_view, std::size(kFormatRows)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kFormatRows[i].name;
  return names;
}();
// The apply functions of these options compare against the same words again and repeat them in
// their refusals. A new mode has to be added in the choices, the comparison and the refusal alike.
constexpr std::string_view kHiddenLineChoices[] = {"show", "remove"};
constexpr std::string_view kBorderChoices[] = {"show", "none"};
constexpr std::string_view kShadingChoices[] = {"none", "flat"};

// --light's AZIMUTH,ELEVATION: two numbers and a comma between them.
Reason readLight(const std::string& text, Light& light) {
  // The text is split at its first comma: "135,45" gives azimuth 135 and elevation 45. With a
  // further comma, as in "1,2,3", the elevation's reader gets "2,3".
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return "expected AZIMUTH,ELEVATION in degrees, such as 135,45";
  // Both numbers are read into a light of their own and copied out only when both succeed, so a
  // bad elevation does not leave the caller with a new azimuth and an old elevation.
  Light read;
  if (auto error = parseReal(text.substr(0, comma), read.azimuth)) return "azimuth: " + *error;
  if (auto error = parseReal(text.substr(comma + 1), read.elevation)) {
    return "elevation: " + *error;
  }
  light = read;
  return std::nullopt;
}

// An output name means something for one animation file or for a pattern of frame files. The
// remaining formats have no use for it, and the --output row refers to this test as its
// takesFormat.
bool takesOutputName(OutputFormat format) {
  return isAnimation(format) || isPerFrame(format);
}

// --progress and --no-progress; the rows apply in their order, so --no-progress wins.
Reason setProgress(const std::string& text, ProgressMode mode, CommandLine& command) {
  bool on = false;
  if (auto error = parseFlag(text, on)) return error;
  // A flag read as off changes nothing: it neither sets its own mode nor undoes the one the other
  // option has set.
  if (on) command.settings.progress = mode;
  return std::nullopt;
}

// Each pair is an option's long name without dashes and its value as it would be typed, so the
// help can print it as "--yaw 30".
constexpr PresetValue kWalkingValues[] = {{"wave-amplitude", "1"}, {"yaw", "30"}, {"pitch", "25"}};

// A preset added here needs its name in kPresetChoices at the same position too; the static_assert
// below stops the build otherwise.
constexpr Preset kPresets[] = {
    {"walking", "a bending body seen from above at an angle, so that the chip walks",
     kWalkingValues},
};

// The row's choices are a plain list of names, so the presets' names are written a second time in
// that form.
constexpr std::string_view kPresetChoices[] = {"walking"};

constexpr std::string_view kShellChoices[] = {"bash", "zsh"};

constexpr bool choicesNameThePresets() {
  // The counts are compared first, so that the loop can use one index for both arrays without
  // leaving the shorter one. The names must then agree position by position, not merely as a set.
  if (std::size(kPresetChoices) != std::size(kPresets)) return false;
  for (std::size_t i = 0; i < std::size(kPresets); ++i) {
    if (kPresetChoices[i] != kPresets[i].name) return false;
  }
  return true;
}
static_assert(choicesNameThePresets(), "--preset's choices are the presets' names");

std::string formatNameList() {
  std::string names;
  // The separator goes before every name but the first, which leaves none at the end. The list is
  // used in the refusal of an unknown --format.
  for (const std::string_view name : kFormatChoices) {
    names += (names.empty() ? "" : ", ") + std::string(name);
  }
  return names;
}

// "name (help), ..." of every format, for --format.
std::string formatHelpList() {
  std::vector<std::string> items;
  for (const FormatRow& row : formatRows()) {
    // Takes the formats in table order, so the help lists the default format first.
    items.push_back(std::string(row.name) + " (" + row.help + ")");
  }
  return joinedList(items);
}

// What --quality does to each encoded format.
std::string qualityHelpList() {
  std::string list;
  for (const FormatRow& row : formatRows()) {
    // A format without words on quality has a null pointer here and is passed over; building a
    // string from null would be undefined.
    if (row.quality != nullptr) list += (list.empty() ? "" : "; ") + std::string(row.quality);
  }
  return list;
}

// The default names of the animation formats: "tarvolk.a, tarvolk.b or tarvolk.c".
std::string animationNameList() {
  std::vector<std::string> names;
  for (const FormatRow& row : formatRows()) {
    // Only formats that write one file for the whole run count here; per-frame names are shown
    // through patternExample instead.
    if (row.kind == FormatKind::animation) names.emplace_back(row.defaultName);
  }
  return joinedList(names);
}

// A pattern of per-frame names in the extension of the first per-frame format.
std::string patternExample() {
  for (const FormatRow& row : formatRows()) {
    // Table order decides which extension the example shows. In such a pattern %03d makes frame 7
    // "007", so that the files sort in frame order up to 999.
    if (row.kind == FormatKind::perFrame) return std::string("walk-%03d") + row.extension;
  }
  // Reached only when the table has no per-frame format; the example then goes without an
  // extension.
  return "walk-%03d";
}

// Used in place of a null takesFormat, so that the fills can call their test without checking it.
// A row without a test thus counts as taking every format.
bool anyFormat(OutputFormat) {
  return true;
}

// The help's words about the formats: "{formats}", the formats that take the row's option,
// "{other formats}" those that do not, and the lists of every format's help, quality help,
// animation formats, per-frame formats, animations' default names and a pattern example.
void fillFormatPlaceholders(const OptionRow& row, std::string& out) {
  bool (*const takes)(OutputFormat) = row.takesFormat != nullptr ? row.takesFormat : anyFormat;
  struct Fill {
    std::string_view placeholder;
    std::string (*text)(bool (*)(OutputFormat));
  };
  // The lambdas capture nothing, which lets them be stored as plain function pointers in a static
  // table. Each is handed the row's format test; those whose text does not depend on the row
  // ignore it.
  static constexpr Fill kFills[] = {
      {"{formats}", [](bool (*t)(OutputFormat)) { return formatNamesTaking(t); }},
      {"{other formats}", [](bool (*t)(OutputFormat)) { return formatNamesRefused(t); }},
      {"{format help}", [](bool (*)(OutputFormat)) { return formatHelpList(); }},
      {"{quality help}", [](bool (*)(OutputFormat)) { return qualityHelpList(); }},
      {"{animations}", [](bool (*)(OutputFormat)) { return formatNamesTaking(isAnimation); }},
      {"{per-frame formats}", [](bool (*)(OutputFormat)) { return formatNamesTaking(isPerFrame); }},
      {"{animation names}", [](bool (*)(OutputFormat)) { return animationNameList(); }},
      {"{pattern example}", [](bool (*)(OutputFormat)) { return patternExample(); }},
  };
  for (const Fill& fill : kFills) {
    // The text is looked up before its value is made, so a help text without this placeholder
    // costs only the search.
    std::size_t at = out.find(fill.placeholder);
    if (at == std::string::npos) continue;
    const std::string value = fill.text(takes);
    // Each search goes on behind the text just put in, so a value that contained its own
    // placeholder could not loop forever. The fills after this one search from the start again and
    // so also reach placeholders inside text inserted earlier.
    for (; at != std::string::npos; at = out.find(fill.placeholder, at + value.size())) {
      out.replace(at, fill.placeholder.size(), value);
    }
  }
}

std::string colourNameList() {
  std::string names;
  // Goes through the colour table itself, so the help and the refusals name whatever colours it
  // holds.
  for (const NamedColour& named : colourNames()) {
    names += (names.empty() ? "" : ", ") + std::string(named.name);
  }
  return names;
}

// orNone says whether the option also takes "none"; the refusal then offers that word, and
// otherwise does not suggest a value the option would turn down.
std::string notAColour(bool orNone) {
  return std::string("not a colour: #rrggbb, #rgb") + (orNone ? ", none" : "") + " or one of " +
         colourNameList();
}

Reason readColour(const std::string& text, Colour& colour) {
  // The caller's colour is written only after the text has been read, so a refused text leaves it
  // as it was.
  const std::optional<Colour> read = parseColour(text);
  if (!read) return notAColour(false);
  colour = *read;
  return std::nullopt;
}

// "none", in any case as the colours' names, gives no colour.
bool isNone(std::string_view text) {
  constexpr std::string_view kNone = "none";
  // Comparing the lengths first keeps kNone[i] within its four letters and turns down longer words
  // that merely start with "none".
  if (text.size() != kNone.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the letters A to Z are lowered, by hand, so the result does not depend on the locale as
    // tolower would: "None" and "NONE" both match.
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != kNone[i]) return false;
  }
  return true;
}

Reason readColourOrNone(const std::string& text, std::optional<Colour>& colour) {
  // "none" is tried before the colours and empties the optional, which is how no colour is stored.
  // The empty value returned next to it means something else: no reason to refuse.
  if (isNone(text)) {
    colour.reset();
    return std::nullopt;
  }
  const std::optional<Colour> read = parseColour(text);
  if (!read) return notAColour(true);
  colour = *read;
  return std::nullopt;
}

// Options that set up the run rather than the model. To add one, add a row here.
const OptionRow kRunRows[] = {
    {.name = "jobs",
     .shortName = "j",
     .valueName = "N",
     .help = "threads that compute the frames, 1 or more (1: one thread); at most {max} run. "
             "Every N writes the same files in the same order. Default: the hardware threads",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // parseSaturatedInt is given no limits, so a number outside the range can stand in the
       // settings after this succeeds. The range is kept in the row as min and max, as for the
       // other numeric options below.
       return parseSaturatedInt(text, command.settings.jobs);
     },
     .number = [](const CommandLine& command) -> double { return command.settings.jobs; },
     .min = 1,
     .max = kMaxFrameWorkers,
     .rangeRefusal = "the threads must be {min} or more (at most {max} run)",
     .openAbove = true,
     .machineDefault = true,
     .inConfig = true,
     .slider = {1, kMaxFrameWorkers, 1},
     .commandLineOnly = true},
    {.name = "directory",
     .shortName = "C",
     .valueName = "DIR",
     .help = "change to the existing folder DIR before writing anything: every output file, "
             "relative names included, lands in DIR",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // Only an empty name is refused here. Whether the folder exists is not looked at, and
       // nothing changes folder while the options are being read.
       if (text.empty()) return "an empty folder name";
       command.directory = text;
       return std::nullopt;
     },
     .commandLineOnly = true},
    {.name = "format",
     .valueName = "FORMAT",
     .help = "what to write: {format help}",
     .choices = kFormatChoices,
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // The name is looked up in the format table, not compared with words written here, so this
       // needs no change when a format is added.
       const std::optional<OutputFormat> format = formatNamed(text);
       if (!format) return "not one of " + formatNameList();
       command.output.format = *format;
       return std::nullopt;
     },
     .inConfig = true},
    {.name = "hidden-lines",
     .valueName = "MODE",
     .help = "show (the default): every line, the chip seen through as a wire frame; remove: "
             "only the pieces of the lines that no face of the chip hides, so that it looks "
             "solid, each piece a polyline of its own, in every format",
     .choices = kHiddenLineChoices,
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       if (text == "show") {
         command.settings.hiddenLines = HiddenLines::show;
       } else if (text == "remove") {
         command.settings.hiddenLines = HiddenLines::remove;
       } else {
         return "not one of show, remove";
       }
       return std::nullopt;
     },
     .inConfig = true},
    {.name = "animate",
     .valueName = "NAME=FROM:TO[:SHAPE]",
     .help = "move a real setting of the model or the view (NAME: its long option, such as "
             "yaw, pitch, body-length) from FROM in the first frame to TO in the last, along "
             "SHAPE: ramp (the default), ease (slow at both ends), loop (frame N + 1 would be "
             "the first again: yaw=0:360:loop turns the chip once, without a jump) or pingpong "
             "(there and back); more values, NAME=V0:V1:...[:ramp|ease], are keys spaced "
             "evenly over the run, at most {keys}. Given more than once, or as a list "
             "(yaw=0:360:loop,pitch=10:40), every setting given animates; one setting animates "
             "once. An animated setting wins over its fixed value, and the values derived "
             "from it follow it unless they are given. Every frame's values must be drawable",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // The row may be given more than once, and each time the animation already in the settings
       // is passed in, so what an earlier occurrence stored is there for the next one.
       return readAnimations(text, command.settings.animation);
     },
     .inConfig = true,
     .repeats = true},
    {.name = "output",
     .shortName = "o",
     .valueName = "FILE",
     .help = "the file of the animation ({animations}) instead of {animation names}, or the "
             "pattern of the {per-frame formats} pictures' names ({pattern example}: %d, or "
             "%0Nd, is the frame number); without --format its extension chooses the "
             "format. A file is written under a temporary name beside it and renamed when "
             "complete; a device, FIFO or socket is written in place; - is standard output",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // Just the empty name is turned down; "-" for standard output and a pattern with %d are
       // stored as typed and told apart later.
       if (text.empty()) return "an empty file name";
       command.output.name = text;
       return std::nullopt;
     },
     .takesFormat = takesOutputName,
     .commandLineOnly = true},
    {.name = "no-clobber",
     .shortName = "n",
     .help = "replace no file: a run whose animation file or any of whose frame files "
             "exists already is refused before anything is written, and a file that appears "
             "at a name while the run writes is kept (the run then fails). A device, FIFO, "
             "socket or standard output is written as ever",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // A flag has no value name, yet it comes through the same apply signature as the others, so
       // its on or off arrives as text too.
       return parseFlag(text, command.settings.noClobber);
     },
     .commandLineOnly = true},
    {.name = "frame",
     .valueName = "K",
     .help = "write frame K alone, from 1 to the number of pictures: its file named and "
             "written as in the whole run ({per-frame formats} and the plot-data files; "
             "not {animations}, which are one file of every frame)",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // onlyFrame is an optional whose empty state means every frame. Reading into a local first
       // keeps it empty when the text is refused.
       int frame = 0;
       if (auto error = parseSaturatedInt(text, frame)) return error;
       command.settings.onlyFrame = frame;
       return std::nullopt;
     },
     .number = [](const CommandLine& command) -> double {
       // Without --frame this gives the lowest allowed number, which lies within the row's limits
       // and so is no fault. It is a stopgap and no real default: "{default}" in this row's help
       // would print it.
       return command.settings.onlyFrame.value_or(kFirstFrame);
     },
     .min = kFirstFrame,
     .max = INT_MAX,
     .rangeRefusal = "a frame number is {min} or more",
     .commandLineOnly = true},
    {.name = "quiet",
     .shortName = "q",
     .help = "no banner, no file: lines and no progress line; a question the options leave "
             "open is asked on standard error when standard input is a terminal, and read "
             "without a prompt otherwise. With -o - the dialogue goes to standard error",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // Sets quiet alone. How the progress line and the questions then behave is left to the code
       // that reads the settings.
       return parseFlag(text, command.settings.quiet);
     },
     .commandLineOnly = true},
    {.name = "progress",
     .help = "show the progress line on standard error from the first frame, as plain lines "
             "where standard error is not a terminal (by default it shows on a terminal once "
             "a picture run has lasted a second)",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       return setProgress(text, ProgressMode::forced, command);
     },
     .commandLineOnly = true},
    {.name = "no-progress",
     .help = "never show the progress line; wins over --progress",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       return setProgress(text, ProgressMode::off, command);
     },
     .commandLineOnly = true},
    {.name = "size",
     .valueName = "PIXELS",
     .help =
         "width and height of the pictures (every format but {other formats}), which the picture "
         "square fills; from {min} to {max}. Default {default}",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       return parseSaturatedInt(text, command.output.image.size);
     },
     .number = [](const CommandLine& command) -> double { return command.output.image.size; },
     .min = kMinImageSize,
     .max = kMaxImageSize,
     .rangeRefusal = "the pictures' size must lie between {min} and {max} pixels",
     .takesFormat = isPicture,
     .inConfig = true,
     .slider = {32, 1024, 8}},
    {.name = "line-width",
     .valueName = "PIXELS",
     .help = "width of the picture's lines in pixels of a 480-pixel picture, scaled with "
             "--size so that the lines keep their look (every format but {other formats}); from "
             "{min} to "
             "{max}. Default {default}, and never thinner than one pixel unless given",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // Records that a width was given, whatever its value. Without it a width typed as the
       // default could not be told from no width at all, and the help promises a minimum of one
       // pixel only for the latter.
       command.output.image.lineWidthGiven = true;
       return parseReal(text, command.output.image.lineWidth);
     },
     .number = [](const CommandLine& command) { return command.output.image.lineWidth; },
     .min = kMinLineWidth,
     .max = kMaxLineWidth,
     .rangeRefusal = "the line width must lie between {min} and {max} pixels",
     .takesFormat = isPicture,
     .inConfig = true,
     .slider = {0.1, 8, 0.1}},
    {.name = "color",
     .valueName = "COLOUR",
     .help = "colour of the lines (every format but {other formats}): #rrggbb, #rgb or one of the "
             "names {colours}. "
             "Default black",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // Lines need a colour, so this uses the reader whose refusal does not offer "none", unlike
       // the background and the fill.
       return readColour(text, command.output.image.colours.line);
     },
     .takesFormat = isPicture,
     .inConfig = true},
    {.name = "background",
     .valueName = "COLOUR",
     .help = "colour of the picture around the chip (every format but {other formats}), or none: "
             "transparent. "
             "Default white",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // With "none" the optional is left empty, which stands for a transparent background and not
       // for white.
       return readColourOrNone(text, command.output.image.colours.background);
     },
     .takesFormat = isPicture,
     .inConfig = true},
    {.name = "fill",
     .valueName = "COLOUR",
     .help = "colour the chip's faces are filled with, beneath the lines (every format but {other "
             "formats}), or "
             "none; with --hidden-lines remove the chip looks solid. Default none",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // An empty fill leaves the faces unfilled. An explicit "none" and no --fill at all end in
       // the same value here, though the help treats them differently under flat shading.
       return readColourOrNone(text, command.output.image.colours.fill);
     },
     .takesFormat = isPicture,
     .inConfig = true},
    {.name = "shading",
     .valueName = "MODE",
     .help = "none (the default): the faces are filled in the --fill colour alone; flat: each "
             "face the viewer sees in a tone of the fill by the light that falls on it (see "
             "--light), so that the top and the sides read as a solid ({formats}). Flat "
             "removes the hidden lines (not with --hidden-lines show) and fills light grey "
             "#d0d0d0 unless --fill names a colour (not with --fill none)",
     .choices = kShadingChoices,
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // Only the mode is set. The effects the help describes on hidden lines and the fill colour
       // are not applied at this point, as the options they depend on may not have been read yet.
       if (text == "none") {
         command.output.image.shading.mode = ShadingMode::none;
       } else if (text == "flat") {
         command.output.image.shading.mode = ShadingMode::flat;
       } else {
         return "not one of none, flat";
       }
       return std::nullopt;
     },
     .takesFormat = takesShading,
     .inConfig = true},
    {.name = "light",
     .valueName = "AZIMUTH,ELEVATION",
     .help = "where the light of --shading flat comes from, in degrees in the picture: the "
             "azimuth counter-clockwise from the right (90 above, 180 the left), from -360 to "
             "360, and the elevation from the picture's plane toward the viewer, from 0 "
             "(grazing) to 90 (head on). A face takes 30% of the fill in its shadow and all of "
             "it facing the light. Default 135,45: from the upper left, in front",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       return readLight(text, command.output.image.shading.light);
     },
     .takesFormat = takesShading,
     .inConfig = true},
    {.name = "matte",
     .valueName = "COLOUR",
     .help = "colour a format without partial transparency ({formats}) lays a transparent "
             "background over, the edges blended with it. Default the background, or white "
             "when it is none",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // readColour needs a plain colour while the stored matte is an optional. Going through a
       // local keeps the matte empty on a refusal, and empty is what lets the background or white
       // be used instead.
       Colour matte;
       if (auto error = readColour(text, matte)) return error;
       command.output.image.colours.matte = matte;
       return std::nullopt;
     },
     .takesFormat = takesMatte,
     .inConfig = true},
    {.name = "border",
     .valueName = "MODE",
     .help = "show (the default): the pictures (every format but {other formats}) draw the "
             "border square of the picture around the chip; none: they leave it out, so that "
             "with --background none the chip stands alone. The plot-data files keep it",
     .choices = kBorderChoices,
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       if (text == "show") {
         // The words are the ones in kBorderChoices. "none" is a mode here and has nothing to do
         // with the missing colour of --background.
         command.output.image.border = BorderSquare::show;
       } else if (text == "none") {
         command.output.image.border = BorderSquare::none;
       } else {
         return "not one of show, none";
       }
       return std::nullopt;
     },
     .takesFormat = isPicture,
     .inConfig = true},
    {.name = "crop",
     .help = "crop the pictures ({formats}) to the smallest rectangle "
             "that holds every frame's drawing, its lines' width included, and a margin of 4% "
             "of its longer side: the same for every frame, width and height as they come "
             "(even for the videos), at most --size. The border, when shown, goes around "
             "the cropped rectangle. The frames are drawn twice: once to measure them",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       return parseFlag(text, command.output.image.crop);
     },
     .takesFormat = takesCrop,
     .inConfig = true},
    {.name = "delay",
     .valueName = "HUNDREDTHS",
     .help = "time each frame of the animation is shown, in hundredths of a second "
             "({formats}; a video runs at 100 / delay frames a second); from {min} "
             "to {max}. Default {default}",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // Stored in hundredths of a second, as typed: a delay of 4 gives a video 100 / 4 = 25
       // frames a second.
       return parseSaturatedInt(text, command.output.image.delay);
     },
     .number = [](const CommandLine& command) -> double { return command.output.image.delay; },
     .min = kMinFrameDelay,
     .max = kMaxFrameDelay,
     .rangeRefusal = "the delay must lie between {min} and {max} hundredths of a second",
     .takesFormat = isAnimation,
     .inConfig = true,
     .slider = {1, 100, 1}},
    {.name = "fps",
     .valueName = "F",
     .help = "frames a second instead of --delay (not both): a video runs at F to a "
             "thousandth, the other animations show each frame for the nearest whole "
             "hundredths of 100 / F; from {min} to {max}",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // The rate is kept in an optional of its own and not turned into a delay here, for two
       // reasons: a later step can still see that both options were given, and a video can use the
       // exact rate. For other animations 30 frames a second means 100 / 30 = 3.33, shown as 3
       // hundredths.
       double fps = 0;
       if (auto error = parseReal(text, fps)) return error;
       command.output.fps = fps;
       return std::nullopt;
     },
     .number =
         [](const CommandLine& command) {
           // Without --fps this gives the lowest allowed rate so that the row's limits hold. The
           // help therefore names no default, which would be this number and not the rate in use.
           return command.output.fps.value_or(kMinFramesPerSecond);
         },
     .min = kMinFramesPerSecond,
     .max = kMaxFramesPerSecondOption,
     .rangeRefusal = "the frame rate must lie between {min} and {max} frames a second",
     .takesFormat = isAnimation,
     .inConfig = true,
     .slider = {kMinFramesPerSecond, kMaxFramesPerSecondOption, kMinFramesPerSecond}},
    {.name = "loop",
     .valueName = "N",
     .help = "how often the animation plays ({formats}): 0, forever (the default), or N times "
             "in all, up to {max}",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // 0 stands for playing forever and is the lower limit of the range, so it must not be taken
       // for a missing value.
       return parseSaturatedInt(text, command.output.image.plays);
     },
     .number = [](const CommandLine& command) -> double { return command.output.image.plays; },
     .min = kPlaysForever,
     .max = kMaxPlays,
     .rangeRefusal = "the plays must lie between {min} (forever) and {max}",
     .takesFormat = takesLoop,
     .inConfig = true,
     .slider = {0, 10, 1}},
    {.name = "quality",
     .valueName = "Q",
     .help = "the encoder's quality from {min} (smallest file) to {max} (best pictures): "
             "{quality help}",
     .apply = [](const std::string& text, CommandLine& command) -> Reason {
       // Read into a local first, so that quality stays empty unless a number was read; empty
       // tells that the user chose none.
       int quality = 0;
       if (auto error = parseSaturatedInt(text, quality)) return error;
       command.output.quality = quality;
       return std::nullopt;
     },
     .number = [](const CommandLine& command) -> double {
       // Falls back to the lowest quality only to have a number within the limits. As with
       // --frame, it must not be shown as the default.
       return command.output.quality.value_or(kMinQuality);
     },
     .min = kMinQuality,
     .max = kMaxQuality,
     .rangeRefusal = "the quality must lie between {min} and {max}",
     .takesFormat = isEncoded,
     .inConfig = true},
};

// The sliders of the parameter options; a parameter without one takes the slider of its
// unit (parameter_description.cpp).
struct ParameterSlider {
  ParameterId id;
  SliderHint hint;
};
// Looked up by id, so the order of the entries is free; if an id stood here twice, the first entry
// would count. The ranges serve a control on a page and do not limit what the option accepts.
constexpr ParameterSlider kParameterSliders[] = {
    {ParameterId::bodyLength, {1, 40, 0.1}},
    {ParameterId::rowSpacing, {0.5, 10, 0.1}},
    {ParameterId::bodyWidth, {0.1, 10, 0.1}},
    {ParameterId::bodyThickness, {0.1, 5, 0.05}},
    {ParameterId::pinTipLength, {0.1, 5, 0.05}},
    {ParameterId::pinPointLength, {0.1, 5, 0.05}},
    {ParameterId::pinWidth, {0.05, 2, 0.01}},
    {ParameterId::pinStandoff, {0.01, 2, 0.01}},
    {ParameterId::pinShoulderHeight, {0.05, 3, 0.05}},
    {ParameterId::pinTipWidth, {0.01, 1, 0.01}},
    {ParameterId::waveAmplitude, {-5, 5, 0.05}},
    {ParameterId::waveLength, {1, 60, 0.1}},
    {ParameterId::pictureSize, {1, 50, 0.1}},
    {ParameterId::viewOffsetX, {-25, 25, 0.05}},
    {ParameterId::viewOffsetY, {-25, 25, 0.05}},
    {ParameterId::viewOffsetZ, {-25, 25, 0.05}},
    {ParameterId::spineDensity, {0, 24, 2}},
    {ParameterId::frameCount, {1, 100, 1}},
    {ParameterId::pinCount, {0, 40, 2}},
};

SliderHint parameterSlider(ParameterId id) {
  for (const ParameterSlider& s : kParameterSliders) {
    if (s.id == id) return s.hint;
  }
  // A hint with nothing set tells the reader of the row that the parameter has no slider of its
  // own.
  return {};
}

// Turns a row of the parameter table into an option row, so that a parameter becomes an option
// without being written out here. There is no apply function: the action and the parameter's id
// tell the reader which value to set. The help is the bare meaning; limits and defaults are added
// when the help text is made.
OptionRow parameterOption(const ParameterRow& row) {
  // Designated initialisers must follow the order in which OptionRow declares its fields, and a
  // field left out takes its default. A field added here has to keep to that order.
  return {.name = row.option,
          .valueName = row.valueName,
          .help = row.meaning,
          .group = row.role == ParameterRole::model ? OptionGroup::model : OptionGroup::run,
          .action = OptionAction::parameter,
          .parameter = row.id,
          .inConfig = true,
          .slider = parameterSlider(row.id)};
}

// Appends only the parameters of one role, in the order of their table, so that the caller decides
// which role comes first.
void addParameterOptions(std::vector<OptionRow>& rows, ParameterRole role) {
  for (const ParameterRow& row : parameterRows()) {
    if (row.role == role) rows.push_back(parameterOption(row));
  }
}

std::vector<OptionRow> makeOptionRows() {
  // The order of this vector is the order in which the options appear within each group of the
  // help and in the completion scripts, and it gives each row its index.
  std::vector<OptionRow> rows = {
      {.name = "help",
       .shortName = "h",
       .help = "print this help and end",
       .group = OptionGroup::general,
       .action = OptionAction::help},
      {.name = "version",
       .help = "print the version and end",
       .group = OptionGroup::general,
       .action = OptionAction::version},
      {.name = "completion",
       .valueName = "SHELL",
       .help = "print the completion script of the shell, bash or zsh, made from these "
               "options, and end",
       .choices = kShellChoices,
       .group = OptionGroup::general,
       .action = OptionAction::completion},
      {.name = "serve",
       .valueName = "[ADDRESS:]PORT",
       .missingValue = "--serve: needs [ADDRESS:]PORT, e.g. --serve 8080",
       .help = "serve a page for finding a look in a browser instead of writing files, on "
               "127.0.0.1 unless an address is given, until SIGINT, SIGTERM or SIGHUP; takes "
               "no other option",
       .group = OptionGroup::general,
       .action = OptionAction::serve},
  };
  // Model parameters come before the answers, the values the program can also ask for. Both must
  // be added before the run options to keep the answers at the head of the Run section.
  addParameterOptions(rows, ParameterRole::model);
  addParameterOptions(rows, ParameterRole::answer);
  // The run rows are copied in. Pointers handed out later therefore point into this vector, and a
  // row taken from kRunRows itself would not be one of them.
  rows.insert(rows.end(), std::begin(kRunRows), std::end(kRunRows));
  // Has no apply function, since a preset stands for several options; its action tells the reader
  // to look the name up with findPreset.
  rows.push_back({.name = "preset",
                  .valueName = "NAME",
                  .help = "start from a named look; the config file and the options override it",
                  .choices = kPresetChoices,
                  .action = OptionAction::preset,
                  .inConfig = true});
  // Carries its own action because the value names a file full of further settings. The value name
  // FILE also makes takesFileName true, so completion offers file names.
  rows.push_back({.name = "config",
                  .valueName = "FILE",
                  .help = "read settings from FILE, one 'name = value' a line, the names being "
                          "the long options without dashes, but not those that say where the "
                          "run writes, such as -o and -C; '#' starts a comment, but not in a "
                          "value in double quotes (fill = \"#d0d0d0\"). Given more than once, "
                          "a later file overrides an earlier one; the options override them all",
                  .action = OptionAction::config});
  return rows;
}

}  // namespace

std::span<const OptionRow> optionRows() {
  // Built on the first call, which the language makes safe even when threads race for it, and
  // never changed afterwards. That is why pointers to rows, and the indices of optionIndex, can be
  // kept while the program runs.
  static const std::vector<OptionRow> rows = makeOptionRows();
  return rows;
}

// Takes the long name without dashes and compares it exactly, case included: "jobs" is found,
// while "--jobs" and the short "j" give null.
const OptionRow* findOptionRow(std::string_view name) {
  for (const OptionRow& row : optionRows()) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

bool takesFileName(const OptionRow& row) {
  // The value name shown in the help is also what decides this, so renaming FILE in a row would
  // stop file completion for it. Null is tested first, as a string_view cannot be made from it,
  // and the view makes == compare letters instead of addresses.
  return row.valueName != nullptr && std::string_view(row.valueName) == "FILE";
}

bool takesFolderName(const OptionRow& row) {
  // Works as takesFileName does, for the word DIR, which --directory uses.
  return row.valueName != nullptr && std::string_view(row.valueName) == "DIR";
}

std::size_t optionIndex(const OptionRow& row) {
  const std::span<const OptionRow> rows = optionRows();
  // The row must be the very element of the table, not a copy of it: the index is the distance
  // from the first element, 0 for --help and 1 for --version. In a build without assertions a copy
  // would go unnoticed and the subtraction would be undefined.
  assert(&row >= rows.data() && &row < rows.data() + rows.size() && "a row of optionRows()");
  return static_cast<std::size_t>(&row - rows.data());
}

const OptionRow* optionRowOfParameter(ParameterId id) {
  // A parameter may have no option, which gives null here and must be passed on before its option
  // name is read. Otherwise the name leads to the row that parameterOption made from it.
  const ParameterRow* parameter = optionRowOf(id);
  return parameter == nullptr ? nullptr : findOptionRow(parameter->option);
}

std::span<const Preset> presets() {
  // The presets are constants that last as long as the program, so the span and pointers into it
  // can be kept.
  return kPresets;
}

// Compares the name exactly, capitals included, and gives null for an unknown one, which the
// caller has to check.
const Preset* findPreset(std::string_view name) {
  for (const Preset& preset : kPresets) {
    if (name == preset.name) return &preset;
  }
  return nullptr;
}

std::string rowText(const OptionRow& row, std::string_view text) {
  std::string out(text);
  // Format lists go in first, so that a "{min}" or "{max}" inside a format's own words is filled
  // by the number step below with this row's limits.
  fillFormatPlaceholders(row, out);
  // known tells whether the row can supply the number. An unknown placeholder stays in the text as
  // written, which makes the mistake visible where a made-up 0 would hide it.
  struct Fill {
    std::string_view placeholder;
    bool known;
    double value;
  };
  // Limits count as known when the row reads a number or its range is not empty. The default is
  // read from a fresh CommandLine, so it cannot drift from the real one; --jobs is left out
  // because its default depends on the machine. All entries are worked out up front, hence the
  // null check before row.number is called.
  const Fill fills[] = {
      {"{min}", row.number != nullptr || row.max > row.min, row.min},
      {"{max}", row.number != nullptr || row.max > row.min, row.max},
      {"{default}", row.number != nullptr && !row.machineDefault,
       row.number != nullptr ? row.number(CommandLine{}) : 0},
      {"{pins}", true, kBuiltInPinCount},
      {"{keys}", true, kMaxAnimationKeys},
  };
  // Only the first occurrence is replaced, and the 9 is the length of "{colours}", so the two must
  // change together.
  if (const std::size_t at = out.find("{colours}"); at != std::string::npos) {
    out.replace(at, 9, colourNameList());
  }
  for (const Fill& fill : fills) {
    if (!fill.known) continue;
    const std::string value = numberText(fill.value);
    // Continues behind the inserted number, so each occurrence is filled once, and a text may use
    // the same placeholder several times.
    for (std::size_t at = out.find(fill.placeholder); at != std::string::npos;
         at = out.find(fill.placeholder, at + value.size())) {
      out.replace(at, fill.placeholder.size(), value);
    }
  }
  return out;
}

std::string optionNames(const OptionRow& row) {
  std::string names = std::string("--") + row.name;
  // The short name goes in front: "-j,--jobs", or just "--size" for an option without one. The
  // help measures this text against its name column, so a longer separator can push descriptions
  // onto a line of their own.
  if (row.shortName != nullptr) names = std::string("-") + row.shortName + "," + names;
  return names;
}

}  // namespace tarvolk
