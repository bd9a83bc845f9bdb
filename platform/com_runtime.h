#pragma once

namespace qorvane {

// Per-thread initialisation of the platform's component runtime where the platform has one;
// elsewhere both calls do nothing. The core calls them where the device code must have the
// runtime ready on the calling thread.
class ComRuntime {
 public:
  ComRuntime() = default;
  ComRuntime(const ComRuntime&) = delete;
  ComRuntime& operator=(const ComRuntime&) = delete;
  virtual ~ComRuntime() = default;

  virtual void initialize() {}
  virtual void uninitialize() {}
};

}  // namespace qorvane
