/*
 * Turns window messages about USB devices coming and going into handler calls, on a thread that
 * each subscription has to itself. subscribe() starts the thread and waits on a promise until
 * run() has a registered message-only window or has failed. From then on window_proc decodes
 * WM_DEVICECHANGE and calls the handler while holding the mutex in Shared, the same mutex the
 * destructor takes to set the stop flag. Destruction posts WM_CLOSE, which unregisters, destroys
 * the window and so ends the message loop.
 */
#include "platform/windows/device_change_notifier.h"

#include "platform/windows/win_util.h"
// After windows.h.
#include <dbt.h>

#include <cstddef>
#include <cwchar>
#include <future>
#include <mutex>
#include <thread>

#include "platform/windows/device_interface_path.h"

namespace qorvane::windows_platform {
namespace {

// The USB device interface class.
const Guid kUsbDeviceInterface = guid_literal("A5DCBF10-6530-11D2-901F-00C04FB951ED");

// State shared by the subscription and its thread, so that a subscription destroyed from
// within the handler leaves the thread something valid to finish with.
struct Shared {
  DeviceNotifier::Handler handler;
  // Held for the whole of a handler call, so whoever obtains it from another thread knows that no
  // call is in progress.
  std::mutex mutex;
  bool stopped = false;
  HWND window = nullptr;
  // Touched only on the window's thread, so it needs no lock.
  HDEVNOTIFY registration = nullptr;
};

// The event of a device-interface broadcast; nullopt for anything else.
std::optional<DeviceEvent> decode(WPARAM kind, LPARAM data) {
  if ((kind != DBT_DEVICEARRIVAL && kind != DBT_DEVICEREMOVECOMPLETE) || data == 0) {
    return std::nullopt;
  }
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
  constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE || header->dbch_size < kNameOffset) {
    return std::nullopt;
  }
  const auto* iface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(data);
  // The name's capacity in characters, taken from the size the message states; it bounds the
  // search for the terminator. With the name at offset 28, a size of 48 leaves room for 10.
  const std::size_t room = (header->dbch_size - kNameOffset) / sizeof(wchar_t);
  DeviceEvent event;
  event.kind = kind == DBT_DEVICEARRIVAL ? DeviceEventKind::kArrival : DeviceEventKind::kRemoval;
  event.path = narrow(std::wstring_view(iface->dbcc_name, wcsnlen(iface->dbcc_name, room)));
  // A path without an identity still yields an event; only the two ids stay unset.
  if (const auto id = usb_identity_of_path(event.path)) {
    event.vendor_id = id->vendor_id;
    event.product_id = id->product_id;
  }
  return event;
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // CreateWindowExW passes the Shared pointer here. Messages that arrive before this one find no
  // pointer stored, hence the null checks below.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* shared = reinterpret_cast<Shared*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_DEVICECHANGE:
      if (shared != nullptr) {
        if (const auto event = decode(wparam, lparam)) {
          // The flag is tested and the handler called under one lock, so a stop set by another
          // thread falls either before the call or after it, never between.
          std::lock_guard lock(shared->mutex);
          if (!shared->stopped) {
            shared->handler(*event);
          }
        }
      }
      return TRUE;
    case WM_CLOSE:
      if (shared != nullptr && shared->registration != nullptr) {
        UnregisterDeviceNotification(shared->registration);
        shared->registration = nullptr;
      }
      DestroyWindow(window);
      return 0;
    // Posts WM_QUIT, which makes GetMessageW return 0 and lets run() finish.
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool register_window_class(HINSTANCE instance) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = window_proc;
  cls.hInstance = instance;
  cls.lpszClassName = DeviceChangeNotifier::kWindowClass;
  // The class is shared by the process and stays registered, so a second subscription finds it
  // there already and that counts as success.
  return RegisterClassExW(&cls) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The subscription's thread: makes the window, reports whether it listens, and runs the
// window's messages until it is closed.
void run(const std::shared_ptr<Shared>& shared, std::promise<bool>& ready) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND window = nullptr;
  if (register_window_class(instance)) {
    window = CreateWindowExW(0, DeviceChangeNotifier::kWindowClass, L"", 0, 0, 0, 0, 0,
                             HWND_MESSAGE, nullptr, instance, shared.get());
  }
  if (window == nullptr) {
    ready.set_value(false);
    return;
  }
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = to_win(kUsbDeviceInterface);
  // A message-only window gets no broadcasts, so device events reach it only through this
  // registration.
  shared->registration = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  if (shared->registration == nullptr) {
    DestroyWindow(window);
    ready.set_value(false);
    return;
  }
  {
    std::lock_guard lock(shared->mutex);
    shared->window = window;
  }
  // Comes after the window handle is stored: once subscribe() wakes, the destructor has a window
  // to post to.
  ready.set_value(true);
  MSG msg;
  // Zero means WM_QUIT and -1 an error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageW(&msg);
  }
}

class WindowSubscription final : public DeviceNotifier::Subscription {
 public:
  WindowSubscription(std::shared_ptr<Shared> shared, std::thread thread)
      : shared_(std::move(shared)), thread_(std::move(thread)) {}

  ~WindowSubscription() override {
    // A thread cannot join itself, and locking the mutex again here would be undefined, so this
    // branch does neither.
    if (std::this_thread::get_id() == thread_.get_id()) {
      // Called from the handler: the handler's lock is held by this very thread.
      shared_->stopped = true;
      PostMessageW(shared_->window, WM_CLOSE, 0, 0);
      // The thread's lambda keeps its own reference to Shared, so the mutex and the running
      // handler outlive this object.
      thread_.detach();
      return;
    }
    HWND window = nullptr;
    {
      // Waits for a running handler call. The lock must be released before join(), or a device
      // message blocked on it would keep the thread from ever reaching WM_CLOSE.
      std::lock_guard lock(shared_->mutex);
      shared_->stopped = true;
      window = shared_->window;
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    thread_.join();
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// A subscription that never calls: the window could not be set up.
class DeadSubscription final : public DeviceNotifier::Subscription {};

}  // namespace

std::unique_ptr<DeviceNotifier::Subscription> DeviceChangeNotifier::subscribe(Handler handler) {
  auto shared = std::make_shared<Shared>();
  shared->handler = std::move(handler);
  std::promise<bool> ready;
  auto started = ready.get_future();
  std::thread thread([shared, ready = std::move(ready)]() mutable { run(shared, ready); });
  // On failure run() has returned or is about to, so the join is short.
  if (!started.get()) {
    thread.join();
    return std::make_unique<DeadSubscription>();
  }
  return std::make_unique<WindowSubscription>(std::move(shared), std::move(thread));
}

}  // namespace qorvane::windows_platform
