// System calls for the file writers that fail on request: the n-th open, write, close or
// rename of a test fails with a chosen error, or a write is cut short. Everything else goes
// to the real calls, so what a writer leaves in its directory is real.
#pragma once

#include <atomic>
#include <string>

#include "output/frame_store.hpp"

namespace tarvolk::test_support {

enum class FileCall { open, write, close, rename };

const char* nameOf(FileCall call);

// The calls counted since the last reset, and the one to fail (0: none).
struct FileFaults {
  FileCall failing = FileCall::open;
  int failAt = 0;  // the number of the call of that kind to fail, from 1
  int error = 0;
  bool shortWrite = false;  // the failing write takes half its bytes and reports them

  std::atomic<int> opens{0};
  std::atomic<int> writes{0};
  std::atomic<int> closes{0};
  std::atomic<int> renames{0};
  std::atomic<bool> faulted{false};
};

// The faults of the calls below; tests reset them before each use.
FileFaults& fileFaults();
void resetFileFaults(FileCall failing = FileCall::open, int failAt = 0, int error = 0);

// The calls that consult fileFaults().
FileCalls faultyFileCalls();

}  // namespace tarvolk::test_support
