#pragma once

#include "platform/com_runtime.h"

namespace qorvane::windows_platform {

// COM on the calling thread: initialize() enters a single-threaded apartment (CoInitialize);
// uninitialize() calls CoUninitialize once, but only on a thread where initialize() has
// succeeded more often than uninitialize() ran, so that it never takes away an apartment
// that someone else (the dialog's toolkit, for one) entered on that thread.
class ComApartment final : public ComRuntime {
 public:
  void initialize() override;
  void uninitialize() override;
};

}  // namespace qorvane::windows_platform
