/*
 * Runs the command-line parser on argument lists, with configuration files served from a map
 * instead of the disk, and compares the outcome with expected values. parseArgs is the way in, and
 * expectParseErrors sends a table of cases through it. describedDefaults and expectParameters
 * serve the checks of parsed parameters.
 */
#include "support/option_parsing.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace tarvolk::test_support {

// The built-in parameters as the program's description gives them, each derived value by
// its own rule.
ModelParameters describedDefaults() {
  ModelParameters p{};
  p.frameCount = 10;
  p.pinCount = 16;
  p.bodyLength = 10.0;
  p.rowSpacing = 3.0;
  p.bodyWidth = 3.0 - 0.3;
  p.bodyThickness = 1.0;
  p.pinTipLength = 1.0;
  p.pinPointLength = 1.0 + 0.2;
  p.pinWidth = 0.6;
  p.pinStandoff = 0.2;
  p.pinShoulderHeight = 0.5;
  p.pinTipWidth = 0.25;
  p.waveAmplitude = 0.0;
  p.waveLength = 12.0;
  p.phaseOffsetDeg = 80.0;
  p.viewYawDeg = 90.0;
  p.viewPitchDeg = 0.0;
  p.pictureSize = 12.5;
  p.viewOffsetX = 6.25;
  p.viewOffsetY = 6.25;
  p.viewOffsetZ = 6.25;
  p.spineDensity = 2;
  p.spinePointCount = 36;
  return p;
}

// Every field, so that a value set in the wrong place shows by name. Doubles are compared
// exactly: each expected value is the one double operation of its derivation.
void expectParameters(const ModelParameters& actual, const ModelParameters& expected,
                      const std::string& context) {
// The one name gives both the member and the text in the message. EXPECT_EQ lets the remaining
// fields be compared after a mismatch. A new field of ModelParameters needs its own line here, or
// a difference in it goes unnoticed.
#define TARVOLK_EXPECT_FIELD(f) EXPECT_EQ(actual.f, expected.f) << context << ": " #f
  TARVOLK_EXPECT_FIELD(frameCount);
  TARVOLK_EXPECT_FIELD(pinCount);
  TARVOLK_EXPECT_FIELD(bodyLength);
  TARVOLK_EXPECT_FIELD(rowSpacing);
  TARVOLK_EXPECT_FIELD(bodyWidth);
  TARVOLK_EXPECT_FIELD(bodyThickness);
  TARVOLK_EXPECT_FIELD(pinTipLength);
  TARVOLK_EXPECT_FIELD(pinPointLength);
  TARVOLK_EXPECT_FIELD(pinWidth);
  TARVOLK_EXPECT_FIELD(pinStandoff);
  TARVOLK_EXPECT_FIELD(pinShoulderHeight);
  TARVOLK_EXPECT_FIELD(pinTipWidth);
  TARVOLK_EXPECT_FIELD(waveAmplitude);
  TARVOLK_EXPECT_FIELD(waveLength);
  TARVOLK_EXPECT_FIELD(phaseOffsetDeg);
  TARVOLK_EXPECT_FIELD(viewYawDeg);
  TARVOLK_EXPECT_FIELD(viewPitchDeg);
  TARVOLK_EXPECT_FIELD(pictureSize);
  TARVOLK_EXPECT_FIELD(viewOffsetX);
  TARVOLK_EXPECT_FIELD(viewOffsetY);
  TARVOLK_EXPECT_FIELD(viewOffsetZ);
  TARVOLK_EXPECT_FIELD(spineDensity);
  TARVOLK_EXPECT_FIELD(spinePointCount);
#undef TARVOLK_EXPECT_FIELD
}

CommandLine parseArgs(const std::vector<std::string>& args, const ConfigFiles& files) {
  // argv borrows the characters of args, so args must stay unchanged during the parse.
  std::vector<const char*> argv = {"tarvolk"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  // Ends the list with a null as main's argv does; the count passed below leaves it out. Two
  // arguments make four entries and a count of 3.
  argv.push_back(nullptr);
  // Paths are matched as exact strings, and one not in the map reads as a file that does not
  // exist.
  const FileReader reader = [&files](const std::string& path) {
    const auto found = files.find(path);
    if (found == files.end()) return FileText{"", ENOENT};
    return FileText{found->second, 0};
  };
  return parseCommandLine(static_cast<int>(argv.size() - 1), argv.data(), reader);
}

// Arguments are not quoted, so one containing a space looks like two; the text is meant for
// messages.
std::string joinedArgs(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// The whole text must match, and a failed case does not stop those after it.
void expectParseErrors(const std::vector<ParseErrorCase>& cases, const ConfigFiles& files) {
  for (const ParseErrorCase& c : cases) {
    const std::string context = "'" + joinedArgs(c.args) + "'";
    const CommandLine command = parseArgs(c.args, files);
    EXPECT_EQ(command.kind, c.kind) << context;
    EXPECT_EQ(command.text, c.text) << context;
  }
}

}  // namespace tarvolk::test_support
