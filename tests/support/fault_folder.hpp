// The fixture of the file writers' tests: each test works in a fresh directory of its own,
// made the working directory for its length, with the injected calls' record reset.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/file_faults.hpp"
#include "support/run_program.hpp"

namespace tarvolk::test_support {

class FaultFolderTest : public ::testing::Test {
 protected:
  FaultFolderTest() { gFileFaults = FileFaults{}; }

  // The names in the directory, sorted.
  std::vector<std::string> files() const { return listDirectory(dir.path()); }

  // Removes every file of the directory (a failure to is fatal to the calling helper).
  void clearDirectory() {
    for (const std::string& name : files()) ASSERT_EQ(::unlink(name.c_str()), 0) << name;
  }

  TempDir dir;
  ScopedChdir inDir{dir.path()};
};

}  // namespace tarvolk::test_support
