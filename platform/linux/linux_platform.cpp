#include "platform/linux/linux_platform.h"

#include "platform/linux/private_dirs.h"

namespace qorvane::linux_platform {

LinuxPlatform::LinuxPlatform(Clock& clock)
    : LinuxPlatform(clock, runtime_directory().value_or(""), config_directory().value_or("")) {}

LinuxPlatform::LinuxPlatform(Clock& clock, std::string lock_directory, std::string state_directory)
    : clock_(clock), locks_(clock, std::move(lock_directory)), state_(std::move(state_directory)) {}

Platform LinuxPlatform::platform() {
  return Platform{hid_, usb_, video_, locks_, state_, notifier_, com_, clock_};
}

}  // namespace qorvane::linux_platform
