#pragma once

#include "platform/platform.h"
#include "platform/windows/device_change_notifier.h"
#include "platform/windows/directshow_video_service.h"
#include "platform/windows/hid_class_service.h"
#include "platform/windows/mutex_lock_service.h"
#include "platform/windows/registry_state_store.h"
#include "platform/windows/usb_hub_presence.h"

namespace qorvane::windows_platform {

// Every Windows backend in one object.
class WindowsPlatform {
 public:
  explicit WindowsPlatform(Clock& clock = system_clock()) : clock_(clock) {}

  Platform platform() { return Platform{hid_, usb_, video_, locks_, state_, notifier_, clock_}; }

 private:
  Clock& clock_;
  HidClassService hid_;
  UsbHubPresence usb_;
  DirectShowVideoService video_;
  MutexLockService locks_;
  // Each box's values under their own key; earlier versions kept one key for every box.
  RegistryStateStore state_{"SOFTWARE\\Qorvane\\Boxes\\", "SOFTWARE\\ZephAudio"};
  DeviceChangeNotifier notifier_;
};

}  // namespace qorvane::windows_platform
