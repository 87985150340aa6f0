// Why an encoder stopped: its output could not take the bytes (the system's error number),
// or the encoding library refused or ran out of memory (its reason in words).
#pragma once

#include <string>

namespace tarvolk {

struct EncodeFailure {
  const char* action = "encode";  // "write": the output failed; "encode": the library did
  int error = 0;                  // the errno of a failed write, or ENOMEM; 0 when reason says
  std::string reason;             // what the library said, empty when error says it all
  bool inFolder = false;          // the output's folder refused the file (StoreFailure::inFolder)

  // The reason as one line: the library's words when there are some, else strerror(error).
  std::string why() const;
};

}  // namespace tarvolk
