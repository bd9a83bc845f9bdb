#pragma once

#include "platform/device_events.h"

namespace qorvane::linux_platform {

// Arrivals and removals from a libudev monitor. Each subscription runs one monitor thread
// that watches the usb subsystem (usb_device) and also the hidraw and video4linux nodes:
// the nodes of a box can appear a little after its USB arrival, so every node that appears
// or goes is delivered as an arrival (0x8000) or removal (0x8004) of its own, with the
// vendor and product of the USB device it belongs to (0 when it has none). A receiver that
// looks for the box again on every event therefore also sees it once its nodes exist.
//
// The handler runs on the monitor thread. Destroying the subscription stops the thread: no
// handler call starts afterwards, and a call in progress on another thread is waited for.
// Destroying it from within the handler does not wait (no deadlock); the thread then ends
// after the handler returns.
class UdevNotifier final : public DeviceNotifier {
 public:
  std::unique_ptr<Subscription> subscribe(Handler handler) override;
};

}  // namespace qorvane::linux_platform
