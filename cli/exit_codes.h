#pragma once

namespace qorvane::cli {

// The front end's exit statuses, part of its contract with scripts.
enum ExitCode : int {
  kExitDone = 0,
  kExitNotTaken = 1,  // the device did not take the command
  kExitUsage = 2,
  kExitNoBox = 3,  // no configured box found
  kExitOther = 4,  // any other failure
};

}  // namespace qorvane::cli
