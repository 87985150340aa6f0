/*
 * Turns the output options of a run into a sink that writes it. settleOutputFormat comes first: it
 * may change the choice's format and, for a per-frame format, parses the name into frameNames. The
 * small functions after it read the settled choice and fall back to the format row's defaults or
 * the image delay where an option is absent. The makeSink overloads funnel into the last one,
 * which gathers these values in a SinkOrder and hands it to the format row's own makeSink.
 */
#include "run/output_choice.hpp"

#include "core/parameters.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#include "core/value_text.hpp"

namespace tarvolk {

namespace {

// The extensions of the formats that -o can name, for the usage errors: ".a, .b or .c".
std::string namedExtensions() {
  std::vector<std::string> extensions;
  for (const FormatRow& row : formatRows()) {
    if (row.kind != FormatKind::plotFiles) extensions.emplace_back(row.extension);
  }
  return joinedList(extensions);
}

std::optional<std::string> readFrameNames(OutputChoice& choice) {
  const std::string& name = choice.name;
  if (!looksLikeFrameNamePattern(name)) {
    return std::string("--format ") + formatName(choice.format) +
           " writes a file per frame: give a name with %d for the frame number (as in "
           "walk-%03d" +
           formatRow(choice.format).extension + ")";
  }
  // Parsed into a local value, so a pattern that is refused leaves choice.frameNames as it was.
  FrameNamePattern pattern;
  const std::string why = parseFrameNamePattern(name, pattern);
  if (!why.empty()) return "the frame names' pattern " + why;
  choice.frameNames = std::move(pattern);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> settleOutputFormat(OutputChoice& choice, bool formatGiven) {
  const std::string& name = choice.name;
  // Without a name the format stands as it is and frameNames stays empty, which later selects the
  // default names.
  if (name.empty()) return std::nullopt;
  const std::optional<OutputFormat> named = formatOfFileName(name);
  if (!formatGiven) {
    // Tested before the missing extension, so that "-" gets the message about standard output.
    // With --format given, "-" does not come here.
    if (name == "-") {
      return "standard output has no name to tell the format by: give --format " +
             formatNamesTaking(isAnimation);
    }
    if (!named) {
      return "the format cannot be told from the name: end it in " + namedExtensions() +
             ", or give --format";
    }
    // From here on choice.format is final; the per-frame test below depends on it.
    choice.format = *named;
  } else if (named && *named != choice.format) {
    return std::string("the name ends in ") + formatRow(*named).extension + ", but the format is " +
           formatName(choice.format);
  }
  if (isPerFrame(choice.format)) return readFrameNames(choice);
  return std::nullopt;
}

std::string animationName(const OutputChoice& choice) {
  assert(isAnimation(choice.format) && "only an animation is one named file");
  if (!choice.name.empty()) return choice.name;
  return formatRow(choice.format).defaultName;
}

// Looks at frameNames and not at the name, so a pattern given with -o counts once
// settleOutputFormat has parsed it.
FrameNamePattern frameNamePattern(const OutputChoice& choice) {
  return choice.frameNames ? *choice.frameNames : defaultFrameNames(choice.format);
}

int frameDelay(const OutputChoice& choice) {
  if (!choice.fps) return choice.image.delay;
  assert(*choice.fps >= kMinFramesPerSecond && *choice.fps <= kMaxFramesPerSecondOption &&
         "a frame rate out of range");
  // At 40 frames per second, 100 / 40 = 2.5 rounds away from zero to 3 hundredths. The bounds are
  // long because std::clamp needs the one type that lround returns.
  return static_cast<int>(std::clamp(std::lround(100.0 / *choice.fps), 1L, long{kMaxFrameDelay}));
}

FrameRate frameRate(const OutputChoice& choice) {
  if (!choice.fps) return FrameRate{100, choice.image.delay};
  // For 12.5 frames per second this is 12500; the common divisor with 1000 is 500, which gives
  // 25/2. The lowest rate, 0.01, still gives 10 thousandths, so the numerator does not become 0.
  const auto thousandths = static_cast<int>(std::lround(*choice.fps * 1000.0));
  const int common = std::gcd(thousandths, 1000);
  return FrameRate{thousandths / common, 1000 / common};
}

std::unique_ptr<FrameSink> makeSink(const OutputChoice& choice, double pictureSize,
                                    FrameStore& store, FileCalls calls) {
  return makeSink(choice, pictureSize, store, std::nullopt, calls);
}

std::unique_ptr<FrameSink> makeSink(const OutputChoice& choice, double pictureSize,
                                    FrameStore& store, const std::optional<OutputTarget>& target,
                                    FileCalls calls) {
  // The overload called below takes the picture size from the parameters, so the caller's size
  // replaces the built-in one.
  ModelParameters parameters = builtInParameters();
  parameters.pictureSize = pictureSize;
  return makeSink(choice, parameters, Animation{}, store, target, calls);
}

std::unique_ptr<FrameSink> makeSink(const OutputChoice& choice, const ModelParameters& parameters,
                                    const Animation& animation, FrameStore& store,
                                    const std::optional<OutputTarget>& target, FileCalls calls) {
  const double pictureSize = parameters.pictureSize;
  SinkOrder order;
  order.parameters = parameters;
  order.animation = animation;
  order.image = choice.image;
  order.delay = frameDelay(choice);
  order.rate = frameRate(choice);
  order.quality = choice.quality;
  order.pictureSize = pictureSize;
  // The order carries the caller's store by address, not a copy of it.
  order.store = &store;
  order.calls = calls;
  if (isAnimation(choice.format)) {
    order.name = animationName(choice);
    // Uses order.name, so the name has to be set first.
    order.target = target.value_or(OutputTarget{TargetKind::replaceFile, order.name});
  } else {
    order.frameNames = frameNamePattern(choice);
  }
  return formatRow(choice.format).makeSink(order);
}

}  // namespace tarvolk
