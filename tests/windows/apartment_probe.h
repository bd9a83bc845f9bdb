#pragma once

#include <objbase.h>

#include <functional>
#include <thread>

namespace qorvane::windows_platform::testing {

// The apartment a thread is in, asked without changing it.
enum class Apartment { kNone, kSingleThreaded, kMultithreaded };

inline Apartment apartment_of_this_thread() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  if (FAILED(CoGetApartmentType(&type, &qualifier))) {
    return Apartment::kNone;
  }
  if (type == APTTYPE_MTA && qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA) {
    return Apartment::kNone;  // not entered; only borrowing the process's multithreaded one
  }
  return type == APTTYPE_MTA ? Apartment::kMultithreaded : Apartment::kSingleThreaded;
}

// Runs `body` on a new thread and gives the apartment that thread is still in when it ends,
// after the thread-exit clean-up of everything `body` set up on it (this thread's own
// thread_local clean-up runs last, as it was made first).
inline Apartment apartment_left_behind(const std::function<void()>& body) {
  struct AtExit {
    Apartment* out = nullptr;
    ~AtExit() {
      if (out != nullptr) {
        *out = apartment_of_this_thread();
      }
    }
  };
  Apartment left = Apartment::kNone;
  std::thread([&] {
    thread_local AtExit at_exit;
    at_exit.out = &left;
    body();
  }).join();
  return left;
}

}  // namespace qorvane::windows_platform::testing
