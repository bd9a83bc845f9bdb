#include "app/dialog_startup.h"

namespace qorvane::app {

DialogStartup::Started DialogStartup::start(const std::filesystem::path& config,
                                            const HostOptions& options) {
  Started result;
  auto host = make_host_for_settings(config, options, result.error);
  if (!host) {
    result.outcome = Outcome::kNoHost;
    return result;
  }
  LockService::Created guard = host->session_locks().create(kDialogInstanceLock);
  if (guard.already_existed) {
    result.outcome = Outcome::kAlreadyRunning;
    return result;
  }
  result.startup =
      std::unique_ptr<DialogStartup>(new DialogStartup(std::move(host), std::move(guard.lock)));
  result.outcome = Outcome::kReady;
  return result;
}

DialogStartup::DialogStartup(std::unique_ptr<Host> host, std::unique_ptr<NamedLock> guard)
    : host_(std::move(host)),
      guard_(std::move(guard)),
      platform_(host_->platform()),
      library_(platform_),
      device_(platform_, library_) {}

DialogStartup::~DialogStartup() = default;

}  // namespace qorvane::app
