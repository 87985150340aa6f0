// The range of the time each frame of an animation is shown, in hundredths of a second:
// the settings are checked against it, and the encoder module, which does not see the
// settings, takes delays within it.
#pragma once

namespace tarvolk {

inline constexpr int kMinFrameDelay = 1;
inline constexpr int kMaxFrameDelay = 65535;  // the largest delay of 16 bits

}  // namespace tarvolk
