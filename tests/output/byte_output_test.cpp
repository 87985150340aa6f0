#include "output/byte_output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "support/fault_folder.hpp"
#include "support/file_faults.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::faultyFileCalls;
using test_support::gFileFaults;
using test_support::readFile;

class DescriptorOutputTest : public test_support::FaultFolderTest {
 protected:
  int openFile(const char* name, int flags = O_RDWR | O_CREAT | O_TRUNC) {
    const int fd = ::open(name, flags, 0644);
    EXPECT_GE(fd, 0) << name << ": " << std::strerror(errno);
    return fd;
  }
};

// What the muxers do: append, go back to fill in a size, read back what was written, and
// go on at the end. The descriptor's own position at the start is the output's offset 0.
TEST_F(DescriptorOutputTest, RegularFileTakesSeeksAndReadsBack) {
  const int fd = openFile("out.bin");
  ASSERT_EQ(::write(fd, "HEAD", 4), 4);
  {
    DescriptorOutput out(fd);
    ASSERT_TRUE(out.isSeekable());
    ASSERT_TRUE(out.write("0000abcdef"));
    EXPECT_EQ(out.size(), 10);
    ASSERT_TRUE(out.seek(0));
    ASSERT_TRUE(out.write("SIZE"));
    EXPECT_EQ(out.size(), 10) << "an overwrite does not grow the output";
    std::array<char, 6> back{};
    EXPECT_EQ(out.readAt(2, back), 6);
    EXPECT_EQ(std::string(back.data(), 6), "ZEabcd");
    EXPECT_EQ(out.readAt(8, back), 2) << "a read stops at the end";
    EXPECT_EQ(out.readAt(10, back), 0);
    ASSERT_TRUE(out.seek(out.size()));
    ASSERT_TRUE(out.write("!"));
    // Past the end: the bytes between are zeros, and the output ends after the write.
    ASSERT_TRUE(out.seek(13));
    ASSERT_TRUE(out.write("?"));
    EXPECT_EQ(out.size(), 14);
    EXPECT_FALSE(out.seek(-1));
    EXPECT_FALSE(out.failure());
  }
  ASSERT_EQ(::close(fd), 0);
  EXPECT_EQ(readFile("out.bin"), std::string("HEADSIZEabcdef!\0\0?", 18));
}

// A FIFO only takes appends: seeking and reading back are refused, writing goes on.
TEST_F(DescriptorOutputTest, FifoIsAStream) {
  ASSERT_EQ(::mkfifo("stream", 0600), 0);
  // Read and write on one descriptor, so the open does not wait for a reader.
  const int fd = openFile("stream", O_RDWR);
  std::string received;
  {
    DescriptorOutput out(fd);
    EXPECT_FALSE(out.isSeekable());
    ASSERT_TRUE(out.write("streamed"));
    EXPECT_FALSE(out.seek(0));
    std::array<char, 4> back{};
    EXPECT_EQ(out.readAt(0, back), -1);
    EXPECT_FALSE(out.failure()) << "a refused seek is no failure of the output";
    char buffer[16] = {};
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    received.assign(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(received, "streamed");
}

// Short and interrupted writes go on; a failed one is kept, and everything after it fails.
TEST_F(DescriptorOutputTest, WritesGoOnAfterShortOnesAndStopAtAFailure) {
  const std::string text = "0123456789abcdefghij";
  gFileFaults.maxChunk = 3;
  gFileFaults.interruptOddWrites = true;
  const int fd = openFile("short.bin");
  {
    DescriptorOutput out(fd, faultyFileCalls());
    ASSERT_TRUE(out.write(text));
    EXPECT_FALSE(out.failure());
  }
  ::close(fd);
  EXPECT_EQ(readFile("short.bin"), text);

  struct Case {
    const char* what;
    bool nothing;  // the failing write returns 0
    int error;     // the failure reported
  };
  const Case kCases[] = {{"ENOSPC", false, ENOSPC}, {"a write that takes nothing", true, ENOSPC}};
  for (const Case& c : kCases) {
    gFileFaults = test_support::FileFaults{};
    gFileFaults.failAt(test_support::FileCall::write, 2, ENOSPC);
    gFileFaults.failWriteWithNothing = c.nothing;
    gFileFaults.maxChunk = 4;
    const int failing = openFile("full.bin");
    DescriptorOutput out(failing, faultyFileCalls());
    EXPECT_FALSE(out.write(text)) << c.what;
    ASSERT_TRUE(out.failure()) << c.what;
    EXPECT_STREQ(out.failure()->action, "write") << c.what;
    EXPECT_EQ(out.failure()->error, c.error) << c.what;
    EXPECT_FALSE(out.write("more")) << c.what;
    EXPECT_FALSE(out.seek(0)) << c.what;
    std::array<char, 4> back{};
    EXPECT_EQ(out.readAt(0, back), -1) << c.what;
    ::close(failing);
  }
}

// The reach of a descriptor is what its node and its opening allow: a regular file seeks
// unless every write goes to its end (O_APPEND), and reads back only when open for reading
// too; a FIFO only appends. A read-back the reach does not allow is refused without
// failing the output, and a write-only file still takes the seeks the muxers make.
TEST_F(DescriptorOutputTest, TheReachIsWhatTheOpeningAllows) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  struct Case {
    const char* name;
    int flags;
    OutputReach reach;
  };
  const Case kCases[] = {
      {"file", O_RDWR | O_CREAT | O_TRUNC, OutputReach::readable},
      {"file", O_WRONLY | O_CREAT | O_TRUNC, OutputReach::seekable},
      {"file", O_WRONLY | O_APPEND, OutputReach::appendOnly},
      {"file", O_RDWR | O_APPEND, OutputReach::appendOnly},
      {"fifo", O_RDWR, OutputReach::appendOnly},
  };
  for (const Case& c : kCases) {
    const std::string context =
        std::string(c.name) + " opened with flags " + std::to_string(c.flags);
    const int fd = openFile(c.name, c.flags);
    ASSERT_GE(fd, 0) << context;
    EXPECT_EQ(reachOfDescriptor(fd), c.reach) << context;
    DescriptorOutput out(fd);
    EXPECT_EQ(out.reach(), c.reach) << context;
    ASSERT_TRUE(out.write("abcd")) << context;
    EXPECT_EQ(out.seek(1), c.reach != OutputReach::appendOnly) << context;
    std::array<char, 4> back{};
    EXPECT_EQ(out.readAt(0, back), c.reach == OutputReach::readable ? 4 : -1) << context;
    EXPECT_FALSE(out.failure()) << context;
    ::close(fd);
  }
  // A reach smaller than the descriptor's is kept to: no read-back, no seek.
  const int fd = openFile("file", O_RDWR | O_CREAT | O_TRUNC);
  DescriptorOutput out(fd, OutputReach::appendOnly);
  ASSERT_TRUE(out.write("abcd"));
  EXPECT_FALSE(out.seek(0));
  std::array<char, 4> back{};
  EXPECT_EQ(out.readAt(0, back), -1);
  ::close(fd);
}

// Writes to a file open to append go to its end after what it held, and the output counts
// only its own bytes.
TEST_F(DescriptorOutputTest, AnAppendedFileKeepsWhatItHeld) {
  test_support::writeFile("held.bin", "HELD");
  const int fd = openFile("held.bin", O_WRONLY | O_APPEND);
  {
    DescriptorOutput out(fd);
    ASSERT_TRUE(out.write("new"));
    EXPECT_EQ(out.size(), 3);
  }
  ::close(fd);
  EXPECT_EQ(readFile("held.bin"), "HELDnew");
}

}  // namespace
}  // namespace tarvolk
