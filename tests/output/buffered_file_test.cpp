/*
 * Checks a buffered file writer that collects appended pieces in a fixed-capacity buffer and puts
 * the result under its final name at commit. The tests share one piece list and follow the same
 * path: create, append, then commit or discard, and afterwards look at the folder's contents. Most
 * of them pass in file calls steered by the global gFileFaults, which limits or fails calls and
 * counts writes, so its settings must be in place before the calls they are meant to affect.
 */
#include "output/buffered_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/fault_folder.hpp"
#include "support/file_faults.hpp"
#include "support/run_program.hpp"

namespace tarvolk {
namespace {

using test_support::FileCall;
using test_support::FileFaults;
using test_support::gFileFaults;
using test_support::readFile;
using test_support::writeFile;

// Pieces of every size around a small buffer's capacity, each of its own letter.
std::vector<std::string> pieces() {
  // The sizes add up to 67 bytes. The letter advances for the empty piece too, so 'e' never
  // appears in the joined text, and a lost or swapped piece shows up as a wrong letter.
  std::vector<std::string> result;
  const int kSizes[] = {1, 6, 7, 8, 0, 3, 14, 2, 21, 5};
  char letter = 'a';
  for (const int n : kSizes) result.push_back(std::string(static_cast<std::size_t>(n), letter++));
  return result;
}

class BufferedFileTest : public test_support::FaultFolderTest {};

TEST_F(BufferedFileTest, WritesEveryPieceInOrderInBufferSizedWrites) {
  constexpr std::size_t kCapacity = 7;
  writeFile("out.txt", "earlier and longer than what replaces it, by far");
  BufferedFile file(test_support::faultyFileCalls(), kCapacity);
  ASSERT_FALSE(file.create("out.txt").has_value());
  std::string expected;
  for (const std::string& piece : pieces()) {
    file.append(piece);
    expected += piece;
  }
  EXPECT_EQ(readFile("out.txt"), "earlier and longer than what replaces it, by far")
      << "the name keeps its content until the commit";
  ASSERT_FALSE(file.commit().has_value());
  EXPECT_EQ(readFile("out.txt"), expected);
  EXPECT_EQ(files(), std::vector<std::string>{"out.txt"});
  // Rounds up: 67 bytes through a 7-byte buffer make (67 + 6) / 7 = 10 writes, nine full ones and
  // a last one of 4 bytes.
  EXPECT_EQ(gFileFaults.writes, static_cast<int>((expected.size() + kCapacity - 1) / kCapacity));
}

// Every write takes less than the buffer holds: the rest of each buffer goes in more writes.
TEST_F(BufferedFileTest, ShortWritesGoOn) {
  constexpr std::size_t kCapacity = 16;
  constexpr std::size_t kChunk = 5;
  BufferedFile file(test_support::faultyFileCalls(), kCapacity);
  gFileFaults.maxChunk = kChunk;
  ASSERT_FALSE(file.create("out.txt").has_value());
  std::string expected;
  for (const std::string& piece : pieces()) {
    file.append(piece);
    expected += piece;
  }
  ASSERT_FALSE(file.commit().has_value());
  EXPECT_EQ(readFile("out.txt"), expected);
  // Each full buffer takes ceil(16 / 5) = 4 writes, the partial last one ceil(rest / 5).
  const std::size_t fullBuffers = expected.size() / kCapacity;
  const std::size_t rest = expected.size() % kCapacity;
  const std::size_t writes =
      fullBuffers * ((kCapacity + kChunk - 1) / kChunk) + (rest + kChunk - 1) / kChunk;
  // With 67 bytes there are 4 full buffers and a rest of 3, so 4 * 4 + 1 = 17 writes.
  EXPECT_EQ(gFileFaults.writes, static_cast<int>(writes));
}

// The first failure is kept: later appends write nothing, the commit reports it, and no
// file is left under any name; an earlier file keeps its content.
TEST_F(BufferedFileTest, KeepsTheFirstFailureAndLeavesNothing) {
  struct Case {
    FileCall call;
    int at;
    int error;
    const char* action;
  };
  const Case kCases[] = {
      {FileCall::write, 1, ENOSPC, "write"},
      {FileCall::write, 3, EFBIG, "write"},
      {FileCall::close, 1, EIO, "write"},
      {FileCall::rename, 1, EISDIR, "create"},
  };
  for (const Case& c : kCases) {
    const std::string context = std::string(nameOf(c.call)) + " " + std::to_string(c.at);
    writeFile("out.txt", "earlier");
    BufferedFile file(test_support::faultyFileCalls(), 7);
    // Clears the write count and the fault set by the previous case, so that each case's position
    // counts from 1.
    gFileFaults = FileFaults{};
    gFileFaults.failAt(c.call, c.at, c.error);
    ASSERT_FALSE(file.create("out.txt").has_value()) << context;
    for (const std::string& piece : pieces()) file.append(piece);
    const int writesAfterAppends = gFileFaults.writes;
    // The 67 bytes overflow the 7-byte buffer many times, so a write fault, even at the third
    // write, is hit during the appends. The close and rename faults are checked only through the
    // commit.
    if (c.call == FileCall::write) {
      ASSERT_TRUE(file.failure().has_value()) << context;
      // The count includes the failed write itself, so it equals the position of the fault.
      EXPECT_EQ(writesAfterAppends, c.at) << context << ": no write after the failed one";
    }
    const auto failure = file.commit();
    ASSERT_TRUE(failure.has_value()) << context;
    EXPECT_STREQ(failure->action, c.action) << context;
    EXPECT_EQ(failure->error, c.error) << context;
    // A leftover file under a temporary name would appear here as a second entry.
    EXPECT_EQ(files(), std::vector<std::string>{"out.txt"}) << context;
    EXPECT_EQ(readFile("out.txt"), "earlier") << context;
  }
}

TEST_F(BufferedFileTest, CreateFailureIsKeptAndNothingIsMade) {
  BufferedFile file(test_support::faultyFileCalls(), 7);
  gFileFaults.failAt(FileCall::open, 1, EACCES);
  const auto failure = file.create("out.txt");
  ASSERT_TRUE(failure.has_value());
  EXPECT_STREQ(failure->action, "create");
  EXPECT_EQ(failure->error, EACCES);
  file.append("ignored");
  EXPECT_EQ(gFileFaults.writes, 0);
  // The commit must still report failure although no file was ever opened, so a caller that checks
  // only the commit learns of it.
  EXPECT_TRUE(file.commit().has_value());
  EXPECT_TRUE(files().empty());
}

TEST_F(BufferedFileTest, DiscardLeavesNothing) {
  BufferedFile file(posixFileCalls(), 7);
  ASSERT_FALSE(file.create("out.txt").has_value());
  for (const std::string& piece : pieces()) file.append(piece);
  // By now more than a buffer's worth has been appended, so the discard has to drop written data
  // as well as buffered bytes.
  file.discard();
  EXPECT_FALSE(file.isOpen());
  EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace tarvolk
