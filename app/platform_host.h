#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/device_identities.h"
#include "platform/error.h"
#include "platform/platform.h"
#include "platform/wire_log.h"
#include "sim/boxes/box_state.h"

namespace qorvane::app {

// The simulated boxes of a run, handled as a person at the desk would: pulled out and
// plugged in again (with the removal and arrival notifications that follow), their jacks
// changed, their state read. Boxes are numbered from 0 in the order they were plugged.
class SimControls {
 public:
  SimControls() = default;
  SimControls(const SimControls&) = delete;
  SimControls& operator=(const SimControls&) = delete;
  virtual ~SimControls() = default;

  virtual std::size_t box_count() const = 0;
  virtual int device_type(std::size_t box) const = 0;
  // Whether the box is plugged in: for a box kept in a file, as every program sharing it sees
  // it.
  virtual bool plugged(std::size_t box) const = 0;
  // Plugs in or pulls out all of the box's USB devices, for every program sharing the box;
  // false when it already is so.
  virtual bool set_plugged(std::size_t box, bool plugged) = 0;
  // Plugs in or pulls out this program's copy of the box as another program sharing it left
  // it; true when that changed anything.
  virtual bool follow_plug(std::size_t /*box*/) { return false; }
  // The box's state, with what other programs sharing the box wrote to it.
  virtual sim::BoxState state(std::size_t box) = 0;
  // Changes the box's state as one step that programs sharing the box see whole.
  virtual void change_state(std::size_t box, const std::function<void(sim::BoxState&)>& edit) = 0;
  // The file the box's state is kept in, replaced whenever a program changes the box; empty
  // when the box lives in this process only.
  virtual std::filesystem::path state_file(std::size_t /*box*/) const { return {}; }
};

// The platform a run of the dialog or the command-line front end works on: the real one, or
// simulated boxes.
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
  // The simulated boxes; nullptr on real devices.
  virtual SimControls* simulation() { return nullptr; }
};

struct HostOptions {
  std::string simulate;  // empty: the real platform
  bool fresh_box = false;
};

// The locks shared by every program of the user's session (the dialog's single-instance
// guard), also when the devices are simulated. Building it touches no device and no
// simulated box.
std::unique_ptr<LockService> make_session_locks();

// Builds the host. It fails when the build has no backend for real devices (kNotSupported),
// when --simulate names neither a device type nor a readable scenario file (the scenario's
// error, its context prefixed with "--simulate: " and the advice), or when a simulated box's
// state cannot be kept (the file's error; kBusy while another program holds it). The context
// is the whole account the programs show the user.
Result<std::unique_ptr<Host>> make_host(const HostOptions& options,
                                        const DeviceIdentityList& identities);

// The host of a dialog run: the settings file's identities decide which box a simulated run
// carries (the dialog reads the file again itself).
Result<std::unique_ptr<Host>> make_host_for_settings(const std::filesystem::path& config,
                                                     const HostOptions& options);

}  // namespace qorvane::app
