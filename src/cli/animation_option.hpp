// The value of --animate: NAME=FROM:TO[:SHAPE], or more keys NAME=V0:V1:...:VK[:SHAPE], and
// several of them separated by commas ("yaw=0:360:loop,pitch=10:40"). NAME is a parameter
// option whose value is a real number; the counts and the picture's own settings (its size
// in pixels, line width, colours, delay, ...) do not change over a run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/animation.hpp"
#include "core/parameters.hpp"

namespace tarvolk {

// Whether --animate takes the parameter: one with an option whose value is a real number.
bool isAnimatable(const ParameterRow& row);

// The names of every parameter that can be animated, "body-length, row-spacing, ...".
std::string animatableNames();

// Reads the animations of text into animation, after those it holds. Returns the reason of
// the first that does not read (a usage error), and then adds none of text's: a name that
// is not an animatable setting (saying why: a count, a setting of the picture, unknown), a
// key that is not a number, fewer than two keys or more than kMaxAnimationKeys, an unknown
// shape, loop or pingpong with more than two keys, and a setting animated twice, in text or
// before it.
std::optional<std::string> readAnimations(std::string_view text, Animation& animation);

}  // namespace tarvolk
