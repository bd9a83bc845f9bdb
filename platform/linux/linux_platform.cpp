#include "platform/linux/linux_platform.h"

#include "platform/linux/private_dirs.h"

namespace qorvane::linux_platform {

LinuxPlatform::LinuxPlatform(Clock& clock)
    : LinuxPlatform(clock, runtime_directory().value_or(""), state_directory().value_or(""),
                    config_directory().value_or("")) {}

LinuxPlatform::LinuxPlatform(Clock& clock, std::string lock_directory, std::string state_directory,
                             std::string earlier_state_directory)
    : clock_(clock),
      locks_(clock, std::move(lock_directory)),
      state_(std::move(state_directory), std::move(earlier_state_directory)) {
  // Earlier versions named a box's exchange lock after a capture path of the Windows form,
  // which became "##?#usb#" in the name; boxes' locks are now named after their bus position
  // and node, so those files are only left over. The ones no program has open go.
  (void)locks_.remove_unused(kOldBoxLockPrefix, kOldBoxLockPart);
}

Platform LinuxPlatform::platform() {
  return Platform{hid_, usb_, video_, locks_, state_, notifier_, clock_};
}

}  // namespace qorvane::linux_platform
