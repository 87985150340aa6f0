// A checked run of the command line, from the change of folder to the last frame: where its
// animation's name leads, the console it speaks on, its sink, and the run itself.
#pragma once

#include <string>

#include "core/model.hpp"
#include "run/console.hpp"
#include "run/driver.hpp"
#include "run/output_choice.hpp"

namespace tarvolk {

// Enters directory (unless empty), resolves the animation's name (a binary animation is
// refused when it would go to a terminal), moves the dialogue to err when the animation goes
// to standard output, and runs the program into the sink the output asks for. With
// --no-clobber an animation whose file exists is refused here, before the banner, and the
// run's files are renamed into place only where nothing stands (withoutReplacing). Each failure
// is reported on the console as one line. Returns true when everything was written.
// Precondition: the values passed the command line's checks.
bool runWriting(Console& console, const ModelParameters& parameters, const RunSettings& settings,
                const std::string& directory, const OutputChoice& output);

}  // namespace tarvolk
