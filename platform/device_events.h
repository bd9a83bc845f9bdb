#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qorvane {

// What happened to a device.
enum class DeviceEventKind : std::uint8_t {
  kArrival,  // a device was plugged in
  kRemoval,  // a device was removed, and its removal is complete
};

struct DeviceEvent {
  DeviceEventKind kind = DeviceEventKind::kArrival;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::string path;
};

// Arrivals and removals of USB devices. Handlers run on a thread of the backend's choosing;
// the receiver moves the event to its own thread.
class DeviceNotifier {
 public:
  using Handler = std::function<void(const DeviceEvent&)>;

  class Subscription {
   public:
    Subscription() = default;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    virtual ~Subscription() = default;  // no handler call starts after destruction
  };

  DeviceNotifier() = default;
  DeviceNotifier(const DeviceNotifier&) = delete;
  DeviceNotifier& operator=(const DeviceNotifier&) = delete;
  virtual ~DeviceNotifier() = default;

  virtual std::unique_ptr<Subscription> subscribe(Handler handler) = 0;
};

}  // namespace qorvane
