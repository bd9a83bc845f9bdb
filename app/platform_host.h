#pragma once

#include <memory>
#include <string>

#include "app/device_identities.h"
#include "platform/platform.h"
#include "platform/wire_log.h"

namespace qorvane::app {

// The platform a run of the dialog or the command-line front end works on: the real one, or
// simulated boxes.
class Host {
 public:
  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  virtual ~Host() = default;

  virtual Platform platform() = 0;
  // Locks shared by every program of the user's session (the single-instance guard), also
  // when the devices are simulated.
  virtual LockService& session_locks() = 0;
  // Every device transfer of the run goes here.
  virtual WireLog& wire() = 0;
  // Called once the command is done: a simulated box keeps its state for the next run.
  virtual void finish() {}
};

struct HostOptions {
  std::string simulate;  // empty: the real platform
  bool fresh_box = false;
};

// Builds the host; nullptr with `error` set when that is impossible.
std::unique_ptr<Host> make_host(const HostOptions& options, const DeviceIdentityList& identities,
                                std::string& error);

}  // namespace qorvane::app
