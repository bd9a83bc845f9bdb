#include "platform/windows/device_change_notifier.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h.
#include <dbt.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qorvane::windows_platform {
namespace {

using namespace std::chrono_literals;

// No device comes or goes under the test; the system's broadcast is sent to the
// subscription's window the way the system sends it, so everything from the window onward
// runs as with a real device.
HWND subscription_window() {
  return FindWindowExW(HWND_MESSAGE, nullptr, DeviceChangeNotifier::kWindowClass, nullptr);
}

// A device-interface broadcast record with `path`.
std::vector<BYTE> interface_record(const std::wstring& path) {
  const std::size_t size =
      offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (path.size() + 1) * sizeof(wchar_t);
  std::vector<BYTE> bytes(std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)), 0);
  auto* r = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
  r->dbcc_size = static_cast<DWORD>(size);
  r->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  std::memcpy(r->dbcc_name, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
  return bytes;
}

LRESULT broadcast(HWND window, WPARAM kind, const void* record) {
  return SendMessageW(window, WM_DEVICECHANGE, kind, reinterpret_cast<LPARAM>(record));
}

struct Received {
  std::mutex mutex;
  std::vector<DeviceEvent> events;
  std::vector<std::thread::id> threads;
  void add(const DeviceEvent& e) {
    std::lock_guard lock(mutex);
    events.push_back(e);
    threads.push_back(std::this_thread::get_id());
  }
};

TEST(DeviceChangeNotifierTest, InterfaceArrivalsAndRemovalsReachTheHandlerOnItsThread) {
  DeviceChangeNotifier notifier;
  Received got;
  auto sub = notifier.subscribe([&](const DeviceEvent& e) { got.add(e); });
  const HWND window = subscription_window();
  ASSERT_NE(window, nullptr) << "the subscription listens on a message-only window";

  const std::wstring box =
      L"\\\\?\\USB#VID_2E7A&PID_0C01#6&1a2b3c4d&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  const auto record = interface_record(box);
  EXPECT_EQ(broadcast(window, DBT_DEVICEARRIVAL, record.data()), TRUE);
  EXPECT_EQ(broadcast(window, DBT_DEVICEREMOVECOMPLETE, record.data()), TRUE);
  // Not arrivals or removals, or not device interfaces: nothing is delivered.
  broadcast(window, DBT_DEVNODES_CHANGED, nullptr);
  broadcast(window, DBT_DEVICEQUERYREMOVE, record.data());
  DEV_BROADCAST_HDR volume{};
  volume.dbch_size = sizeof volume;
  volume.dbch_devicetype = DBT_DEVTYP_VOLUME;
  broadcast(window, DBT_DEVICEARRIVAL, &volume);
  // A device without identifiers in its path arrives with none.
  const auto hub =
      interface_record(L"\\\\?\\USB#ROOT_HUB30#4&1&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
  broadcast(window, DBT_DEVICEARRIVAL, hub.data());

  std::lock_guard lock(got.mutex);
  ASSERT_EQ(got.events.size(), 3U);
  EXPECT_EQ(got.events[0].kind, DeviceEventKind::kArrival);
  EXPECT_EQ(got.events[0].vendor_id, 0x2E7A);
  EXPECT_EQ(got.events[0].product_id, 0x0C01);
  EXPECT_EQ(got.events[0].path, std::string(box.begin(), box.end()));
  EXPECT_EQ(got.events[1].kind, DeviceEventKind::kRemoval);
  EXPECT_EQ(got.events[1].vendor_id, 0x2E7A);
  EXPECT_EQ(got.events[2].kind, DeviceEventKind::kArrival);
  EXPECT_EQ(got.events[2].vendor_id, 0);
  EXPECT_EQ(got.events[2].product_id, 0);
  for (const auto& id : got.threads) {
    EXPECT_NE(id, std::this_thread::get_id()) << "handlers run on the subscription's thread";
  }
}

TEST(DeviceChangeNotifierTest, NoHandlerRunsAfterTheSubscriptionIsGone) {
  DeviceChangeNotifier notifier;
  Received got;
  auto sub = notifier.subscribe([&](const DeviceEvent& e) { got.add(e); });
  const HWND window = subscription_window();
  ASSERT_NE(window, nullptr);
  sub.reset();
  EXPECT_FALSE(IsWindow(window)) << "the window went with its thread";
  EXPECT_EQ(subscription_window(), nullptr);
  const auto record =
      interface_record(L"\\\\?\\USB#VID_2E7A&PID_0C01#1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  broadcast(window, DBT_DEVICEARRIVAL, record.data());
  std::lock_guard lock(got.mutex);
  EXPECT_TRUE(got.events.empty());
}

TEST(DeviceChangeNotifierTest, HandlerMayEndItsOwnSubscription) {
  DeviceChangeNotifier notifier;
  std::mutex mutex;
  std::unique_ptr<DeviceNotifier::Subscription> sub;
  int calls = 0;
  {
    std::lock_guard lock(mutex);
    sub = notifier.subscribe([&](const DeviceEvent&) {
      std::lock_guard inner(mutex);
      ++calls;
      sub.reset();  // must neither deadlock nor crash
    });
  }
  const HWND window = subscription_window();
  ASSERT_NE(window, nullptr);
  const auto record =
      interface_record(L"\\\\?\\USB#VID_2E7A&PID_0C01#1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  // The system sends the broadcast and waits for the window's answer.
  broadcast(window, DBT_DEVICEARRIVAL, record.data());
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sub, nullptr);
  }
  // The thread ends once the handler returned, taking its window with it; a later
  // broadcast reaches nobody.
  for (int i = 0; i < 200 && IsWindow(window); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(IsWindow(window));
  broadcast(window, DBT_DEVICEARRIVAL, record.data());
  std::lock_guard lock(mutex);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace qorvane::windows_platform
