// Finding the encoder module (frame_encoder.hpp). A process that has the module's code
// linked in (the tests) uses it as it is; the program loads tarvolk-encoders.so the first
// time a run writes an encoded format: from the folder of the executable (the build tree),
// else from LIBDIR/tarvolk/encoders beside the executable's folder (an installed tree,
// wherever it was moved), else from the folder it was configured to be installed in. A run
// of the other formats never loads libwebp or FFmpeg's libraries, which would take it
// several times longer to start.
#pragma once

#include <string>

#include "output/frame_encoder.hpp"

namespace tarvolk {

// The module's factories, or nullptr with error set to why it could not be loaded (the
// loader's words, naming the file). The module stays loaded until the process ends.
// Thread-safe; the first call loads.
const EncoderFactories* encoderFactories(std::string& error);

}  // namespace tarvolk
