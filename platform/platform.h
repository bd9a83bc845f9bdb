#pragma once

#include "platform/clock.h"
#include "platform/device_events.h"
#include "platform/hid.h"
#include "platform/named_lock.h"
#include "platform/state_store.h"
#include "platform/usb.h"
#include "platform/video.h"

namespace qorvane {

// The platform services that the core runs on. A backend (the simulator, Linux, Windows)
// owns the objects; the core only holds this set of references.
struct Platform {
  HidService& hid;
  UsbPresence& usb;
  VideoService& video;
  LockService& locks;
  StateStore& state;
  DeviceNotifier& notifier;
  Clock& clock;
};

}  // namespace qorvane
