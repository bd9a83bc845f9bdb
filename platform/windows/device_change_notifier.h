#pragma once

#include "platform/device_events.h"

namespace qorvane::windows_platform {

// Arrivals and removals of USB devices from WM_DEVICECHANGE. Each subscription runs a thread
// of its own with a hidden message-only window registered (RegisterDeviceNotificationW) for
// the USB device interface class; DBT_DEVICEARRIVAL (0x8000) and DBT_DEVICEREMOVECOMPLETE
// (0x8004) of a device interface become events with the interface path and the vendor and
// product read from it (0 when the path carries none).
//
// The handler runs on the subscription's thread. Destroying the subscription stops the
// thread: no handler call starts afterwards, and a call in progress on another thread is
// waited for. Destroying it from within the handler does not wait; the thread then ends
// after the handler returns.
class DeviceChangeNotifier final : public DeviceNotifier {
 public:
  std::unique_ptr<Subscription> subscribe(Handler handler) override;

  // The window class of the subscriptions' windows (message-only windows, found with
  // FindWindowExW(HWND_MESSAGE, ...)).
  static constexpr const wchar_t* kWindowClass = L"QorvaneDeviceChangeWindow";
};

}  // namespace qorvane::windows_platform
