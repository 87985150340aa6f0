// The injected failures every atomic writer must handle (AtomicFile, and the stores and
// sinks that write through it), each with the failure it must report. A writer under test
// writes faultCaseText() under one name over faultyFileCalls(), with the case's faults set
// in a fresh gFileFaults; whatever the case, every descriptor it opens is closed once and
// no file is left but the one under the name.
#pragma once

#include <span>
#include <string>

#include "support/file_faults.hpp"

namespace tarvolk::test_support {

struct FaultCase {
  const char* what;
  void (*set)(FileFaults& faults);
  const char* action;  // the failure reported; nullptr: the file is stored completely
  int error;           // its errno
};

// Opens, writes, closes and renames that fail, short and interrupted writes that must go
// on, and temporary names that are taken. The cases that fail a later write count on a
// text of more than three 4,096-byte writes: faultCaseText().
std::span<const FaultCase> atomicWriterFaultCases();

// A text of some size with every line different, so that a missing or doubled piece shows.
std::string sampleText(int lines);

// The text the fault cases are written for: sampleText(700), more than 12 KiB.
std::string faultCaseText();

}  // namespace tarvolk::test_support
