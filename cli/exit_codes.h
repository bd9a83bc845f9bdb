#pragma once

namespace qorvane::cli {

// The front end's exit statuses, part of its contract with scripts.
enum ExitCode : int {
  kExitDone = 0,
  kExitNotTaken = 1,  // the box did not take or answer the command
  kExitUsage = 2,
  kExitNoBox = 3,    // no configured box is connected
  kExitOther = 4,    // any other failure: no access, not recognised, a file that cannot be used
  kExitNotKept = 5,  // the box took the value, but it could not be stored for the next restore
};

// The version of the --json output's format; raised when a field changes meaning or goes.
inline constexpr int kJsonSchemaVersion = 1;

}  // namespace qorvane::cli
