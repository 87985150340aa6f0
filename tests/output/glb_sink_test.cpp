#include "output/glb_sink.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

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

// A file keeps room for its JSON and writes it back at the end; a stream cannot go back,
// so its binary data waits in a temporary file in TMPDIR (which it leaves empty) and its
// JSON fills the same room. A FIFO, a pipe and standard output sent to a file (opened for
// writing only: nothing can be read back) all get the file's bytes.
TEST(GlbTargets, AFifoAPipeAndStandardOutputGetTheFilesBytes) {
  TempDir dir;
  const ProgramResult made = runTarvolk(walkTo(dir, "walk.glb"));
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string bytes = readFile(dir.file("walk.glb")).value_or("");
  ASSERT_GT(bytes.size(), 28u);
  ASSERT_EQ(bytes.compare(0, 4, "glTF"), 0);

  ASSERT_EQ(mkfifo(dir.file("walk.fifo").c_str(), 0600), 0);
  auto fifo = test_support::readFifo(dir.file("walk.fifo"));
  const ProgramResult streamed = runTarvolk(walkTo(dir, "walk.fifo"));
  ASSERT_EQ(streamed.exitCode, 0) << streamed.err;
  EXPECT_EQ(fifo.get(), bytes) << "a FIFO";

  ASSERT_EQ(mkdir(dir.file("spill").c_str(), 0700), 0);
  ProgramOptions piped;
  piped.workDir = dir.path();
  std::string words;
  for (const std::string& w : kWalk) words += " " + w;
  piped.shellScript =
      "TMPDIR=spill " + test_support::quotedProgramPath() + words + " -o - | cat > piped.glb";
  const ProgramResult toPipe = runTarvolk(piped);
  ASSERT_EQ(toPipe.exitCode, 0) << toPipe.err;
  EXPECT_EQ(readFile(dir.file("piped.glb")).value_or(""), bytes) << "a pipe";
  EXPECT_TRUE(test_support::listDirectory(dir.file("spill")).empty())
      << "the temporary file is gone";

  ProgramOptions out = walkTo(dir, "-");
  test_support::writeFile(dir.file("out.glb"), "");
  out.stdoutPath = dir.file("out.glb");
  const ProgramResult toStdout = runTarvolk(out);
  ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
  EXPECT_EQ(readFile(dir.file("out.glb")).value_or(""), bytes) << "standard output to a file";
}

// A stream whose temporary file cannot be made fails at the start, naming the folder, and
// has nothing written to it.
TEST(GlbTargets, AStreamWithoutItsTemporaryFileFailsNamingTheFolder) {
  TempDir dir;
  ProgramOptions piped;
  piped.workDir = dir.path();
  std::string words;
  for (const std::string& w : kWalk) words += " " + w;
  piped.shellScript = "{ TMPDIR=" + dir.file("missing") + " " + test_support::quotedProgramPath() +
                      words + " -o -; echo $? > status; } | cat > piped.glb";
  const ProgramResult run = runTarvolk(piped);
  EXPECT_EQ(readFile(dir.file("status")).value_or(""), "1\n");
  EXPECT_EQ(run.err, "tarvolk: cannot write -: the binary data's temporary file in " +
                         dir.file("missing") + ": No such file or directory\n");
  EXPECT_EQ(readFile(dir.file("piped.glb")).value_or("?"), "");
}

}  // namespace
}  // namespace tarvolk
