#pragma once

#include "platform/linux/file_lock_service.h"
#include "platform/linux/file_state_store.h"
#include "platform/linux/hidraw_service.h"
#include "platform/linux/udev_notifier.h"
#include "platform/linux/usb_presence.h"
#include "platform/linux/v4l2_video_service.h"
#include "platform/platform.h"

namespace qorvane::linux_platform {

// What the names of box locks made by earlier versions begin with and hold; the platform
// removes their unused files when it starts.
inline constexpr std::string_view kOldBoxLockPrefix = "Qorvane box ";
inline constexpr std::string_view kOldBoxLockPart = "##?#usb#";

// Every Linux backend in one object. Locks go to runtime_directory(), stored values to
// state_directory(), and the values earlier versions kept are read from config_directory()
// (private_dirs.h); when a folder cannot be had, its service fails every request instead.
class LinuxPlatform {
 public:
  explicit LinuxPlatform(Clock& clock = system_clock());
  // For tests and tools that pick the directories themselves.
  LinuxPlatform(Clock& clock, std::string lock_directory, std::string state_directory,
                std::string earlier_state_directory = {});

  Platform platform();

 private:
  Clock& clock_;
  HidrawService hid_;
  UdevUsbPresence usb_;
  V4l2VideoService video_;
  FileLockService locks_;
  FileStateStore state_;
  UdevNotifier notifier_;
};

}  // namespace qorvane::linux_platform
