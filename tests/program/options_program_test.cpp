// The tarvolk executable with options: every refusal (its status, its one line, and no file
// and no dialogue), the reference runs of bent bodies through their options, the folder of
// -C, help and version, and the run without options as it always was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/device_nodes.hpp"
#include "support/frame_checks.hpp"
#include "support/md5.hpp"
#include "support/option_parsing.hpp"
#include "support/option_runs.hpp"
#include "support/run_lines.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::expectRefusal;
using test_support::fileLines;
using test_support::joinedArgs;
using test_support::kRefusedStatus;
using test_support::kUsageStatus;
using test_support::listDirectory;
using test_support::md5Hex;
using test_support::ProgramOptions;
using test_support::ProgramResult;
using test_support::readFile;
using test_support::runTarvolk;
using test_support::runWithoutInput;
using test_support::TempDir;
using test_support::writeFile;

// Runs the built executable in temporary folders and holds its exit status, both output streams,
// and the names and contents of the files it leaves against exact expected values. Tables of bad
// arguments pass through expectRefusals, which wants no trace of a run. Tables of good looks pass
// through expectReferenceRun, which wants the frames to match checksums read by referenceSums. The
// remaining tests drive the program directly for the dialogue, help, a full output device and the
// target folder. Tests share constants only and make their own folders, so they can run in any
// order; a changed message in the program needs the same change here.
const std::string kBanner = "  This is TARVOLK Version 1.0 by Emblor \n\n";
// Neither prompt ends its line. With answers fed through standard input nothing echoes them, so
// the expected output has the two prompts back to back, and the first file line directly after the
// second.
const std::string kPicturesPrompt = "  number of pictures (for animated gifs)>";
const std::string kPinsPrompt = "  pinnumber    (must be a multiple of 4)>";

// One row of a refusal table. The arguments reach the program as separate words, and relative
// names among them refer to the files and the folder that expectRefusals lays out.
struct RefusalCase {
  std::vector<std::string> args;
  // kUsageStatus for arguments that do not read, kRefusedStatus for values that read but cannot be
  // used. It also decides whether the hint is expected after the error line.
  int status;
  std::string line;  // the one error line, without "tarvolk: " and the line end
};

// Each case runs in a fresh folder, with a config file or two there: the program must end
// with the status and exactly the line (and the hint after a usage error), print nothing on
// standard output, read nothing and leave the folder as it was.
void expectRefusals(const std::vector<RefusalCase>& cases) {
  // The ASSERT checks in this loop return from the function, so a case ended by a signal leaves
  // the later cases of its table unrun, while a failed EXPECT lets them go on.
  for (const RefusalCase& c : cases) {
    const std::string context = "'" + joinedArgs(c.args) + "'";
    // A folder for each case, so that a file left behind by one case cannot appear in the listing
    // of the next.
    TempDir dir;
    writeFile(dir.file("steep.cfg"), "# too steep\nwave-amplitude = 11\n");
    writeFile(dir.file("unknown.cfg"), "yaw = 30\nroll = 5\n");
    writeFile(dir.file("output.cfg"), "format = gif\r\noutput = walk.gif\r\n");
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    // Taken after the files and out/ are made and before the program starts; any later and a file
    // written by the run would count as having been there.
    const std::vector<std::string> before = listDirectory(dir.path());
    const ProgramResult result = runWithoutInput(dir, c.args);
    // Checked before the status, because a program ended by a signal has no exit status to
    // compare.
    ASSERT_TRUE(result.exited) << context << ": ended by signal " << result.signal;
    expectRefusal(result, c.status, c.line, context);
    EXPECT_EQ(listDirectory(dir.path()), before) << context;
    // The listing of the outer folder names out but not what is in it, so a file written through
    // -C out would go unseen without this second listing.
    EXPECT_EQ(listDirectory(dir.file("out")), std::vector<std::string>{}) << context;
  }
}

// All arguments and config files must read before any value is judged. With steep.cfg followed by
// unknown.cfg, the amplitude of 11 in the first would be a refusal with status 1, but the unknown
// name in the second is reported instead, with status 2.
TEST(ProgramOptions, UsageErrorsEndWithStatusTwoBeforeAnything) {
  // In "--pictures --pins 16" the word --pins is not taken as the value of --pictures, so the
  // value counts as missing. An integer option does not accept an exponent either: 1e3 is an error
  // for --pins although it is a whole number.
  expectRefusals({
      {{"--frobnicate"}, kUsageStatus, "unknown option '--frobnicate'"},
      {{"--yaw"}, kUsageStatus, "--yaw: missing value DEGREES"},
      {{"--yaw", "30x", "-C", "out", "--pictures", "1", "--pins", "2"},
       kUsageStatus,
       "--yaw 30x: not a number"},
      {{"--pins", "1e3", "--pictures", "1"}, kUsageStatus, "--pins 1e3: not an integer"},
      {{"--preset", "running"},
       kUsageStatus,
       "--preset running: no such preset (there is: walking)"},
      {{"--config", "unknown.cfg", "--pictures", "1", "--pins", "2"},
       kUsageStatus,
       "unknown.cfg:2: unknown setting 'roll' (the names are the long options without their "
       "dashes)"},
      {{"out"}, kUsageStatus, "unexpected argument 'out' (the program takes options only)"},
      // Help and version do not excuse what does not read.
      {{"--bogus", "--help"}, kUsageStatus, "unknown option '--bogus'"},
      {{"--version", "--bogus"}, kUsageStatus, "unknown option '--bogus'"},
      {{"--help=1"}, kUsageStatus, "--help: takes no value, given '1'"},
      {{"--pictures", "--pins", "16"}, kUsageStatus, "--pictures: missing value N"},
      {{"--config", "output.cfg", "--pictures", "1", "--pins", "2"},
       kUsageStatus,
       "output.cfg:2: 'output' can be given on the command line only, not in a config file"},
      {{"--config", "steep.cfg", "--config", "unknown.cfg"},
       kUsageStatus,
       "unknown.cfg:2: unknown setting 'roll' (the names are the long options without their "
       "dashes)"},
      {{"--completion", "fish"}, kUsageStatus, "--completion fish: not one of bash, zsh"},
  });
}

// One status for one kind of value: a text that reads as a number, but as one that cannot
// be used (not finite, beyond a double, beyond an int, out of the option's range), is a
// refusal (status 1) naming the option's own range; a text that is no number is a usage
// error (status 2).
TEST(ProgramOptions, ANumberThatCannotBeUsedIsRefusedAndNoNumberIsAUsageError) {
  // The tails shared by several rows. Each row puts the option and its value in front, so "--yaw
  // inf: " and this text make the whole expected line.
  const std::string finite = "not a finite number";
  const std::string fps = "the frame rate must lie between 0.01 and 100 frames a second";
  const std::string size = "the pictures' size must lie between 32 and 4096 pixels";
  const std::string delay = "the delay must lie between 1 and 65535 hundredths of a second";
  // The bounds are those of a 32-bit int, so at this stage 99999999999 is refused for not fitting
  // one and not for being too many pictures.
  const std::string pictures =
      "the number of pictures must lie between -2147483648 and 2147483647";
  // The pairs that lie close together matter most here. 1e999 reads as a number beyond a double
  // and gives status 1, while 1e999x has a letter left over and gives status 2; inf is a number,
  // infinite is not. The value -1e999 begins with a dash and must still be taken as the value of
  // --yaw, not as another option.
  expectRefusals({
      {{"--yaw", "inf"}, kRefusedStatus, "--yaw inf: " + finite},
      {{"--yaw", "nan"}, kRefusedStatus, "--yaw nan: " + finite},
      {{"--yaw", "1e999"}, kRefusedStatus, "--yaw 1e999: " + finite},
      {{"--yaw", "-1e999"}, kRefusedStatus, "--yaw -1e999: " + finite},
      {{"--body-length", "1e999"}, kRefusedStatus, "--body-length 1e999: " + finite},
      // Too small for a double: it reads as 0, which a length cannot be; shown as given.
      {{"--body-length", "1e-999"}, kRefusedStatus, "--body-length 1e-999: must be above 0"},
      {{"--format", "gif", "--fps", "inf"}, kRefusedStatus, "--fps inf: " + fps},
      {{"--format", "gif", "--fps", "nan"}, kRefusedStatus, "--fps nan: " + fps},
      {{"--format", "gif", "--fps", "1e999"}, kRefusedStatus, "--fps 1e999: " + fps},
      {{"--format", "gif", "--line-width", "1e999"},
       kRefusedStatus,
       "--line-width 1e999: the line width must lie between 0.1 and 16 pixels"},
      {{"--format", "gif", "--size", "99999999999"}, kRefusedStatus, "--size 99999999999: " + size},
      {{"--format", "gif", "--size", "-99999999999"},
       kRefusedStatus,
       "--size -99999999999: " + size},
      {{"--format", "gif", "--delay", "99999999999"},
       kRefusedStatus,
       "--delay 99999999999: " + delay},
      {{"--format", "webp", "--quality", "99999999999"},
       kRefusedStatus,
       "--quality 99999999999: the quality must lie between 0 and 100"},
      {{"--spine-density", "99999999999"},
       kRefusedStatus,
       "--spine-density 99999999999: the spine densities that can be drawn lie between 0 and 24"},
      {{"--pictures", "99999999999"}, kRefusedStatus, "--pictures 99999999999: " + pictures},
      {{"--jobs", "0"}, kRefusedStatus, "--jobs 0: the threads must be 1 or more (at most 64 run)"},
      {{"--yaw", "1e999x"}, kUsageStatus, "--yaw 1e999x: not a number"},
      {{"--yaw", "infinite"}, kUsageStatus, "--yaw infinite: not a number"},
      {{"--size", "1e3", "--format", "gif"}, kUsageStatus, "--size 1e3: not an integer"},
      {{"--jobs", "one"}, kUsageStatus, "--jobs one: not an integer"},
  });
}

// These messages show the value as the program read it, not as it was typed: infinity becomes inf,
// 1e200 becomes 1e+200, and -0 keeps its sign. A value that came from a config file or a preset
// has that source in brackets after it, so the user can find what to change.
TEST(ProgramOptions, ValuesTheModelCannotDrawAreRefusedByName) {
  // The number put in front of this text is 9 x (density + 2). Density 3 gives 45, which is odd;
  // 25 gives 243, in range but odd; 26 gives 252, even but just above 251; -2 gives 0, below 2.
  // Density 24 gives 234 and is the highest that passes.
  const std::string spineNeeds =
      " spine points, but the spine needs an even number of points from 2 to 251, which an "
      "even spine density from 0 to 24 gives";
  // sqrt(8) x 12 / pi = 10.80379..., shown rounded down.
  const std::string steep =
      "the wave is too steep for the chord solver: with a wave length of 12 the amplitude may "
      "be at most 10.8037 either way (amplitude x pi / wave length at most sqrt(8))";
  // A value that is not finite gets this text and not the one about being above 0, even where both
  // could be said, as for a body length of nan.
  const std::string finite = "not a finite number";
  const std::string positive = "must be above 0";
  // An amplitude of 11 at wave length 12 gives 11 x pi / 12 = 2.88, above sqrt(8) = 2.83, and the
  // sign makes no difference. With the preset's amplitude of 1, shortening the wave to 1 gives
  // 3.14, so the amplitude is named although only the length was typed. When --body-length is
  // given twice the last one counts, so the message shows -2. The limit for angles is the largest
  // double, about 1.79769e+308, divided by pi, and a wave length of 1e-310 fails because 10 /
  // 1e-310 is beyond a double.
  expectRefusals({
      // A pin number beyond an int is one that cannot be drawn, like any other.
      {{"--pins", "40"}, kRefusedStatus, "--pins 40: at most 32 fit on the body"},
      {{"--pins", "2147483648"}, kRefusedStatus, "--pins 2147483648: at most 32 fit on the body"},
      {{"--body-length", "nan"}, kRefusedStatus, "--body-length nan: " + finite},
      {{"--body-length", "inf"}, kRefusedStatus, "--body-length inf: " + finite},
      {{"--yaw", "-inf"}, kRefusedStatus, "--yaw -inf: " + finite},
      {{"--view-offset-x", "nan"}, kRefusedStatus, "--view-offset-x nan: " + finite},
      {{"--phase-offset", "infinity"}, kRefusedStatus, "--phase-offset inf: " + finite},
      {{"--body-length", "0"}, kRefusedStatus, "--body-length 0: " + positive},
      {{"--body-length", "-1"}, kRefusedStatus, "--body-length -1: " + positive},
      {{"--row-spacing", "-3"}, kRefusedStatus, "--row-spacing -3: " + positive},
      {{"--body-width", "0"}, kRefusedStatus, "--body-width 0: " + positive},
      {{"--body-thickness", "-0.5"}, kRefusedStatus, "--body-thickness -0.5: " + positive},
      {{"--pin-tip-length", "0"}, kRefusedStatus, "--pin-tip-length 0: " + positive},
      {{"--pin-point-length", "0"}, kRefusedStatus, "--pin-point-length 0: " + positive},
      {{"--pin-width", "-0"}, kRefusedStatus, "--pin-width -0: " + positive},
      {{"--pin-standoff", "0"}, kRefusedStatus, "--pin-standoff 0: " + positive},
      {{"--pin-shoulder-height", "0"}, kRefusedStatus, "--pin-shoulder-height 0: " + positive},
      {{"--pin-tip-width", "0"}, kRefusedStatus, "--pin-tip-width 0: " + positive},
      {{"--wave-length", "0"}, kRefusedStatus, "--wave-length 0: " + positive},
      {{"--picture-size", "0"}, kRefusedStatus, "--picture-size 0: " + positive},
      // A derived value at fault names its source.
      {{"--row-spacing", "0.25"},
       kRefusedStatus,
       "--body-width -0.04999999999999999 (row spacing - 0.3, from --row-spacing 0.25): " +
           positive},
      {{"--body-length", "1e-300", "--body-length", "-2"},
       kRefusedStatus,
       "--body-length -2: " + positive},
      {{"--pin-tip-width", "1e200"},
       kRefusedStatus,
       "--pin-tip-width 1e+200: too large: a length may be at most 3.35195e+153"},
      {{"--wave-amplitude", "-1e160"},
       kRefusedStatus,
       "--wave-amplitude -1e+160: too large: the amplitude may be at most 3.35195e+153 either "
       "way"},
      {{"--yaw", "1e308"},
       kRefusedStatus,
       "--yaw 1e+308: too large to turn into radians: an angle may be at most 5.72223e+307 "
       "degrees"},
      {{"--body-length", "1e9"},
       kRefusedStatus,
       "--body-length 1e+09: too long for the search of the spine's middle, whose steps end at "
       "1e-08: the body length may be at most 4.50359e+07"},
      {{"--wave-amplitude", "11"}, kRefusedStatus, "--wave-amplitude 11: " + steep},
      {{"--wave-amplitude", "-11"}, kRefusedStatus, "--wave-amplitude -11: " + steep},
      {{"--config", "steep.cfg"}, kRefusedStatus, "--wave-amplitude 11 (steep.cfg:2): " + steep},
      {{"--preset", "walking", "--wave-length", "1"},
       kRefusedStatus,
       "--wave-amplitude 1 (--preset walking): the wave is too steep for the chord solver: with "
       "a wave length of 1 the amplitude may be at most 0.900316 either way (amplitude x pi / "
       "wave length at most sqrt(8))"},
      {{"--wave-length", "1e-310"},
       kRefusedStatus,
       "--wave-length 1e-310: too short for a body of length 10: the wave's phase angle along "
       "the body is not finite"},
      {{"--spine-density", "3"}, kRefusedStatus, "--spine-density 3: gives 45" + spineNeeds},
      {{"--spine-density", "100"}, kRefusedStatus, "--spine-density 100: gives 918" + spineNeeds},
      {{"--spine-density", "25"}, kRefusedStatus, "--spine-density 25: gives 243" + spineNeeds},
      {{"--spine-density", "26"}, kRefusedStatus, "--spine-density 26: gives 252" + spineNeeds},
      {{"--spine-density", "-1"}, kRefusedStatus, "--spine-density -1: gives 9" + spineNeeds},
      {{"--spine-density", "-2"}, kRefusedStatus, "--spine-density -2: gives 0" + spineNeeds},
      // 9 x (2147483647 + 2) does not fit in an int; the density + 2 overflows one.
      {{"--spine-density", "2147483647"},
       kRefusedStatus,
       "--spine-density 2147483647: gives 19327352841" + spineNeeds},
      {{"--spine-density", "-2147483648"},
       kRefusedStatus,
       "--spine-density -2147483648: gives -19327352814" + spineNeeds},
  });
}

// expectRefusals wants an empty standard output, which is what proves that the refusal comes
// before the banner. The number of pictures is left out of these rows, so a program that checked
// the pins later would have asked for it first.
TEST(ProgramOptions, PinNumbersTheBodyCannotHoldAreRefusedBeforeTheBanner) {
  // Each check has a value that only it explains: 15 is positive and below the limit but odd, -2
  // is even but negative, and 34 is the first even number above 32. The last two rows show that
  // the limit follows the body: wider pins lower it to 8, and a body of length 4 lowers it to 12,
  // which 14 just passes.
  expectRefusals({
      {{"--pins", "15"},
       kRefusedStatus,
       "--pins 15: the pin number must be even, as both rows hold the same number of pins"},
      {{"--pins", "-2"}, kRefusedStatus, "--pins -2: the pin number must not be negative"},
      {{"--pins", "34"}, kRefusedStatus, "--pins 34: at most 32 fit on the body"},
      {{"--pins", "82"}, kRefusedStatus, "--pins 82: at most 32 fit on the body"},
      // 16 pins of width 2 need 16 of the body's 10; 8 need 8.
      {{"--pin-width", "2", "--pins", "16"},
       kRefusedStatus,
       "--pins 16: at most 8 fit on the body"},
      {{"--body-length", "4", "--pins", "14"},
       kRefusedStatus,
       "--pins 14: at most 12 fit on the body"},
  });
}

// The expected reasons come from strerror for the error number, so they follow the wording of the
// C library the tests run with. The folder out given as a config file and the file steep.cfg given
// as a folder cover names that exist but are of the wrong kind.
TEST(ProgramOptions, MissingFilesAndFoldersAreRefused) {
  expectRefusals({
      {{"--config", "missing.cfg"},
       kRefusedStatus,
       "cannot read config file 'missing.cfg': " + std::string(std::strerror(ENOENT))},
      {{"--config", "out"},
       kRefusedStatus,
       "cannot read config file 'out': " + std::string(std::strerror(EISDIR))},
      {{"-C", "missing", "--pictures", "1", "--pins", "2"},
       kRefusedStatus,
       "cannot change to folder 'missing': " + std::string(std::strerror(ENOENT))},
      {{"-C", "steep.cfg", "--pictures", "1", "--pins", "2"},
       kRefusedStatus,
       "cannot change to folder 'steep.cfg': " + std::string(std::strerror(ENOTDIR))},
      // The values are checked before the folder is entered.
      {{"-C", "missing", "--pins", "15"},
       kRefusedStatus,
       "--pins 15: the pin number must be even, as both rows hold the same number of pins"},
  });
}

// A pin number that comes from the dialogue keeps the dialogue's own refusal.
TEST(ProgramOptions, ADialoguePinNumberIsRefusedAfterItsQuestion) {
  // The width comes from an option and the pin number from the dialogue, so the fault cannot be
  // known until the second answer is read. The banner and both prompts are therefore expected on
  // standard output, unlike in the tables above.
  TempDir dir;
  ProgramOptions options;
  options.workDir = dir.path();
  options.input = "3\n16\n";
  options.args = {"--pin-width", "2"};
  const ProgramResult result = runTarvolk(options);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, kBanner + kPicturesPrompt + kPinsPrompt);
  // The line speaks of 16 pins and not of "--pins 16", since the user typed no such option. 16
  // pins of width 2 stand 8 to a row and need a length of 16, where the body has 10.
  EXPECT_EQ(result.err, "tarvolk: cannot draw 16 pins: at most 8 fit on the body\n");
  EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{});
}

// The checksums of a reference run: name -> md5.
std::map<std::string, std::string> referenceSums(const std::string& run) {
  const std::optional<std::string> text =
      readFile(std::string(TARVOLK_REFERENCE_DIR) + "/" + run + "/MD5SUMS");
  std::map<std::string, std::string> sums;
  // A missing checksum file gives an empty map and no failure here; the caller notices it by
  // comparing the number of entries with the number of frames.
  if (!text) return sums;
  std::istringstream lines(*text);
  // Each pair is a checksum, white space, then a file name, so a name with a space in it would
  // throw the pairs out of step. A name listed twice keeps its last checksum and leaves the map
  // one entry short.
  std::string sum, name;
  while (lines >> sum >> name) sums[name] = sum;
  return sums;
}

// One run and the folder of checksums it must reproduce. Several rows may name the same folder:
// they give the same look in different ways and must end in the same bytes.
struct ReferenceRun {
  const char* folder;
  // Used twice: as the number of checksums the folder must hold, and as the number of file lines
  // the program must print.
  int frames;
  std::vector<std::string> args;  // after -C out
  std::string config;             // the text of look.cfg, or empty
  // The default lets rows with one config file or none leave this field out.
  std::string secondConfig = "";  // the text of more.cfg, or empty
};

// Each run writes into out/ through -C, with a standard input that cannot be read; every
// file must match the reference checksums, and nothing else may be written.
void expectReferenceRun(const ReferenceRun& r) {
  const std::string context = std::string(r.folder) + " '" + joinedArgs(r.args) + "'";
  const std::map<std::string, std::string> sums = referenceSums(r.folder);
  // Without this check a missing or cut-off MD5SUMS would leave the loop at the end with little or
  // nothing to compare. It has to stop the function, not just report.
  ASSERT_EQ(sums.size(), static_cast<std::size_t>(r.frames)) << context << ": MD5SUMS";
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
  // Written beside out/ and not into it, for two reasons: the program looks for the file from
  // where it starts, and the listing of out/ below must hold frames only.
  if (!r.config.empty()) writeFile(dir.file("look.cfg"), r.config);
  if (!r.secondConfig.empty()) writeFile(dir.file("more.cfg"), r.secondConfig);
  // -C comes first on the command line, yet a --config look.cfg after it must still be found in
  // the starting folder, so the order of the words must not matter.
  std::vector<std::string> args = {"-C", "out"};
  args.insert(args.end(), r.args.begin(), r.args.end());
  const ProgramResult result = runWithoutInput(dir, args);
  ASSERT_TRUE(result.exited) << context;
  EXPECT_EQ(result.exitCode, 0) << context << ": " << result.err;
  EXPECT_EQ(result.err, "") << context;
  EXPECT_EQ(result.out, kBanner + fileLines(r.frames)) << context;
  // The map gives its names in byte order, which is the order the listing is compared in. The
  // comparison catches both a missing frame and an extra file.
  std::vector<std::string> names;
  for (const auto& [name, sum] : sums) names.push_back(name);
  EXPECT_EQ(listDirectory(dir.file("out")), names) << context;
  for (const auto& [name, sum] : sums) {
    const std::optional<std::string> text = readFile(dir.file("out/" + name));
    // Stops here because the next line reads the content, which a file that could not be read does
    // not have.
    ASSERT_TRUE(text.has_value()) << context << ": " << name;
    EXPECT_EQ(md5Hex(*text), sum) << context << ": " << name;
  }
}

TEST(ProgramOptions, TheReferenceRunsComeOutOfTheirOptionsByteForByte) {
  // The first two rows show that the preset stands for amplitude 1, yaw 30 and pitch 25. The later
  // ones check which source wins: a config file replaces the preset's amplitude and yaw, and
  // --pitch 10 on the command line replaces its 25. In the last row the first file asks for yaw 10
  // and 9 pictures and the second for 45 and 5; if the first won, 9 frames would appear where 5
  // are expected.
  const ReferenceRun runs[] = {
      {"walking-24x16", 24, {"--preset", "walking", "--pictures", "24", "--pins", "16"}, ""},
      {"walking-24x16",
       24,
       {"--wave-amplitude", "1", "--yaw", "30", "--pitch", "25", "--pictures", "24", "--pins",
        "16"},
       ""},
      {"steep-12x24",
       12,
       {"--wave-amplitude", "2.5", "--wave-length", "9", "--yaw", "60", "--pitch", "10",
        "--pictures", "12", "--pins", "24"},
       ""},
      {"long-7x32",
       7,
       {"--wave-amplitude", "0.5", "--body-length", "14", "--yaw", "20", "--pitch", "35",
        "--pictures", "7", "--pins", "32"},
       ""},
      {"fine-5x8",
       5,
       {"--wave-amplitude=1.5", "--spine-density=6", "--body-thickness=0.7", "--pin-width=0.4",
        "--phase-offset=0", "--yaw=45", "--pitch=15", "--pictures=5", "--pins=8"},
       ""},
      // The same look from a config file, and the preset with a config file over it.
      {"fine-5x8",
       5,
       {"--config", "look.cfg", "--pins", "8"},
       "# the fine reference run\n"
       "wave-amplitude = 1.5\n"
       "spine-density = 6\n"
       "body-thickness = 0.7   # thinner than built in\n"
       "pin-width = 0.4\n"
       "phase-offset = 0\n"
       "yaw = 45\n"
       "pitch = 15\n"
       "pictures = 5\n"},
      {"steep-12x24",
       12,
       {"--preset", "walking", "--config", "look.cfg", "--pitch", "10"},
       "wave-amplitude = 2.5\nwave-length = 9\nyaw = 60\npictures = 12\npins = 24\n"},
      // The look in two files, the first with a byte-order mark and CR LF line ends, the
      // second over the first.
      {"fine-5x8",
       5,
       {"--config", "look.cfg", "--config", "more.cfg", "--pins", "8"},
       "\xEF\xBB\xBFwave-amplitude = 1.5\r\nspine-density = 6\r\nbody-thickness = 0.7\r\n"
       "pin-width = 0.4\r\nyaw = 10\r\npictures = 9\r\n",
       "phase-offset = 0\r\nyaw = 45\r\npitch = 15\r\npictures = 5\r\n"},
  };
  // A failed ASSERT leaves expectReferenceRun only, so the remaining runs are still made and
  // reported.
  for (const ReferenceRun& r : runs) expectReferenceRun(r);
}

// The config file is read from where the program started; only the frames go to -C's folder.
TEST(ProgramOptions, ARelativeConfigFileIsReadBeforeTheFolderChanges) {
  // If the program entered out/ first, look.cfg would be looked for there and the run would be
  // refused. The file gives both numbers, so no question is left open for a run that has no input.
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
  writeFile(dir.file("look.cfg"), "pictures = 2\npins = 8\n");
  const ProgramResult result = runWithoutInput(dir, {"--config", "look.cfg", "-C", "out"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, kBanner + fileLines(2));
  // The starting folder must gain nothing, which shows that the frames went to out/ and were not
  // written in both places.
  EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"look.cfg", "out"}));
  EXPECT_EQ(listDirectory(dir.file("out")), (std::vector<std::string>{"TEST01.DAT", "TEST02.DAT"}));
}

// The two answers are 2 pictures and 16 pins. With no arguments at all, the prompts, the file
// lines and the frame contents must be the default ones, so a changed default shows up here.
TEST(ProgramOptions, WithoutOptionsTheRunIsTheDialogueOfOld) {
  TempDir dir;
  ProgramOptions options;
  options.workDir = dir.path();
  options.input = "2\n16\n";
  const ProgramResult result = runTarvolk(options);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, kBanner + kPicturesPrompt + kPinsPrompt + fileLines(2));
  EXPECT_EQ(result.err, "");
  ASSERT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"TEST01.DAT", "TEST02.DAT"}));
  for (const char* name : {"TEST01.DAT", "TEST02.DAT"}) {
    const std::optional<std::string> text = readFile(dir.file(name));
    ASSERT_TRUE(text.has_value()) << name;
    test_support::expectDefaultFrameText(*text, name);
  }
}

// No input is available and no pin number is given, so the program must answer and end without
// starting the dialogue. The row with --pictures 3 shows that another valid option beside -h does
// not start a run.
TEST(ProgramOptions, HelpAndVersionReadNothingAndWriteNoFile) {
  // Only the beginning of each text is given, so the help and the completion scripts can grow
  // without a change here.
  const struct {
    std::vector<std::string> args;
    std::string start;
  } cases[] = {
      {{"--help"}, "Usage: tarvolk [OPTIONS]\n"},
      {{"-h", "--pictures", "3"}, "Usage: tarvolk [OPTIONS]\n"},
      {{"--completion", "bash"}, "# bash completion of tarvolk"},
      {{"--completion=zsh"}, "#compdef tarvolk\n"},
      {{"--version"}, "tarvolk 1.0\n"},
  };
  for (const auto& c : cases) {
    const std::string context = joinedArgs(c.args);
    TempDir dir;
    const ProgramResult result = runWithoutInput(dir, c.args);
    ASSERT_TRUE(result.exited) << context;
    EXPECT_EQ(result.exitCode, 0) << context;
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix; any other result means that the output begins differently.
    EXPECT_EQ(result.out.rfind(c.start, 0), 0u) << context << ": " << result.out;
    EXPECT_EQ(result.err, "") << context;
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{}) << context;
  }
  // The table checks only how the version text begins, so this run compares the whole of it:
  // nothing may follow the one line.
  TempDir dir;
  const ProgramResult version = runWithoutInput(dir, {"--version"});
  EXPECT_EQ(version.out, "tarvolk 1.0\n");
}

// A program that ignored the failed write would end with status 0 and leave a script believing
// that it had the help text.
TEST(ProgramOptions, HelpThatCannotBeWrittenFails) {
  TempDir dir;
  ProgramOptions options;
  options.workDir = dir.path();
  options.args = {"--help"};
  // Standard output on a full device made in the folder: every write to it fails.
  if (!test_support::makeFullDevice(dir.file("full"))) {
    // Making a device node usually needs root, so the test is skipped and not failed where that is
    // refused. errno is read at once, before another call can change it.
    GTEST_SKIP() << "mknod: " << std::strerror(errno);
  }
  // Standard output goes to the device and is not captured, so only the status and standard error
  // are checked.
  options.stdoutPath = dir.file("full");
  const ProgramResult result = runTarvolk(options);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "tarvolk: cannot write standard output: No space left on device\n");
}

TEST(ProgramOptions, FramesLandInTheFolderOfDashC) {
  // The short and the long option, each with its value as a separate word and joined to it. The
  // last row goes into inner and back out, so its frames belong in out.
  const struct {
    std::vector<std::string> args;
    const char* folder;  // relative to the run's folder
  } cases[] = {
      {{"-C", "out"}, "out"},
      {{"-Cout"}, "out"},
      {{"--directory", "out/inner"}, "out/inner"},
      {{"--directory=out/inner/.."}, "out"},
  };
  for (const auto& c : cases) {
    const std::string context = joinedArgs(c.args);
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("out/inner").c_str(), 0755), 0);
    std::vector<std::string> args = c.args;
    // Both numbers are given, so no question is asked, and no option changes the look; that is why
    // the first frame can be held against the default text below.
    for (const char* more : {"--pictures", "2", "--pins", "16"}) args.push_back(more);
    const ProgramResult result = runWithoutInput(dir, args);
    ASSERT_TRUE(result.exited) << context;
    EXPECT_EQ(result.exitCode, 0) << context << ": " << result.err;
    EXPECT_EQ(result.out, kBanner + fileLines(2)) << context;
    // The frames must be in the named folder only: one written to the starting folder would stand
    // beside out in this listing.
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"out"}) << context;
    const std::string folder = dir.file(c.folder);
    std::vector<std::string> expected = {"TEST01.DAT", "TEST02.DAT"};
    // When the target is out, its listing also holds the folder inner made above. It goes last
    // because capital letters sort before small ones, so TEST02.DAT comes before inner.
    if (std::string(c.folder) == "out") expected.insert(expected.end(), "inner");
    EXPECT_EQ(listDirectory(folder), expected) << context;
    const std::optional<std::string> text = readFile(folder + "/TEST01.DAT");
    ASSERT_TRUE(text.has_value()) << context;
    test_support::expectDefaultFrameText(*text, context);
  }
}

}  // namespace
}  // namespace tarvolk
