#include "support/image_sink_runs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tarvolk::test_support {

namespace {

const SinkFault kSingleFileFaults[] = {
    {FileCall::open, 1, EACCES, "create", true},    // a folder the user may not write
    {FileCall::open, 1, EROFS, "create", true},     // a read-only file system
    {FileCall::open, 1, EMFILE, "create"},          // no descriptor left
    {FileCall::write, 1, ENOSPC, "write"},          // the disk full from the start
    {FileCall::write, kLastWrite, EFBIG, "write"},  // the size limit reached at the end
    {FileCall::close, 1, EIO, "write"},             // the data lost on the way to the disk
    {FileCall::close, 1, EDQUOT, "write"},          // a quota reached as the data lands
    {FileCall::rename, 1, EXDEV, "create"},         // the name on another file system
    {FileCall::rename, 1, EACCES, "create"},        // a name the user may not replace
};

}  // namespace

std::string faultLine(const SinkFault& fault, const std::string& fileName) {
  const std::size_t slash = fileName.rfind('/');
  const std::string what =
      fault.folder
          ? "create a file in " +
                (slash == std::string::npos ? std::string("./") : fileName.substr(0, slash + 1))
          : std::string(fault.action) + " " + fileName;
  return "tarvolk: cannot " + what + ": " + std::strerror(fault.error) + "\n";
}

std::span<const SinkFault> singleFileFaults() {
  return kSingleFileFaults;
}

std::string describeFault(const SinkFault& fault) {
  return std::string(nameOf(fault.call)) + " " + std::to_string(fault.at);
}

FaultyRun runWalkingFrames(int frameCount, int pinCount, const SinkMaker& make,
                           const FileFaults& faults) {
  const auto m = walkingModel(frameCount, pinCount);
  gFileFaults = faults;
  FaultyRun result;
  {
    const std::unique_ptr<FrameSink> sink = make(m->pictureSize, faultyFileCalls());
    result.run = runSink(*m, *sink);
  }
  result.faults = gFileFaults;
  return result;
}

FaultyRun runWalkingFramesWithFault(int frameCount, int pinCount, const SinkMaker& make,
                                    const SinkFault& fault) {
  FileFaults faults;
  faults.failAt(fault.call, fault.at, fault.error);
  return runWalkingFrames(frameCount, pinCount, make, faults);
}

namespace {

// The walking run with nothing failing, in a fresh folder of its own that is gone
// afterwards: the calls a whole run makes, counted without touching the test's folder.
FaultyRun runWalkingFramesElsewhere(int frameCount, int pinCount, const SinkMaker& make) {
  TempDir elsewhere;
  ScopedChdir inElsewhere(elsewhere.path());
  return runWalkingFrames(frameCount, pinCount, make);
}

}  // namespace

void expectFaultsKeepTheEarlierFile(const std::string& fileName, int frameCount, int pinCount,
                                    const SinkMaker& make, std::span<const SinkFault> faults) {
  const FaultyRun probe = runWalkingFramesElsewhere(frameCount, pinCount, make);
  ASSERT_TRUE(probe.run.ok) << probe.run.err;
  const int writesOfFile = probe.faults.writes;
  ASSERT_GE(writesOfFile, 2) << "the file is written in more than one piece";

  for (SinkFault fault : faults) {
    if (fault.at == kLastWrite) fault.at = writesOfFile;
    const std::string context = describeFault(fault);
    writeFile(fileName, "earlier");
    const FaultyRun r = runWalkingFramesWithFault(frameCount, pinCount, make, fault);
    EXPECT_TRUE(r.faults.faulted) << context;
    EXPECT_FALSE(r.run.ok) << context;
    EXPECT_EQ(r.run.err, faultLine(fault, fileName)) << context;
    EXPECT_EQ(r.run.out, "") << context;
    EXPECT_EQ(listDirectory("."), std::vector<std::string>{fileName}) << context;
    EXPECT_EQ(readFile(fileName), "earlier") << context;
  }
}

void expectAFolderInTheWayStays(const std::string& fileName, int frameCount, int pinCount,
                                const SinkMaker& make) {
  ASSERT_EQ(::mkdir(fileName.c_str(), 0777), 0) << fileName;
  const FaultyRun r = runWalkingFrames(frameCount, pinCount, make);
  EXPECT_FALSE(r.run.ok);
  EXPECT_EQ(r.run.err, "tarvolk: cannot create " + fileName + ": Is a directory\n");
  EXPECT_EQ(r.run.out, "");
  EXPECT_EQ(listDirectory("."), std::vector<std::string>{fileName});
  EXPECT_TRUE(listDirectory(fileName).empty());
}

void expectNoFileWithoutFrames(int pinCount, const SinkMaker& make) {
  const FaultyRun r = runWalkingFrames(0, pinCount, make);
  EXPECT_TRUE(r.run.ok) << r.run.err;
  EXPECT_EQ(r.run.out, "");
  EXPECT_TRUE(listDirectory(".").empty());
}

}  // namespace tarvolk::test_support
