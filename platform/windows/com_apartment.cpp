#include "platform/windows/com_apartment.h"

#include <objbase.h>

namespace qorvane::windows_platform {
namespace {

// Successful CoInitialize calls on this thread not yet matched by a CoUninitialize.
thread_local unsigned t_entered = 0;

}  // namespace

void ComApartment::initialize() {
  // S_FALSE (already in an apartment of this kind) also counts and needs its own
  // CoUninitialize; RPC_E_CHANGED_MODE (a multithreaded apartment) does not.
  if (SUCCEEDED(CoInitialize(nullptr))) {
    ++t_entered;
  }
}

void ComApartment::uninitialize() {
  if (t_entered > 0) {
    --t_entered;
    CoUninitialize();
  }
}

}  // namespace qorvane::windows_platform
