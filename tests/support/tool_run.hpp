// Running another program (xmllint, identify, chromium) in a directory, with a time limit,
// and reading what it printed.
#pragma once

#include <string>
#include <vector>

namespace tarvolk::test_support {

struct ToolResult {
  bool started = false;   // false when the program could not be run at all
  bool timedOut = false;  // it ran past the limit and was killed with its children
  int exitStatus = -1;    // -1 unless it exited by itself
  std::string out;
  std::string err;
};

// Runs argv (argv[0] a path) in dir with standard input empty, in a process group of its
// own that is killed when it runs longer than timeoutSeconds.
ToolResult runTool(const std::vector<std::string>& argv, const std::string& dir,
                   int timeoutSeconds);

// Whether path names an executable file (an empty path or "...-NOTFOUND" does not).
bool isExecutableFile(const std::string& path);

}  // namespace tarvolk::test_support
