#include "platform/windows/com_apartment.h"

#include <objbase.h>

#include <thread>

#include <gtest/gtest.h>

namespace qorvane::windows_platform {
namespace {

// Whether the calling thread is in a single-threaded apartment now (probed without
// changing that).
bool in_sta() {
  const HRESULT hr = CoInitialize(nullptr);
  if (SUCCEEDED(hr)) {
    CoUninitialize();
  }
  return hr == S_FALSE;
}

void on_fresh_thread(const std::function<void()>& body) { std::thread(body).join(); }

TEST(ComApartmentTest, InitializeEntersAndUninitializeLeaves) {
  on_fresh_thread([] {
    ComApartment com;
    EXPECT_FALSE(in_sta());
    com.initialize();
    com.initialize();
    EXPECT_TRUE(in_sta());
    com.uninitialize();
    EXPECT_TRUE(in_sta()) << "two entries need two exits";
    com.uninitialize();
    EXPECT_FALSE(in_sta());
  });
}

// An apartment that someone else entered on the thread survives surplus exits.
TEST(ComApartmentTest, UninitializeNeverLeavesAnApartmentItDidNotEnter) {
  on_fresh_thread([] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ComApartment com;
    com.uninitialize();
    com.uninitialize();
    EXPECT_TRUE(in_sta());
    com.initialize();
    com.uninitialize();
    com.uninitialize();
    EXPECT_TRUE(in_sta());
    CoUninitialize();
    EXPECT_FALSE(in_sta());
  });
  on_fresh_thread([] {
    // A thread in the multithreaded apartment cannot enter a single-threaded one; that
    // failed entry takes nothing away when it is "left".
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ComApartment com;
    com.initialize();
    com.uninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE) << "still initialised";
    CoUninitialize();
    CoUninitialize();
  });
}

}  // namespace
}  // namespace qorvane::windows_platform
