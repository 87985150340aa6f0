// What a run writes: plot-data files, a looping GIF, PNG pictures or an animated SVG, the
// name of an animation's file and the pictures' settings; and the sink that writes them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "output/frame_sink.hpp"
#include "output/frame_store.hpp"
#include "output/image_settings.hpp"

namespace tarvolk {

enum class OutputFormat { dat, gif, png, svg };

struct OutputChoice {
  OutputFormat format = OutputFormat::dat;
  std::string name;       // the animation's file (gif, svg); empty: tarvolk.gif or tarvolk.svg
  ImageSettings image{};  // the pictures' size, line width and delay (gif, png, svg)
};

// "dat", "gif", "png", "svg", and back; nothing for any other name.
const char* formatName(OutputFormat format);
std::optional<OutputFormat> formatNamed(std::string_view name);

// gif and svg: the whole run is one file, named by -o.
bool isAnimation(OutputFormat format);
// gif, png and svg: the frames are drawn as pictures of the image settings.
bool isPicture(OutputFormat format);

// The file an animation is written to: the choice's name, or the format's default.
std::string animationName(const OutputChoice& choice);

// The sink for the choice: the plot-data files through store, or the pictures over a
// picture square of side pictureSize, written through calls (a run in memory passes
// MemoryFiles::calls()). Preconditions: the image settings are valid, pictureSize > 0 for
// the pictures.
std::unique_ptr<FrameSink> makeSink(const OutputChoice& choice, double pictureSize,
                                    FrameStore& store, FileCalls calls = posixFileCalls());

}  // namespace tarvolk
