// The output choice: the formats' names and extensions, which of them are animations,
// pictures and encoded formats, the animation's file name, the frame time from --delay or
// --fps, what -o settles about the format, and the sink made for each format.
#include "run/output_choice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "output/frame_store.hpp"
#include "output/gif_sink.hpp"
#include "output/pixel_sink.hpp"
#include "output/plot_file_sink.hpp"
#include "output/png_sink.hpp"
#include "output/svg_sink.hpp"

namespace tarvolk {
namespace {

// Checks the functions that turn --format, -o, --delay and --fps into an output choice, mostly by
// running tables of cases and naming the failing case in the message. There are two ways to a
// choice: choiceOf fills one in directly, so format and name reach the function under test
// unchecked, while settle passes them through settleOutputFormat and keeps both the error and the
// choice that results. The table of format rows is tested against the lookups by format, by name
// and by file name, so the three must agree. The tests share no state, so their order does not
// matter.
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
  const Case kCases[] = {{"dat", OutputFormat::dat, false, false, false, nullptr},
                         {"gif", OutputFormat::gif, true, true, false, "tarvolk.gif"},
                         {"png", OutputFormat::png, false, true, false, nullptr},
                         {"svg", OutputFormat::svg, true, true, false, "tarvolk.svg"},
                         {"webp", OutputFormat::webp, true, true, true, "tarvolk.webp"},
                         {"mp4", OutputFormat::mp4, true, true, true, "tarvolk.mp4"},
                         {"webm", OutputFormat::webm, true, true, true, "tarvolk.webm"},
                         {"glb", OutputFormat::glb, true, true, false, "tarvolk.glb"}};
  for (const Case& c : kCases) {
    // The std::string on one side makes this a comparison of characters, not of two pointers.
    EXPECT_EQ(formatName(c.format), std::string(c.name));
    EXPECT_EQ(formatNamed(c.name), c.format) << c.name;
    EXPECT_EQ(isAnimation(c.format), c.animation) << c.name;
    EXPECT_EQ(isPicture(c.format), c.picture) << c.name;
    EXPECT_EQ(isEncoded(c.format), c.encoded) << c.name;
    // dat and png write no single animation file, so animationName is not asked about them.
    if (c.defaultFile == nullptr) continue;
    EXPECT_EQ(animationName(choiceOf(c.format)), c.defaultFile) << c.name;
    // A name that was given is returned as it stands, even with an extension that belongs to no
    // format; the default name only stands in for an empty one.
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
  // A given rate overrides the delay, which is why the rows with fps carry a delay of 10 that must
  // not show in the result. The expected fraction is in lowest terms: 1.6 is 1600/1000, reduced to
  // 8/5. A rate taken from the delay stays unreduced, 100/10. 1.6, 0.32 and 0.064 have no exact
  // binary value, yet their 62.5, 312.5 and 1562.5 hundredths must still round up.
  const Case kCases[] = {
      {std::nullopt, 10, 10, {100, 10}},
      {std::nullopt, 3, 3, {100, 3}},
      {25.0, 10, 4, {25, 1}},
      {29.97, 10, 3, {2997, 100}},
      {0.01, 10, 10000, {1, 100}},
      {100.0, 10, 1, {100, 1}},
      {7.0, 10, 14, {7, 1}},
      // The nearest whole hundredths of 100 / F, a half rounded up: 100 / 15 = 6.67 is 7,
      // 100 / 40 = 2.5 is 3, 100 / 1.6 = 62.5 is 63.
      {15.0, 10, 7, {15, 1}},
      {40.0, 10, 3, {40, 1}},
      {8.0, 10, 13, {8, 1}},
      {1.6, 10, 63, {8, 5}},
      {0.32, 10, 313, {8, 25}},
      {0.064, 10, 1563, {8, 125}},
      {3.0, 10, 33, {3, 1}},
      {66.0, 10, 2, {66, 1}},
  };
  for (const Case& c : kCases) {
    OutputChoice choice = choiceOf(OutputFormat::mp4);
    choice.fps = c.fps;
    choice.image.delay = c.delay;
    // The rows with fps all have the same delay, so the rate is what identifies them in a failure
    // message.
    const std::string context =
        c.fps ? "fps " + std::to_string(*c.fps) : "delay " + std::to_string(c.delay);
    EXPECT_EQ(frameDelay(choice), c.expectedDelay) << context;
    const FrameRate rate = frameRate(choice);
    // The two parts are compared separately, so an equal fraction in another form, such as 10/1
    // for 100/10, fails.
    EXPECT_EQ(rate.numerator, c.expectedRate.numerator) << context;
    EXPECT_EQ(rate.denominator, c.expectedRate.denominator) << context;
  }
}

TEST(OutputChoiceTest, MakesTheSinkOfTheFormat) {
  // Declared before the loop, so the store outlives the sinks made with it.
  DirectoryStore store;
  for (const OutputFormat format :
       {OutputFormat::dat, OutputFormat::gif, OutputFormat::png, OutputFormat::svg,
        OutputFormat::webp, OutputFormat::mp4, OutputFormat::webm}) {
    const auto sink = makeSink(choiceOf(format), 12.5, store);
    // Fatal, because a dynamic_cast of a null pointer gives null and the checks below would then
    // report a wrong type instead of a missing sink.
    ASSERT_NE(sink, nullptr) << formatName(format);
    // Each line checks both directions: the sink has this type for its own format and does not
    // have it for the others. A gif sink must pass the GifSink cast and fail the other five, so a
    // sink class derived from another one listed here would break the test.
    EXPECT_EQ(dynamic_cast<PlotFileSink*>(sink.get()) != nullptr, format == OutputFormat::dat);
    EXPECT_EQ(dynamic_cast<GifSink*>(sink.get()) != nullptr, format == OutputFormat::gif);
    EXPECT_EQ(dynamic_cast<PngSink*>(sink.get()) != nullptr, format == OutputFormat::png);
    EXPECT_EQ(dynamic_cast<SvgSink*>(sink.get()) != nullptr, format == OutputFormat::svg);
    EXPECT_EQ(dynamic_cast<WebpSink*>(sink.get()) != nullptr, format == OutputFormat::webp);
    // mp4 and webm share one sink class, while webp, also an encoded format, has its own.
    EXPECT_EQ(dynamic_cast<VideoSink*>(sink.get()) != nullptr,
              format == OutputFormat::mp4 || format == OutputFormat::webm);
  }
}

TEST(OutputChoiceTest, TheNameOfAFileTellsItsFormatByItsExtensionInAnyCase) {
  struct Case {
    const char* name;
    std::optional<OutputFormat> format;
  };
  // Only the last extension counts: walk.mp4.webm is webm, and walk.gif.txt tells nothing although
  // .gif is in it. The dot is required, so walkgif has no format, but nothing needs to stand
  // before it, so .gif alone is enough.
  const Case kCases[] = {
      {"walk.gif", OutputFormat::gif},
      {"walk.GIF", OutputFormat::gif},
      {"out/walk.Svg", OutputFormat::svg},
      {"walk-%03d.png", OutputFormat::png},
      {"TEST01.DAT", OutputFormat::dat},
      {".gif", OutputFormat::gif},
      {"walk.webp", OutputFormat::webp},
      {"walk.WebP", OutputFormat::webp},
      {"walk.MP4", OutputFormat::mp4},
      {"out/walk.webm", OutputFormat::webm},
      {"walk.mp4.webm", OutputFormat::webm},
      {"walk.mp", std::nullopt},
      {"walk", std::nullopt},
      {"walk.gif.txt", std::nullopt},
      {"walkgif", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(formatOfFileName(c.name), c.format) << c.name;
  }
}

// Every format has one row, and the row's words are the ones --format and -o take.
TEST(OutputChoiceTest, EveryFormatHasOneRowWithItsNameAndExtension) {
  // The loop below sees only the rows that exist, so this count is what notices a row lost or
  // added; a new format has to raise it.
  EXPECT_EQ(formatRows().size(), 8u) << "dat, gif, png, svg, webp, mp4, webm, glb";
  for (const FormatRow& row : formatRows()) {
    // Compares addresses: formatRow must return the element of the table itself, not a copy. A
    // second row for the same format fails too, since the lookup can return only one of them.
    EXPECT_EQ(&formatRow(row.format), &row) << row.name;
    EXPECT_EQ(formatNamed(row.name), row.format) << row.name;
    EXPECT_EQ(std::string(".") + row.name, row.extension) << row.name;
    EXPECT_EQ(formatOfFileName(std::string("x") + row.extension), row.format) << row.name;
    // dat is neither an animation nor per frame, so the two checks are not opposites of each other
    // and both are needed.
    EXPECT_EQ(isAnimation(row.format), row.kind == FormatKind::animation) << row.name;
    EXPECT_EQ(isPerFrame(row.format), row.kind == FormatKind::perFrame) << row.name;
  }
}

// The formats an option is taken by, as its usage error lists them: in the order of the
// table (dat, gif, png, svg, webp, mp4, webm), commas between them and "or" before the last.
TEST(OutputChoiceTest, TheFormatsThatTakeAnOptionAreListedInTheOrderOfTheTable) {
  EXPECT_EQ(formatNamesTaking(isPicture), "gif, png, svg, webp, mp4, webm or glb");
  EXPECT_EQ(formatNamesTaking(isAnimation), "gif, svg, webp, mp4, webm or glb");
  EXPECT_EQ(formatNamesTaking(isEncoded), "webp, mp4 or webm");
  EXPECT_EQ(formatNamesTaking(isText), "dat or svg");
  // A single name stands alone, with neither comma nor "or"; two names, as above, have only the
  // "or".
  EXPECT_EQ(formatNamesTaking(isPerFrame), "png");
  // A gap in the middle of the table closes up without a stray comma.
  EXPECT_EQ(formatNamesTaking([](OutputFormat f) { return f != OutputFormat::svg; }),
            "dat, gif, png, webp, mp4, webm or glb");
}

// What settling leaves behind. No error means the choice was accepted; after an error the choice
// can still be read, which the pattern test relies on.
struct Settled {
  std::optional<std::string> error;
  OutputChoice choice;
};

Settled settle(std::optional<OutputFormat> format, const std::string& name) {
  Settled s;
  if (format) s.choice.format = *format;
  s.choice.name = name;
  // settleOutputFormat changes the choice in place. The flag lets it tell a format that was asked
  // for from the default one already in the choice: only the latter may be replaced by what the
  // name says.
  s.error = settleOutputFormat(s.choice, format.has_value());
  return s;
}

TEST(OutputChoiceTest, WithoutFormatTheNameChoosesIt) {
  struct Case {
    const char* name;
    OutputFormat format;
  };
  const Case kCases[] = {
      {"walk.gif", OutputFormat::gif},      {"walk.svg", OutputFormat::svg},
      {"walk-%03d.png", OutputFormat::png}, {"walk.webp", OutputFormat::webp},
      {"walk.mp4", OutputFormat::mp4},      {"walk.webm", OutputFormat::webm},
      {"x.dat", OutputFormat::dat},  // the options refuse -o for dat themselves
  };
  for (const Case& c : kCases) {
    const Settled s = settle(std::nullopt, c.name);
    EXPECT_EQ(s.error, std::nullopt) << c.name << ": " << s.error.value_or("");
    EXPECT_EQ(s.choice.format, c.format) << c.name;
  }
  // An empty name is no error, unlike a name such as walk from which no format can be told.
  const Settled none = settle(std::nullopt, "");
  EXPECT_EQ(none.error, std::nullopt);
  EXPECT_EQ(none.choice.format, OutputFormat::dat) << "no -o, no --format: the frame files";
}

TEST(OutputChoiceTest, AFormatGivenMustAgreeWithTheNamesExtension) {
  struct Case {
    OutputFormat format;
    const char* name;
  };
  // Only the extension of a different known format contradicts the format given. A missing
  // extension, an unknown one such as .tmp, and standard output all pass. The png name needs its
  // %d, because a per-frame name without one is refused.
  const Case kAgreeing[] = {
      {OutputFormat::gif, "walk.gif"}, {OutputFormat::gif, "walk"}, {OutputFormat::gif, "walk.tmp"},
      {OutputFormat::svg, "-"},        {OutputFormat::gif, "fifo"}, {OutputFormat::png, "f-%d"},
  };
  for (const Case& c : kAgreeing) {
    const Settled s = settle(c.format, c.name);
    EXPECT_EQ(s.error, std::nullopt) << c.name << ": " << s.error.value_or("");
    EXPECT_EQ(s.choice.format, c.format) << c.name;
  }
  const Settled mismatch = settle(OutputFormat::gif, "walk.svg");
  EXPECT_EQ(mismatch.error, "the name ends in .svg, but the format is gif");
  EXPECT_EQ(settle(OutputFormat::svg, "walk-%d.png").error,
            "the name ends in .png, but the format is svg");
}

TEST(OutputChoiceTest, ANameThatTellsNoFormatIsAUsageErrorWithoutFormat) {
  // The extensions listed leave out .dat, although a name ending in it does settle to dat.
  const Settled walk = settle(std::nullopt, "walk");
  EXPECT_EQ(walk.error,
            "the format cannot be told from the name: end it in .gif, .png, .svg, .webp, .mp4, "
            ".webm or .glb, or give --format");
  // The formats offered here are the animations, so png, which writes a file per frame, is not
  // among them.
  const Settled dash = settle(std::nullopt, "-");
  EXPECT_EQ(dash.error,
            "standard output has no name to tell the format by: give --format gif, "
            "svg, webp, mp4, webm or glb");
}

// A per-frame format's name is the pattern of the frames' names; the default stays TEST%02d.
TEST(OutputChoiceTest, PicturesPerFrameAreNamedByAPattern) {
  const Settled walk = settle(std::nullopt, "walk-%03d.png");
  // Fatal, because after a refusal the pattern read below would be the default one.
  ASSERT_EQ(walk.error, std::nullopt);
  EXPECT_EQ(frameNamePattern(walk.choice).head, "walk-");
  EXPECT_EQ(frameNamePattern(walk.choice).tail, ".png");
  EXPECT_EQ(frameNamePattern(walk.choice).width, 3);
  // Not settled and without a name, so the default pattern applies: TEST, the frame number padded
  // to two digits, then .PNG in capitals.
  OutputChoice plain;
  plain.format = OutputFormat::png;
  EXPECT_EQ(frameNamePattern(plain).head, "TEST");
  EXPECT_EQ(frameNamePattern(plain).tail, ".PNG");
  EXPECT_EQ(frameNamePattern(plain).width, 2);
  struct Case {
    const char* name;
    const char* error;
  };
  // One row for each way a pattern is refused: no conversion, padding with spaces, and more than
  // one conversion. The .png ending has already chosen the format, so it is the pattern that fails
  // and not the extension.
  const Case kCases[] = {
      {"walk.png",
       "--format png writes a file per frame: give a name with %d for the frame number (as in "
       "walk-%03d.png)"},
      {"walk-%3d.png",
       "the frame names' pattern %3d would pad the frame number with spaces: write %03d to pad "
       "it with zeros"},
      {"%d-%d.png",
       "the frame names' pattern holds two conversions, %d and %d: one numbers the frames"},
  };
  for (const Case& c : kCases) {
    const Settled s = settle(std::nullopt, c.name);
    EXPECT_EQ(s.error, c.error) << c.name;
    EXPECT_EQ(frameNamePattern(s.choice).head, "TEST")
        << c.name << ": a refused pattern is not kept";
  }
}

}  // namespace
}  // namespace tarvolk
