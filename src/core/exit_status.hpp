// The program's exit statuses, one for each kind of outcome.
#pragma once

namespace tarvolk {

enum ExitStatus : int {
  kExitSuccess = 0,  // everything asked for was done
  kExitFailure = 1,  // a value that cannot be drawn, or a run that failed
  kExitUsage = 2,    // the command line is wrong
};

}  // namespace tarvolk
