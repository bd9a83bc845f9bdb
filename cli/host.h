#pragma once

#include <memory>
#include <string>

#include "app/device_identities.h"
#include "platform/platform.h"
#include "platform/wire_log.h"

namespace qorvane::cli {

// The platform a run of the front end works on: the real one, or simulated boxes.
class Host {
 public:
  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  virtual ~Host() = default;

  virtual Platform platform() = 0;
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
std::unique_ptr<Host> make_host(const HostOptions& options,
                                const app::DeviceIdentityList& identities, std::string& error);

}  // namespace qorvane::cli
