// The output choice: the formats' names, which of them are animations, pictures and encoded
// formats, the animation's file name, the frame time from --delay or --fps, and the sink
// made for each format.
#include "app/output_choice.hpp"

#include <gtest/gtest.h>

#include <string>

#include "output/encoded_file_sink.hpp"
#include "output/frame_store.hpp"
#include "output/gif_writer.hpp"
#include "output/png_writer.hpp"
#include "output/svg_writer.hpp"

namespace tarvolk {
namespace {

// Sets only the format and the name and leaves the other fields at their defaults. An empty name
// stands for no name given, which is what makes animationName fall back to the format's own file
// name.
OutputChoice choiceOf(OutputFormat format, std::string name = "") {
  OutputChoice choice;
  choice.format = format;
  choice.name = std::move(name);
  return choice;
}

TEST(OutputChoiceTest, NamesTheFormatsAndTheirFiles) {
  struct Case {
    const char* name;
    OutputFormat format;
    bool animation;
    bool picture;
    bool encoded;
    const char* defaultFile;  // nullptr: not one file
  };
  // The three traits are independent columns: png is a picture but no animation, gif and svg are
  // both without being encoded, and dat is none of them.
  const Case kCases[] = {{"dat", OutputFormat::dat, false, false, false, nullptr},
                         {"gif", OutputFormat::gif, true, true, false, "tarvolk.gif"},
                         {"png", OutputFormat::png, false, true, false, nullptr},
                         {"svg", OutputFormat::svg, true, true, false, "tarvolk.svg"},
                         {"webp", OutputFormat::webp, true, true, true, "tarvolk.webp"},
                         {"mp4", OutputFormat::mp4, true, true, true, "tarvolk.mp4"},
                         {"webm", OutputFormat::webm, true, true, true, "tarvolk.webm"}};
  for (const Case& c : kCases) {
    // The std::string makes this a comparison of the characters; two plain C strings would be
    // compared by address.
    EXPECT_EQ(formatName(c.format), std::string(c.name));
    // The lookup gives an optional, which equals a plain format only when it holds that value, so
    // a name that is not found fails here too.
    EXPECT_EQ(formatNamed(c.name), c.format) << c.name;
    EXPECT_EQ(isAnimation(c.format), c.animation) << c.name;
    EXPECT_EQ(isPicture(c.format), c.picture) << c.name;
    EXPECT_EQ(isEncoded(c.format), c.encoded) << c.name;
    // dat and png have no single file, so the two name checks below do not apply to them.
    if (c.defaultFile == nullptr) continue;
    EXPECT_EQ(animationName(choiceOf(c.format)), c.defaultFile) << c.name;
    // A given name is used as it stands: "x.any" keeps its ending although it fits none of the
    // formats.
    EXPECT_EQ(animationName(choiceOf(c.format, "x.any")), "x.any") << c.name;
  }
  EXPECT_FALSE(formatNamed("jpeg").has_value());
}

// --fps in place of --delay: the nearest whole hundredths for the frame-by-frame formats,
// the rate itself (to a thousandth) for a video; without it 100 / delay.
TEST(OutputChoiceTest, FrameTimeFromTheDelayOrTheRate) {
  struct Case {
    std::optional<double> fps;
    int delay;
    int expectedDelay;
    FrameRate expectedRate;
  };
  // Where a rate is set it wins over the delay of 10. For 29.97 the delay is 100 / 29.97 = 3.34,
  // rounded to 3, and the rate is 29970/1000 reduced to 2997/100. For 7 the delay rounds from
  // 14.29 to 14 while the rate stays 7/1, not 100/14. Without a rate the fraction is 100 over the
  // delay, left unreduced.
  const Case kCases[] = {
      {std::nullopt, 10, 10, {100, 10}},  {std::nullopt, 3, 3, {100, 3}},
      {25.0, 10, 4, {25, 1}},             {29.97, 10, 3, {2997, 100}},
      {0.01, 10, 10000, {1, 100}},        {100.0, 10, 1, {100, 1}},
      {7.0, 10, 14, {7, 1}},
  };
  for (const Case& c : kCases) {
    // One format serves for every row: both functions are asked of the same mp4 choice, so the
    // rounded delay is checked for a video as well.
    OutputChoice choice = choiceOf(OutputFormat::mp4);
    choice.fps = c.fps;
    choice.image.delay = c.delay;
    const std::string context = c.fps ? "fps " + std::to_string(*c.fps) : "delay " + std::to_string(c.delay);
    EXPECT_EQ(frameDelay(choice), c.expectedDelay) << context;
    const FrameRate rate = frameRate(choice);
    // Numerator and denominator are compared separately, so an equal fraction in other terms, such
    // as 10/1 for 100/10, would fail.
    EXPECT_EQ(rate.numerator, c.expectedRate.numerator) << context;
    EXPECT_EQ(rate.denominator, c.expectedRate.denominator) << context;
  }
}

TEST(OutputChoiceTest, MakesTheSinkOfTheFormat) {
  DirectoryStore store;
  for (const OutputFormat format :
       {OutputFormat::dat, OutputFormat::gif, OutputFormat::png, OutputFormat::svg,
        OutputFormat::webp, OutputFormat::mp4, OutputFormat::webm}) {
    const auto sink = makeSink(choiceOf(format), 12.5, store);
    // Stops the test on a null sink, since a cast of a null pointer gives null and most of the
    // checks below would then pass.
    ASSERT_NE(sink, nullptr) << formatName(format);
    // Each line checks both directions: the cast must succeed for its own format and fail for the
    // others. A PngSink made for svg would fail twice, on the PngSink line and on the SvgSink
    // line. As dynamic_cast also accepts derived classes, deriving one of these sinks from another
    // would break the checks too.
    EXPECT_EQ(dynamic_cast<PlotFileSink*>(sink.get()) != nullptr, format == OutputFormat::dat);
    EXPECT_EQ(dynamic_cast<GifSink*>(sink.get()) != nullptr, format == OutputFormat::gif);
    EXPECT_EQ(dynamic_cast<PngSink*>(sink.get()) != nullptr, format == OutputFormat::png);
    EXPECT_EQ(dynamic_cast<SvgSink*>(sink.get()) != nullptr, format == OutputFormat::svg);
    EXPECT_EQ(dynamic_cast<WebpSink*>(sink.get()) != nullptr, format == OutputFormat::webp);
    // mp4 and webm share one sink class, so this does not show which of the two video formats the
    // sink will write.
    EXPECT_EQ(dynamic_cast<VideoSink*>(sink.get()) != nullptr,
              format == OutputFormat::mp4 || format == OutputFormat::webm);
  }
}

}  // namespace
}  // namespace tarvolk
