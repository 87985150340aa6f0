// The output choice: the formats' names, which of them are animations and pictures, the
// animation's file name, and the sink made for each format.
#include "app/output_choice.hpp"

#include <gtest/gtest.h>

#include <string>

#include "output/frame_store.hpp"
#include "output/gif_writer.hpp"
#include "output/png_writer.hpp"
#include "output/svg_writer.hpp"

namespace tarvolk {
namespace {

TEST(OutputChoiceTest, NamesTheFormatsAndTheirFiles) {
  struct Case {
    const char* name;
    OutputFormat format;
    bool animation;
    bool picture;
  };
  const Case kCases[] = {{"dat", OutputFormat::dat, false, false},
                         {"gif", OutputFormat::gif, true, true},
                         {"png", OutputFormat::png, false, true},
                         {"svg", OutputFormat::svg, true, true}};
  for (const Case& c : kCases) {
    EXPECT_EQ(formatName(c.format), std::string(c.name));
    EXPECT_EQ(formatNamed(c.name), c.format) << c.name;
    EXPECT_EQ(isAnimation(c.format), c.animation) << c.name;
    EXPECT_EQ(isPicture(c.format), c.picture) << c.name;
  }
  EXPECT_FALSE(formatNamed("jpeg").has_value());
  EXPECT_EQ(animationName(OutputChoice{OutputFormat::gif, "", {}}), "tarvolk.gif");
  EXPECT_EQ(animationName(OutputChoice{OutputFormat::svg, "", {}}), "tarvolk.svg");
  EXPECT_EQ(animationName(OutputChoice{OutputFormat::svg, "x.svg", {}}), "x.svg");
}

TEST(OutputChoiceTest, MakesTheSinkOfTheFormat) {
  DirectoryStore store;
  for (const OutputFormat format :
       {OutputFormat::dat, OutputFormat::gif, OutputFormat::png, OutputFormat::svg}) {
    const auto sink = makeSink(OutputChoice{format, "", {}}, 12.5, store);
    ASSERT_NE(sink, nullptr) << formatName(format);
    EXPECT_EQ(dynamic_cast<PlotFileSink*>(sink.get()) != nullptr, format == OutputFormat::dat);
    EXPECT_EQ(dynamic_cast<GifSink*>(sink.get()) != nullptr, format == OutputFormat::gif);
    EXPECT_EQ(dynamic_cast<PngSink*>(sink.get()) != nullptr, format == OutputFormat::png);
    EXPECT_EQ(dynamic_cast<SvgSink*>(sink.get()) != nullptr, format == OutputFormat::svg);
  }
}

}  // namespace
}  // namespace tarvolk
