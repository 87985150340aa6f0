/*
 * Turns the text of an animation option into entries of an Animation. The text is cut at commas
 * into items, each item at its first "=" into a name and its values, and the values at colons. The
 * name is looked up first, then the values and shape are read, and only then is the setting
 * checked against those already held and appended. Each step returns an error text, or nothing on
 * success, and the first error ends the reading.
 */
#include "cli/animation_option.hpp"

#include <array>
#include <cstddef>

#include "cli/option_rows.hpp"
#include "core/value_text.hpp"

namespace tarvolk {

namespace {

using Reason = std::optional<std::string>;

constexpr const char* kForm = "NAME=FROM:TO[:SHAPE]";

struct ShapeWord {
  std::string_view name;
  AnimationShape shape;
};
constexpr ShapeWord kShapeWords[] = {{"ramp", AnimationShape::ramp},
                                     {"ease", AnimationShape::ease},
                                     {"loop", AnimationShape::loop},
                                     {"pingpong", AnimationShape::pingpong}};

// Why the name cannot be animated, or nothing with its row.
Reason findAnimatableRow(std::string_view name, const ParameterRow*& found) {
  // found is set only on success. Otherwise the order of the tests picks the message: a parameter
  // that is no real number, then another known option, then an unknown name.
  const std::string shown = inQuotes(name);
  const ParameterRow* row = findParameterOption(name);
  if (row != nullptr && isAnimatable(*row)) {
    found = row;
    return std::nullopt;
  }
  const std::string which = "; the settings that animate are " + animatableNames();
  if (row != nullptr) return shown + " is a whole number, which does not animate" + which;
  if (findOptionRow(name) != nullptr) {
    return shown +
           " is not a real setting of the model or the view (the picture's own "
           "settings and the run's stay the same for the whole run)" +
           which;
  }
  return "no setting named " + shown + which;
}

std::optional<AnimationShape> findShape(std::string_view word) {
  for (const ShapeWord& s : kShapeWords) {
    if (word == s.name) return s.shape;
  }
  return std::nullopt;
}

// The parts of "FROM:TO[:...]" split at the colons.
struct Parts {
  // One slot more than the longest valid value, kMaxAnimationKeys keys and a shape. The views
  // point into the text that was split, which must outlive them.
  std::array<std::string_view, kMaxAnimationKeys + 2> part{};
  int count = 0;
  bool tooMany = false;
};

// Gives at least one part, even for an empty text, so the last part can be read without a check. A
// separator at the end gives an empty last part.
Parts splitAt(std::string_view text, char separator) {
  Parts parts;
  for (;;) {
    const std::size_t end = text.find(separator);
    if (parts.count == static_cast<int>(parts.part.size())) {
      parts.tooMany = true;
      return parts;
    }
    parts.part[static_cast<std::size_t>(parts.count++)] = text.substr(0, end);
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

std::string tooManyKeys() {
  return "more than the " + std::to_string(kMaxAnimationKeys) + " values a setting may go through";
}

// Reads "V0:V1[:...][:SHAPE]" into the setting's keys and shape.
Reason readKeys(std::string_view text, AnimatedSetting& setting) {
  const Parts parts = splitAt(text, ':');
  if (parts.tooMany) return tooManyKeys();
  int keys = parts.count;
  // Only the last part can be a shape: "0:360:loop" has three parts and two keys, while "0:loop"
  // is left with one key and fails below. A misspelled shape is read as a number, hence the list
  // of shapes in that error.
  if (const auto shape = findShape(parts.part[static_cast<std::size_t>(parts.count - 1)])) {
    setting.shape = *shape;
    setting.shapeGiven = true;
    --keys;
  }
  if (keys < 2) return std::string("needs at least two values, as in ") + kForm;
  if (keys > kMaxAnimationKeys) return tooManyKeys();
  for (int i = 0; i < keys; ++i) {
    const std::string part(parts.part[static_cast<std::size_t>(i)]);
    double& key = setting.keys[static_cast<std::size_t>(i)];
    if (auto error = parseReal(part, key)) {
      return inQuotes(part) + ": " + *error + " (the shapes are ramp, ease, loop, pingpong)";
    }
  }
  setting.keyCount = keys;
  const bool roundTrip =
      setting.shape == AnimationShape::loop || setting.shape == AnimationShape::pingpong;
  if (roundTrip && keys > 2) {
    return std::string("more than two values go with ramp or ease, not with ") +
           shapeName(setting.shape);
  }
  return std::nullopt;
}

Reason readOne(std::string_view item, Animation& animation) {
  const std::size_t equals = item.find('=');
  if (equals == std::string_view::npos) return inQuotes(item) + ": not " + kForm;
  AnimatedSetting setting;
  const ParameterRow* row = nullptr;
  if (auto error = findAnimatableRow(item.substr(0, equals), row)) return error;
  setting.parameter = row->id;
  if (auto error = readKeys(item.substr(equals + 1), setting)) {
    return std::string(row->option) + ": " + *error;
  }
  // The animation passed in is the working copy, so this finds duplicates from earlier in the same
  // text as well as those held before it.
  if (findAnimated(animation, row->id) != nullptr) {
    return std::string(row->option) + " is animated twice (a setting animates once a run)";
  }
  if (animation.count == kMaxAnimatedSettings) {
    return "more than the " + std::to_string(kMaxAnimatedSettings) + " settings a run animates";
  }
  animation.settings[static_cast<std::size_t>(animation.count++)] = setting;
  return std::nullopt;
}

}  // namespace

bool isAnimatable(const ParameterRow& row) {
  return row.option != nullptr && row.real != nullptr;
}

std::string animatableNames() {
  std::string names;
  for (const ParameterRow& row : parameterRows()) {
    if (isAnimatable(row)) names += (names.empty() ? "" : ", ") + std::string(row.option);
  }
  return names;
}

Reason readAnimations(std::string_view text, Animation& animation) {
  // Items are added to a copy, which replaces the caller's animation only once every item has
  // read.
  Animation read = animation;
  for (;;) {
    const std::size_t end = text.find(',');
    const std::string_view item = text.substr(0, end);
    // Reached for an empty text and for a stray comma, as at the end of "yaw=0:360,".
    if (item.empty()) return std::string("an empty animation: write ") + kForm;
    if (auto error = readOne(item, read)) return error;
    // Must come before the prefix is removed: npos + 1 wraps to 0, and the last item would be read
    // again.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  animation = read;
  return std::nullopt;
}

}  // namespace tarvolk
