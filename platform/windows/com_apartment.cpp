#include "platform/windows/com_apartment.h"

#include <objbase.h>

namespace qorvane::windows_platform {
namespace {

// The apartment this backend entered on its thread; left when the thread ends.
class EnteredApartment {
 public:
  EnteredApartment() = default;
  EnteredApartment(const EnteredApartment&) = delete;
  EnteredApartment& operator=(const EnteredApartment&) = delete;
  ~EnteredApartment() {
    if (entered_) {
      CoUninitialize();
    }
  }

  bool entered() const { return entered_; }
  void mark_entered() { entered_ = true; }

 private:
  bool entered_ = false;
};

thread_local EnteredApartment t_apartment;

}  // namespace

void ensure_com_apartment() {
  if (t_apartment.entered()) {
    return;
  }
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (hr == S_OK) {
    t_apartment.mark_entered();
  } else if (hr == S_FALSE) {
    // The thread's own single-threaded apartment: the count just taken goes back at once, so
    // the apartment ends when its owner leaves it. Asking again on the next call costs a
    // count taken and given back, and finds it gone if the owner left meanwhile.
    CoUninitialize();
  }
  // RPC_E_CHANGED_MODE: the thread is in the multithreaded apartment, which serves as well.
  // Any other failure leaves the thread without one, and the COM call that follows says so.
}

}  // namespace qorvane::windows_platform
