#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "app/platform_host.h"
#include "bridge/bridge_library.h"
#include "device/device_control.h"
#include "platform/error.h"
#include "platform/named_lock.h"

namespace qorvane::app {

// The single-instance guard of the dialog, shared by every program of the user's session.
inline constexpr const char* kDialogInstanceLock = "Qorvane";

// What both dialog programs build before their window: the host for the settings file, the
// session's single-instance guard, and the bridge library and device control on the host's
// platform. It must outlive the dialog and its logic.
class DialogStartup {
 public:
  enum class Outcome {
    kReady,
    kAlreadyRunning,  // another copy runs in the session: end silently, leave it alone
  };
  struct Started {
    Outcome outcome = Outcome::kReady;
    std::unique_ptr<DialogStartup> startup;  // set when ready
  };

  // Finds the settings file (`config` is --config, nullopt when not given), takes the guard,
  // then builds the host, the bridge library and the device control. A second copy stops at
  // the guard, before its host could touch a device or a simulated box. It fails when a
  // given file does not exist (kInvalidRequest; it is not read as an empty one) and when the
  // host cannot be built (make_host's error); the error's context says why, for the user.
  static Result<Started> start(const std::optional<std::filesystem::path>& config,
                               const HostOptions& options);

  DialogStartup(const DialogStartup&) = delete;
  DialogStartup& operator=(const DialogStartup&) = delete;
  ~DialogStartup();

  // The settings file the dialog reads (the one found, or a path that reads as empty).
  const std::filesystem::path& settings_path() const { return settings_path_; }
  Host& host() { return *host_; }
  const Platform& platform() const { return platform_; }
  device::DeviceControl& device() { return device_; }

 private:
  DialogStartup(std::filesystem::path settings_path, std::unique_ptr<LockService> locks,
                std::unique_ptr<NamedLock> guard, std::unique_ptr<Host> host);

  std::filesystem::path settings_path_;
  std::unique_ptr<LockService> locks_;
  std::unique_ptr<NamedLock> guard_;  // held for the run; may be null if none could be made
  std::unique_ptr<Host> host_;
  Platform platform_;
  bridge::BridgeLibrary library_;
  device::DeviceControl device_;
};

}  // namespace qorvane::app
