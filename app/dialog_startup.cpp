/*
 * Prepares what a dialog program needs before its window, in a fixed order: settings file,
 * single-instance guard, host, then the library and device control on the host's platform. start
 * makes every check that can fail and calls the private constructor only with finished parts. The
 * object then owns them all for the run.
 */
#include "app/dialog_startup.h"

#include "app/settings_location.h"

namespace qorvane::app {

Result<DialogStartup::Started> DialogStartup::start(
    const std::optional<std::filesystem::path>& config, const HostOptions& options) {
  // The same places as qorvane-cli.
  const SettingsLocation location = find_settings_file(SettingsSearch::for_this_process(config));
  if (location.given_but_missing()) {
    return make_error(ErrorKind::kInvalidRequest, "the settings file " + config->string() +
                                                      " given with --config does not exist");
  }
  const std::filesystem::path settings_path = location.path_to_read();
  std::unique_ptr<LockService> locks = make_session_locks();
  LockService::Created guard = locks->create(kDialogInstanceLock);
  if (guard.already_existed) {
    // Returning here drops this copy's own lock handle and leaves startup null, so callers must
    // look at the outcome before using it.
    return Started{Outcome::kAlreadyRunning, nullptr};
  }
  auto host = make_host_for_settings(settings_path, options);
  if (!host) {
    return host.error();
  }
  return Started{Outcome::kReady,
                 std::unique_ptr<DialogStartup>(new DialogStartup(
                     settings_path, std::move(locks), std::move(guard.lock), std::move(*host)))};
}

DialogStartup::DialogStartup(std::filesystem::path settings_path,
                             std::unique_ptr<LockService> locks, std::unique_ptr<NamedLock> guard,
                             std::unique_ptr<Host> host)
    : settings_path_(std::move(settings_path)),
      locks_(std::move(locks)),
      guard_(std::move(guard)),
      host_(std::move(host)),
      platform_(host_->platform()),
      library_(platform_),
      device_(platform_, library_) {}

DialogStartup::~DialogStartup() = default;

}  // namespace qorvane::app
