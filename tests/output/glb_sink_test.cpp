#include "output/glb_sink.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/fifo_reader.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::ProgramOptions;
using test_support::ProgramResult;
using test_support::readFile;
using test_support::runTarvolk;
using test_support::TempDir;

const std::vector<std::string> kWalk = {"--quiet", "--format",         "glb", "--pictures",
                                        "6",       "--wave-amplitude", "1",   "--yaw",
                                        "30",      "--pitch",          "25"};

ProgramOptions walkTo(const TempDir& dir, const std::string& name) {
  ProgramOptions options;
  options.workDir = dir.path();
  options.args = kWalk;
  options.args.insert(options.args.end(), {"-o", name});
  return options;
}

// A file keeps room for its JSON and writes it back at the end; a stream cannot go back
// and holds the binary data until the end instead. Both give the same scene, and a file
// given as standard output (opened for writing only: nothing can be read back) is written
// as a file is.
TEST(GlbTargets, AFifoAndStandardOutputGetAWholeFile) {
  TempDir dir;
  const ProgramResult made = runTarvolk(walkTo(dir, "walk.glb"));
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string bytes = readFile(dir.file("walk.glb")).value_or("");
  ASSERT_GT(bytes.size(), 28u);

  ASSERT_EQ(mkfifo(dir.file("walk.fifo").c_str(), 0600), 0);
  auto fifo = test_support::readFifo(dir.file("walk.fifo"));
  const ProgramResult streamed = runTarvolk(walkTo(dir, "walk.fifo"));
  ASSERT_EQ(streamed.exitCode, 0) << streamed.err;
  const std::string got = fifo.get();
  // The stream's JSON is not padded to the file's room; its binary chunk is the file's.
  ASSERT_GT(got.size(), 28u);
  EXPECT_EQ(got.compare(0, 4, "glTF"), 0);
  const auto binOf = [](const std::string& b) {
    std::uint32_t json = 0;
    std::memcpy(&json, b.data() + 12, 4);
    return b.substr(20 + json);
  };
  EXPECT_EQ(binOf(got), binOf(bytes));
  std::uint32_t length = 0;
  std::memcpy(&length, got.data() + 8, 4);
  EXPECT_EQ(length, got.size());

  ProgramOptions out = walkTo(dir, "-");
  test_support::writeFile(dir.file("out.glb"), "");
  out.stdoutPath = dir.file("out.glb");
  const ProgramResult toStdout = runTarvolk(out);
  ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
  EXPECT_EQ(readFile(dir.file("out.glb")).value_or(""), bytes);
}

}  // namespace
}  // namespace tarvolk
