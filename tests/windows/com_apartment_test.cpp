#include "platform/windows/com_apartment.h"

#include <gtest/gtest.h>

#include "tests/windows/apartment_probe.h"

namespace qorvane::windows_platform {
namespace {

using testing::Apartment;
using testing::apartment_left_behind;
using testing::apartment_of_this_thread;

// A thread in no apartment enters a single-threaded one on its first use, once however often
// it asks, and leaves it when it ends.
TEST(ComApartmentTest, AThreadWithoutOneEntersOnceAndLeavesWhenItEnds) {
  const Apartment left = apartment_left_behind([] {
    EXPECT_EQ(apartment_of_this_thread(), Apartment::kNone);
    ensure_com_apartment();
    EXPECT_EQ(apartment_of_this_thread(), Apartment::kSingleThreaded);
    ensure_com_apartment();
    ensure_com_apartment();
    EXPECT_EQ(apartment_of_this_thread(), Apartment::kSingleThreaded);
  });
  EXPECT_EQ(left, Apartment::kNone) << "one entry, one exit";
}

// The thread's own apartment, of either model, is used as it is and ends when its owner
// leaves it: the backend neither changes it nor holds it.
TEST(ComApartmentTest, AThreadsOwnApartmentIsKeptAndEndsWithItsOwner) {
  struct Case {
    DWORD model;
    Apartment apartment;
  };
  for (const Case c : {Case{COINIT_APARTMENTTHREADED, Apartment::kSingleThreaded},
                       Case{COINIT_MULTITHREADED, Apartment::kMultithreaded}}) {
    const Apartment left = apartment_left_behind([&c] {
      ASSERT_EQ(CoInitializeEx(nullptr, c.model), S_OK);
      ensure_com_apartment();
      ensure_com_apartment();
      EXPECT_EQ(apartment_of_this_thread(), c.apartment);
      CoUninitialize();
      EXPECT_EQ(apartment_of_this_thread(), Apartment::kNone) << "no count of ours was left";
    });
    EXPECT_EQ(left, Apartment::kNone) << c.model;
  }
}

// Once the owner has left, the next use enters an apartment of the backend's own, which goes
// when the thread ends.
TEST(ComApartmentTest, AfterTheOwnerLeftTheNextUseEntersItsOwn) {
  const Apartment left = apartment_left_behind([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ensure_com_apartment();
    CoUninitialize();
    ensure_com_apartment();
    EXPECT_EQ(apartment_of_this_thread(), Apartment::kSingleThreaded);
  });
  EXPECT_EQ(left, Apartment::kNone);
}

}  // namespace
}  // namespace qorvane::windows_platform
