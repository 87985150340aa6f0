// A query read into a preview's settings: the order and the defaults of the questions, and
// the command line and config file written from them.
#include "serve/preview_request.hpp"

#include <gtest/gtest.h>

#include "support/run_program.hpp"
#include "support/tool_run.hpp"

namespace tarvolk {
namespace {

// Reads a query that the test expects to be accepted. A refusal is recorded as a failure with its
// message, and an empty request is returned so that the test can go on without std::get throwing.
PreviewRequest read(const QueryItems& query) {
  auto result = readPreviewRequest(query, previewParameters());
  if (auto* problem = std::get_if<RequestProblem>(&result)) {
    ADD_FAILURE() << problem->message;
    return {};
  }
  return std::get<PreviewRequest>(result);
}

// The query is deliberately out of order. It leaves out pictures, which is filled in with 10, and
// gives pins, whose 8 replaces the default 16. The frame and download items are no options of the
// program: they go to fields of their own and stay out of the settings and of the texts written
// from them.
TEST(PreviewRequestTest, SettingsComePresetFirstThenInTheOrderOfHelp) {
  const PreviewRequest r = read({{"format", "gif"},
                                 {"yaw", "-30"},
                                 {"preset", "walking"},
                                 {"body-length", "14"},
                                 {"pins", "8"},
                                 {"frame", "2"},
                                 {"download", "1"}});
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"preset", "walking"}, {"body-length", "14"}, {"yaw", "-30"},
      {"pictures", "10"},    {"pins", "8"},         {"format", "gif"}};
  EXPECT_EQ(r.settings, expected);
  EXPECT_EQ(r.frame, 2);
  EXPECT_TRUE(r.download);
  // The negative value is joined to its option with an equals sign in the command line text, while
  // in the argument list it stays an element of its own.
  EXPECT_EQ(
      commandLineText(r),
      "tarvolk --preset walking --body-length 14 --yaw=-30 --pictures 10 --pins 8 --format gif");
  EXPECT_EQ(configFileText(r),
            "# tarvolk --config FILE\npreset = walking\nbody-length = 14\nyaw = -30\n"
            "pictures = 10\npins = 8\nformat = gif\n");
  EXPECT_EQ(commandArguments(r),
            (std::vector<std::string>{"--preset", "walking", "--body-length", "14", "--yaw", "-30",
                                      "--pictures", "10", "--pins", "8", "--format", "gif"}));
}

// download takes a flag's words, as the other flags of a query do.
TEST(PreviewRequestTest, DownloadIsAFlag) {
  const struct {
    const char* value;
    bool download;
  } kCases[] = {{"1", true},  {"yes", true}, {"true", true},
                {"0", false}, {"no", false}, {"false", false}};
  for (const auto& c : kCases)
    EXPECT_EQ(read({{"download", c.value}}).download, c.download) << c.value;
  // Calls the reader directly, because the helper would record the expected refusal as a failure.
  const auto refused = readPreviewRequest({{"download", "maybe"}}, previewParameters());
  ASSERT_TRUE(std::holds_alternative<RequestProblem>(refused));
  EXPECT_EQ(std::get<RequestProblem>(refused).parameter, "download");
  EXPECT_EQ(std::get<RequestProblem>(refused).message, "the value of 'download' must be yes or no");
}

TEST(PreviewRequestTest, TheConfigFileLeavesTheCommandLinesOwnOptionsToIt) {
  const PreviewRequest r =
      read({{"output", "walk.svg"}, {"format", "svg"}, {"directory", "out"}, {"jobs", "2"}});
  // The directory and the output name appear only in the closing comment line, so a reader of the
  // file does not take them as settings. Both parts follow the order of the options, not of the
  // query, which named output first.
  EXPECT_EQ(configFileText(r),
            "# tarvolk --config FILE\npictures = 10\npins = 16\njobs = 2\nformat = svg\n"
            "# and on the command line: --directory out --output walk.svg\n");
}

// Unquoted, a word that starts with # begins a comment in the shell. The shell text uses single
// quotes and the config file double ones; a plain word such as none stays bare in both.
TEST(PreviewRequestTest, AColourIsQuotedForTheShellAndTheConfigFile) {
  const PreviewRequest r = read({{"color", "#0a8"}, {"background", "none"}, {"format", "png"}});
  EXPECT_EQ(commandLineText(r),
            "tarvolk --pictures 10 --pins 16 --format png --color '#0a8' --background none");
  EXPECT_EQ(configFileText(r),
            "# tarvolk --config FILE\npictures = 10\npins = 16\nformat = png\n"
            "color = \"#0a8\"\nbackground = none\n");
}

// The shown command line is pasted into a shell: a value with any character that a POSIX
// shell reads otherwise than as itself, wherever it stands in a word, is in single quotes.
// The expected words follow the shell's rules: operators, quotes, expansions and patterns,
// # (a comment), ~, = and % (special at a word's start), ^ (a pipe in the older shells).
struct ShellCase {
  const char* value;
  const char* shown;  // the words after "tarvolk "
};
const ShellCase kShellCases[] = {
    {"walk.svg", "--color walk.svg"},
    {"films/walk-1_a,b:c@d+e.svg", "--color films/walk-1_a,b:c@d+e.svg"},
    {"0.5", "--color 0.5"},
    {"-30", "--color=-30"},
    {"#0a8", "--color '#0a8'"},
    {"a^b", "--color 'a^b'"},
    {"^", "--color '^'"},
    {"-x^", "--color='-x^'"},
    {"=walk", "--color '=walk'"},
    {"x=1", "--color x=1"},
    {"a==b", "--color a==b"},
    {"walk-%03d.png", "--color 'walk-%03d.png'"},
    {"~/walk.svg", "--color '~/walk.svg'"},
    {"a b", "--color 'a b'"},
    {"a\tb", "--color 'a\tb'"},
    {"a\nb", "--color 'a\nb'"},
    {"$HOME", "--color '$HOME'"},
    {"`id`", "--color '`id`'"},
    {"a;b", "--color 'a;b'"},
    {"a|b", "--color 'a|b'"},
    {"a&b", "--color 'a&b'"},
    {"(x)", "--color '(x)'"},
    {"<x>", "--color '<x>'"},
    {"*.svg", "--color '*.svg'"},
    {"a?b", "--color 'a?b'"},
    {"[ab]", "--color '[ab]'"},
    {"{a,b}", "--color '{a,b}'"},
    {"a!b", "--color 'a!b'"},
    {"a\\b", "--color 'a\\b'"},
    {"\"x\"", "--color '\"x\"'"},
    {"it's", "--color 'it'\\''s'"},
};

TEST(PreviewRequestTest, TheShownCommandLineQuotesEveryCharacterAShellReads) {
  for (const ShellCase& c : kShellCases) {
    PreviewRequest r;
    r.settings = {{"color", c.value}};
    EXPECT_EQ(commandLineText(r), std::string("tarvolk ") + c.shown) << c.value;
  }
}

// The same words through a shell: each value arrives as it was.
TEST(PreviewRequestTest, AShellReadsTheShownCommandLineAsItsArguments) {
  const std::string shell = "/bin/sh";
  if (!test_support::isExecutableFile(shell)) GTEST_SKIP() << "no /bin/sh";
  PreviewRequest r;
  for (const ShellCase& c : kShellCases) r.settings.emplace_back("color", c.value);
  const std::string line = commandLineText(r);
  ASSERT_EQ(line.rfind("tarvolk ", 0), 0u) << line;
  test_support::TempDir dir;
  const auto run = test_support::runTool(
      {shell, "-c", "printf '[%s]' " + line.substr(std::string("tarvolk ").size())}, dir.path(),
      30);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::string expected;
  for (const ShellCase& c : kShellCases) {
    const std::string value = c.value;
    expected += value[0] == '-' ? "[--color=" + value + "]" : "[--color][" + value + "]";
  }
  EXPECT_EQ(run.out, expected) << line;
}

TEST(PreviewRequestTest, AFlagIsTheBareOptionOrNothing) {
  // A flag that is off leaves no trace: progress=no does not turn into --no-progress, which is
  // here only because the query sets that flag itself.
  const PreviewRequest on = read({{"quiet", "yes"}, {"no-progress", "1"}, {"progress", "no"}});
  EXPECT_EQ(commandLineText(on), "tarvolk --pictures 10 --pins 16 --quiet --no-progress");
  EXPECT_EQ(commandArguments(on), (std::vector<std::string>{"--pictures", "10", "--pins", "16",
                                                            "--quiet", "--no-progress"}));
  EXPECT_EQ(configFileText(on),
            "# tarvolk --config FILE\npictures = 10\npins = 16\n"
            "# and on the command line: --quiet --no-progress\n");
  const auto refused = readPreviewRequest({{"quiet", "maybe"}}, previewParameters());
  ASSERT_TRUE(std::holds_alternative<RequestProblem>(refused));
  EXPECT_EQ(std::get<RequestProblem>(refused).message, "the value of 'quiet' must be yes or no");
}

TEST(PreviewRequestTest, AnEmptyQueryAnswersTheQuestionsWithTheirDefaults) {
  const PreviewRequest r = read({});
  EXPECT_EQ(commandLineText(r), "tarvolk --pictures 10 --pins 16");
  // Frame 0 stands for a query that names no frame.
  EXPECT_EQ(r.frame, 0);
  EXPECT_FALSE(r.download);
  EXPECT_FALSE(read({{"download", "0"}}).download);
}

// A server whose pictures are smaller than the default size still draws plot-data files,
// which have no size a query could lower; the pictures it refuses until one does.
TEST(PreviewRequestTest, ThePictureSizeLimitBoundsPicturesOnly) {
  ServeLimits limits;
  limits.maxImageSize = 64;
  struct Case {
    const char* label;
    QueryItems query;
    bool checked;  // false: refused with 422 naming size
  };
  // The limit is inclusive: 64 passes and 65 is refused. The PNG case gives no size, so the
  // default of 480 is what exceeds the limit.
  const Case kCases[] = {
      {"dat", {{"format", "dat"}}, true},
      {"dat frame 3", {{"format", "dat"}, {"frame", "3"}}, true},
      {"png of the default size", {{"format", "png"}}, false},
      {"svg size 65", {{"format", "svg"}, {"size", "65"}}, false},
      {"svg size 64", {{"format", "svg"}, {"size", "64"}}, true},
  };
  for (const Case& c : kCases) {
    const auto result = checkPreview(read(c.query), previewParameters(), limits);
    const auto* problem = std::get_if<RequestProblem>(&result);
    if (c.checked) {
      // The streamed message is evaluated only when the expectation fails, and then the pointer is
      // not null.
      EXPECT_EQ(problem, nullptr) << c.label << ": " << problem->message;
    } else {
      ASSERT_NE(problem, nullptr) << c.label;
      EXPECT_EQ(problem->status, 422) << c.label;
      EXPECT_EQ(problem->parameter, "size") << c.label;
    }
  }
}

// The server's own bounds are drawn, one past them refused: the frames with the default
// limits (1000) and with a limit of the test's own.
TEST(PreviewRequestTest, TheFrameBoundItselfIsDrawnAndOnePastItRefused) {
  ServeLimits small;
  small.maxFrames = 12;
  const struct {
    const ServeLimits limits;
    const char* pictures;
    bool checked;
  } kCases[] = {
      {ServeLimits{}, "1000", true},
      {ServeLimits{}, "1001", false},
      {small, "12", true},
      {small, "13", false},
  };
  for (const auto& c : kCases) {
    const std::string context =
        std::string("pictures ") + c.pictures + " of at most " + std::to_string(c.limits.maxFrames);
    const auto result = checkPreview(read({{"format", "svg"}, {"pictures", c.pictures}}),
                                     previewParameters(), c.limits);
    const auto* problem = std::get_if<RequestProblem>(&result);
    if (c.checked) {
      EXPECT_EQ(problem, nullptr) << context << ": " << problem->message;
    } else {
      ASSERT_NE(problem, nullptr) << context;
      EXPECT_EQ(problem->status, 422) << context;
      EXPECT_EQ(problem->parameter, "pictures") << context;
    }
  }
}

// Feeds messages in the forms a refusal can take and checks which parameter is picked from the
// text, so that a page can point at the right control.
TEST(PreviewRequestTest, TheRefusalNamesTheOptionItsLineNames) {
  const ParameterDescription& d = previewParameters();
  struct Case {
    const char* message;
    const char* parameter;
  };
  // Where a line mentions several options, the one it starts with counts: body-width, not the
  // row-spacing it is derived from, and output, not format. The pins line has no dashes and is
  // still recognised. An unknown option or a text that names none gives an empty name.
  const Case kCases[] = {
      {"--spine-density 3: gives 45 spine points", "spine-density"},
      {"--body-width -0.1 (row spacing - 0.3, from --row-spacing 0.2): must be above 0",
       "body-width"},
      {"--output x.png: only with --format gif or svg", "output"},
      {"cannot draw 15 pins: the pin number must be even", "pins"},
      {"--nothing 3: no such option", ""},
      {"something else", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(parameterNamedBy(c.message, d), c.parameter) << c.message;
}

// The checks of a settled preview run in one order and the first refusal answers: a query
// that several of them refuse is refused by the earliest, whatever order the query names
// its keys in.
TEST(PreviewRequestTest, TheFirstCheckThatRefusesAnswers) {
  std::vector<std::string> names;
  for (const PreviewCheck& check : previewChecks()) names.emplace_back(check.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "command line refusal", "output names a folder", "output is standard output",
                "frame of an animation", "too many frames", "no frames", "pictures too large",
                "frame beyond the run", "frame name too long for a tar entry"}));
  ServeLimits limits;
  limits.maxFrames = 20;
  limits.maxImageSize = 100;  // below the default size, 480
  const struct {
    QueryItems query;
    const char* parameter;
    const char* message;  // the start of the problem's message
  } kCases[] = {
      // A usage error before everything the server checks.
      {{{"pictures", "5000"}, {"format", "svg"}, {"size", "20"}, {"frame", "9"}},
       "size",
       "--size 20: the pictures' size must lie between"},
      {{{"frame", "3"}, {"format", "gif"}, {"output", "films/"}}, "output", "--output films/:"},
      {{{"pictures", "500"}, {"format", "gif"}, {"frame", "3"}}, "frame", "frame 3: --format gif"},
      {{{"size", "400"}, {"format", "svg"}, {"pictures", "500"}}, "pictures", "--pictures 500:"},
      {{{"size", "400"}, {"format", "svg"}, {"pictures", "0"}}, "pictures", "--pictures 0:"},
      {{{"frame", "30"}, {"format", "png"}, {"size", "400"}}, "size", "--size 400:"},
      {{{"frame", "30"},
        {"format", "png"},
        {"size", "64"},
        {"output", "walk-" + std::string(120, 'w') + "-%d.png"}},
       "frame",
       "frame 30: the run has frames 1 to 10"},
  };
  for (const auto& c : kCases) {
    std::string context;
    for (const auto& [key, value] : c.query) context += key + "=" + value + " ";
    const auto checked = checkPreview(read(c.query), previewParameters(), limits);
    const auto* problem = std::get_if<RequestProblem>(&checked);
    ASSERT_NE(problem, nullptr) << context;
    EXPECT_EQ(problem->parameter, c.parameter) << context << problem->message;
    EXPECT_EQ(problem->message.rfind(c.message, 0), 0u) << context << problem->message;
  }
}

// An animation in a query is checked as the command line checks it: read, refused with the
// command line's own line, and handed to the run when it draws.
TEST(PreviewRequestTest, AnAnimationIsCheckedAsOnTheCommandLine) {
  const ServeLimits limits;
  const auto checked =
      checkPreview(read({{"animate", "yaw=0:360:loop,pitch=10:40"}}), previewParameters(), limits);
  const auto* preview = std::get_if<CheckedPreview>(&checked);
  ASSERT_NE(preview, nullptr) << std::get<RequestProblem>(checked).message;
  EXPECT_EQ(preview->command.settings.animation.count, 2);
  EXPECT_EQ(commandLineText(preview->request),
            "tarvolk --pictures 10 --pins 16 --animate yaw=0:360:loop,pitch=10:40");
  // A zoom is a preview as any other animation, in a picture format too.
  const auto zoom = checkPreview(read({{"animate", "picture-size=9:12"}, {"format", "png"}}),
                                 previewParameters(), limits);
  const auto* zoomed = std::get_if<CheckedPreview>(&zoom);
  ASSERT_NE(zoomed, nullptr) << std::get<RequestProblem>(zoom).message;
  EXPECT_EQ(zoomed->command.settings.animation.count, 1);
  const struct {
    QueryItems query;
    const char* message;
  } kCases[] = {
      {{{"animate", "size=1:2"}},
       "--animate size=1:2: 'size' is not a real setting of the model or the view"},
      {{{"animate", "yaw=0:90:0:pingpong"}},
       "--animate yaw=0:90:0:pingpong: yaw: more than two values go with ramp or ease"},
      {{{"animate", "body-length=10:-2"}, {"pins", "0"}},
       "--animate body-length=10:-2: frame 9 has body length -0.6666666666666661: must be "
       "above 0"},
      // The preview's 16 pins stop fitting at frame 5 (10 - 12 x 4/9 < 8 x 0.6): the body
      // length's animation is named, not the yaw's before it.
      {{{"animate", "yaw=0:360:loop,body-length=10:-2"}},
       "--animate body-length=10:-2: frame 5 has body length 4.666666666666667: cannot draw 16 "
       "pins: at most 14 fit on the body"},
  };
  for (const auto& c : kCases) {
    const auto result = checkPreview(read(c.query), previewParameters(), limits);
    const auto* problem = std::get_if<RequestProblem>(&result);
    ASSERT_NE(problem, nullptr) << c.message;
    EXPECT_EQ(problem->parameter, "animate") << problem->message;
    EXPECT_EQ(problem->message.rfind(c.message, 0), 0u) << problem->message;
  }
}

}  // namespace
}  // namespace tarvolk
