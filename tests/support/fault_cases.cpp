/*
 * Supplies faults to inject into a file writer and the text for it to write. Each case's function
 * arms a FileFaults; beside it stand the step and errno to expect, or nullptr and 0 where the
 * writer is to succeed all the same.
 */
#include "support/fault_cases.hpp"

#include <cerrno>
#include <iterator>

namespace tarvolk::test_support {

namespace {

// Plain failures that set no error count on FileFaults' own: EMFILE for open, ENOSPC for write,
// EIO for close, EXDEV for rename. A failed close is expected as "write", a failed rename as
// "create".
const FaultCase kAtomicWriterFaultCases[] = {
    {"open fails", [](FileFaults& f) { f.failOpenAt = 1; }, "create", EMFILE},
    {"open refused",
     [](FileFaults& f) {
       f.failOpenAt = 1;
       f.openError = EACCES;
     },
     "create", EACCES},
    {"the first write fails", [](FileFaults& f) { f.failWriteAt = 1; }, "write", ENOSPC},
    {"a write fails after short writes",
     [](FileFaults& f) {
       f.failWriteAt = 3;
       f.maxChunk = 1000;
     },
     "write", ENOSPC},
    {"a write over the size limit",
     [](FileFaults& f) {
       f.failWriteAt = 2;
       f.writeError = EFBIG;
       f.maxChunk = 4096;
     },
     "write", EFBIG},
    {"a write takes nothing",
     [](FileFaults& f) {
       f.failWriteAt = 2;
       f.failWriteWithNothing = true;
       f.maxChunk = 999;
     },
     "write", EIO},
    {"interrupted, then a write fails",
     [](FileFaults& f) {
       f.interruptOddWrites = true;
       f.failWriteAt = 4;
       f.maxChunk = 500;
     },
     "write", ENOSPC},
    {"close fails", [](FileFaults& f) { f.failCloseAt = 1; }, "write", EIO},
    {"close fails as a quota is reached",
     [](FileFaults& f) {
       f.failCloseAt = 1;
       f.closeError = EDQUOT;
     },
     "write", EDQUOT},
    {"write and close fail: the write's error is reported",
     [](FileFaults& f) {
       f.failWriteAt = 1;
       f.failCloseAt = 1;
     },
     "write", ENOSPC},
    {"rename fails", [](FileFaults& f) { f.failRenameAt = 1; }, "create", EXDEV},
    {"rename finds the folder full",
     [](FileFaults& f) {
       f.failRenameAt = 1;
       f.renameError = ENOSPC;
     },
     "create", ENOSPC},
    {"every temporary name is taken", [](FileFaults& f) { f.existingOpens = 1000000; }, "create",
     EEXIST},
    {"one byte per write", [](FileFaults& f) { f.maxChunk = 1; }, nullptr, 0},
    {"odd-sized short writes", [](FileFaults& f) { f.maxChunk = 777; }, nullptr, 0},
    {"every other write interrupted", [](FileFaults& f) { f.interruptOddWrites = true; }, nullptr,
     0},
    {"interrupted and short writes",
     [](FileFaults& f) {
       f.interruptOddWrites = true;
       f.maxChunk = 333;
     },
     nullptr, 0},
    {"three temporary names taken, the fourth is free", [](FileFaults& f) { f.existingOpens = 3; },
     nullptr, 0},
};

}  // namespace

std::span<const FaultCase> atomicWriterFaultCases() {
  return kAtomicWriterFaultCases;
}

// 7919 and 100003 share no factor, so the first 100003 lines all differ and a lost or repeated
// chunk shows: i = 1 gives 7919, i = 13 gives 2944. The product must fit an int, which holds for
// up to 271000 lines.
std::string sampleText(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += std::to_string(i * 7919 % 100003) + ".250000  -1.5\n";
  return text;
}

std::string faultCaseText() {
  // 700 lines of at least 15 bytes make 10500 or more, enough for a third write at 1000 bytes each
  // and a second at 4096.
  return sampleText(700);
}

}  // namespace tarvolk::test_support
