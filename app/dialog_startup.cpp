#include "app/dialog_startup.h"

namespace qorvane::app {

DialogStartup::Started DialogStartup::start(const std::filesystem::path& config,
                                            const HostOptions& options) {
  Started result;
  std::unique_ptr<LockService> locks = make_session_locks();
  LockService::Created guard = locks->create(kDialogInstanceLock);
  if (guard.already_existed) {
    result.outcome = Outcome::kAlreadyRunning;
    return result;
  }
  auto host = make_host_for_settings(config, options, result.error);
  if (!host) {
    result.outcome = Outcome::kNoHost;
    return result;
  }
  result.startup = std::unique_ptr<DialogStartup>(
      new DialogStartup(std::move(locks), std::move(guard.lock), std::move(host)));
  result.outcome = Outcome::kReady;
  return result;
}

DialogStartup::DialogStartup(std::unique_ptr<LockService> locks, std::unique_ptr<NamedLock> guard,
                             std::unique_ptr<Host> host)
    : locks_(std::move(locks)),
      guard_(std::move(guard)),
      host_(std::move(host)),
      platform_(host_->platform()),
      library_(platform_),
      device_(platform_, library_) {}

DialogStartup::~DialogStartup() = default;

}  // namespace qorvane::app
