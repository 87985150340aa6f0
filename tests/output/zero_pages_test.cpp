/*
 * Checks how pages holding only zeros are given back to the system, from choosing ranges in maps
 * text to releasing real memory. The first two tests work on made-up text and ranges; the others
 * use the fixture's mapping and ask the kernel through mincore which pages are still resident.
 * Residency has to be read before the contents, because reading a released page can make it
 * resident again. The last two tests unmap the fixture's memory and call SetUp again inside the
 * measured call, so that the mapping appears during it.
 */
#include "output/zero_pages.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tarvolk {
namespace {

TEST(ZeroPages, MappingsOfTheProcessOwnMemoryAreThePrivateWritableOnesOfNoName) {
  const std::string maps =
      "55d0c8a00000-55d0c8a21000 rw-p 00000000 00:00 0                          [heap]\n"
      "7f1000000000-7f1000021000 rw-p 00000000 00:00 0 \n"
      "7f1000021000-7f1004000000 ---p 00000000 00:00 0 \n"
      "7f2000000000-7f2000200000 r--p 00000000 00:00 0 \n"
      "7f3000000000-7f3000010000 rw-p 0001c000 08:01 131090                     "
      "/usr/lib/libc.so.6\n"
      "7f4000000000-7f4000100000 rw-s 00000000 00:01 2048                       /dev/zero "
      "(deleted)\n"
      "7f5000000000-7f5030000000 rw-p 00000000 00:00 0\n"
      "not a mapping at all\n"
      "7f6000000000-7f5000000000 rw-p 00000000 00:00 0\n"
      "7ffc00000000-7ffc00021000 rw-p 00000000 00:00 0                          [stack]\n"
      "7ffd00000000-7ffd00001000 rw-p 00000000 00:00 0";
  // Ranges are half-open, as in the maps text. The other lines fail on a name, a missing write
  // permission, sharing, an unreadable form or an end below the start; the last line counts
  // although no newline ends it.
  const std::vector<AddressRange> expected = {
      {0x7f1000000000, 0x7f1000021000},
      {0x7f5000000000, 0x7f5030000000},
      {0x7ffd00000000, 0x7ffd00001000},
  };
  EXPECT_EQ(anonymousMappings(maps), expected);
  EXPECT_TRUE(anonymousMappings("").empty());
}

// The result is now minus before, cut at the old bounds: 0x1000-0x9000 without 0x1000-0x2000 and
// 0x7000-0x9000 leaves 0x2000-0x7000. That case lists before out of address order, so the order
// must not matter.
TEST(ZeroPages, TheRangesNotInBeforeAreTheNewMappingsAndWhatTheOldOnesGrew) {
  struct Case {
    const char* what;
    std::vector<AddressRange> now;
    std::vector<AddressRange> before;
    std::vector<AddressRange> expected;
  };
  const Case kCases[] = {
      {"nothing changed", {{0x1000, 0x5000}}, {{0x1000, 0x5000}}, {}},
      {"a new mapping",
       {{0x1000, 0x2000}, {0x8000, 0x9000}},
       {{0x1000, 0x2000}},
       {{0x8000, 0x9000}}},
      {"one grown at its end", {{0x1000, 0x6000}}, {{0x1000, 0x2000}}, {{0x2000, 0x6000}}},
      {"one grown at its start", {{0x1000, 0x6000}}, {{0x4000, 0x6000}}, {{0x1000, 0x4000}}},
      {"two merged around a new one",
       {{0x1000, 0x9000}},
       {{0x7000, 0x9000}, {0x1000, 0x2000}},
       {{0x2000, 0x7000}}},
      {"new on both sides and between",
       {{0x1000, 0x9000}},
       {{0x2000, 0x3000}, {0x5000, 0x6000}},
       {{0x1000, 0x2000}, {0x3000, 0x5000}, {0x6000, 0x9000}}},
      {"one gone, one shrunk", {{0x1000, 0x2000}}, {{0x1000, 0x3000}, {0x8000, 0x9000}}, {}},
      {"nothing before",
       {{0x1000, 0x2000}, {0x3000, 0x4000}},
       {},
       {{0x1000, 0x2000}, {0x3000, 0x4000}}},
  };
  for (const Case& c : kCases) EXPECT_EQ(rangesNotIn(c.now, c.before), c.expected) << c.what;
}

// Eight pages of private memory, each written once (so each takes memory), all zeros but
// the bytes `marked` sets.
class WrittenPages : public ::testing::Test {
 protected:
  static constexpr std::size_t kPages = 8;

  void SetUp() override {
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* at =
        ::mmap(nullptr, kPages * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Checked before bytes_ is set, so a failed mapping leaves it null and TearDown has nothing to
    // unmap.
    ASSERT_NE(at, MAP_FAILED);
    bytes_ = static_cast<unsigned char*>(at);
    // Untouched anonymous memory takes no page, so every page is written. The memset then makes
    // the contents zero again but leaves the pages resident.
    for (std::size_t i = 0; i < kPages * page_; i += 64) bytes_[i] = 1;
    std::memset(bytes_, 0, kPages * page_);
  }
  // bytes_ is not reset here, so a test that calls this itself must null it, or the closing call
  // could unmap the same addresses twice.
  void TearDown() override {
    if (bytes_ != nullptr) ::munmap(bytes_, kPages * page_);
  }

  AddressRange range() const {
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes_);
    return {begin, begin + kPages * page_};
  }
  // Which pages take memory (mincore), read before any byte is looked at again.
  std::vector<bool> resident() const {
    std::vector<unsigned char> in(kPages);
    EXPECT_EQ(::mincore(bytes_, kPages * page_, in.data()), 0);
    std::vector<bool> pages;
    // Only the lowest bit of each mincore byte tells residency; the others are reserved.
    for (const unsigned char v : in) pages.push_back((v & 1) != 0);
    return pages;
  }

  std::size_t page_ = 0;
  unsigned char* bytes_ = nullptr;
};

TEST_F(WrittenPages, OnlyThePagesOfZerosAreGivenBackAndTheOthersKeepTheirBytes) {
  // A byte at the end of page 1, at the start of page 6 and in the middle of the last one:
  // the whole of each page is looked at, and a run of zeros ends at the range's end.
  bytes_[2 * page_ - 1] = 7;
  bytes_[6 * page_] = 9;
  bytes_[7 * page_ + page_ / 2] = 11;
  // Pages 1, 6 and 7 hold a marked byte, so 8 - 3 = 5 pages go.
  EXPECT_EQ(releaseZeroPages(range(), page_), 5 * page_);
  const std::vector<bool> expected = {false, true, false, false, false, false, true, true};
  EXPECT_EQ(resident(), expected);
  EXPECT_EQ(bytes_[2 * page_ - 1], 7);
  EXPECT_EQ(bytes_[6 * page_], 9);
  EXPECT_EQ(bytes_[7 * page_ + page_ / 2], 11);
  for (const std::size_t zero : {std::size_t{0}, 3 * page_ + 5, 5 * page_ + page_ - 1}) {
    EXPECT_EQ(bytes_[zero], 0) << zero;
  }
  // A page given back is written again as before.
  bytes_[3 * page_] = 13;
  EXPECT_EQ(bytes_[3 * page_], 13);
}

TEST_F(WrittenPages, ThePagesMappedWhileTheProcessHasOneThreadAreGivenBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "nothing is given back under AddressSanitizer";
#endif
  // With a second thread running nothing is released, so the sizes expected below would not hold.
  if (threadsOfProcess() != 1) GTEST_SKIP() << "the test process has other threads";
  TearDown();
  bytes_ = nullptr;
  std::size_t released = releaseZeroPagesMappedBy([&] {
    SetUp();
    bytes_[4 * page_ + 1] = 3;
  });
  // Whatever else was mapped meanwhile may have pages of zeros too.
  EXPECT_GE(released, (kPages - 1) * page_);
  // Only page 4 holds a nonzero byte, so the other seven must be gone.
  const std::vector<bool> expected = {false, false, false, false, true, false, false, false};
  EXPECT_EQ(resident(), expected);
  EXPECT_EQ(bytes_[4 * page_ + 1], 3);
}

TEST_F(WrittenPages, NothingIsGivenBackWhileAnotherThreadRuns) {
  const int threads = threadsOfProcess();
  ASSERT_GT(threads, 0);
  // The other thread blocks on this promise, which keeps it alive until the measured call is over.
  std::promise<void> end;
  std::thread other([done = end.get_future()] { done.wait(); });
  // An ASSERT failing here would return with the thread still joinable, and its destructor would
  // end the process.
  EXPECT_EQ(threadsOfProcess(), threads + 1);
  TearDown();
  bytes_ = nullptr;
  const std::size_t released = releaseZeroPagesMappedBy([&] { SetUp(); });
  end.set_value();
  other.join();
  EXPECT_EQ(released, 0u);
  EXPECT_EQ(resident(), std::vector<bool>(kPages, true));
}

}  // namespace
}  // namespace tarvolk
