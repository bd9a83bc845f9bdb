#pragma once

#include <linux/usb/ch9.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace qorvane::kernel_tests {

using Bytes = std::vector<std::uint8_t>;

// What the device does with one control request that reached user space.
struct SetupAnswer {
  enum class Kind : std::uint8_t {
    kData,    // IN: send `data` (shorter than asked is a short reply)
    kAck,     // OUT: complete the status stage
    kStall,   // stall the request
    kIgnore,  // never answer (the host times out); only as the last request of a session
  };
  Kind kind = Kind::kStall;
  Bytes data;

  static SetupAnswer reply(Bytes bytes) { return {Kind::kData, std::move(bytes)}; }
  static SetupAnswer ack() { return {Kind::kAck, {}}; }
  static SetupAnswer stall() { return {Kind::kStall, {}}; }
  static SetupAnswer ignore() { return {Kind::kIgnore, {}}; }
};

// Told of every request the kernel passes up (class, vendor and the standard requests it
// does not answer itself); `out` holds the data stage of OUT requests.
using SetupHandler =
    std::function<SetupAnswer(const usb_ctrlrequest& setup, std::span<const std::uint8_t> out)>;

// One endpoint besides ep0: the gadgetfs file of the controller's endpoint and its
// descriptors at full and high speed.
struct GadgetEndpoint {
  std::string file;
  Bytes full_speed;
  Bytes high_speed;
};

struct GadgetDescriptors {
  Bytes device;
  Bytes full_speed_config;  // configuration with all its interface descriptors
  Bytes high_speed_config;
  std::vector<GadgetEndpoint> endpoints;
};

// A USB device whose device side runs in this process, through gadgetfs on the dummy host
// controller: the kernel's own host stack enumerates it and binds its drivers to it.
class Gadget {
 public:
  Gadget() = default;
  Gadget(const Gadget&) = delete;
  Gadget& operator=(const Gadget&) = delete;
  ~Gadget();

  // Plugs the device; false (with `error`) when gadgetfs refused it.
  bool plug(const GadgetDescriptors& descriptors, SetupHandler handler, std::string& error);
  // Pulls the device: the host sees a disconnect.
  void unplug();
  // Waits until the host configured the device (its drivers bind right after).
  bool wait_configured(int timeout_ms) const;
  // Every request passed up so far, as "bmRequestType bRequest wValue wIndex wLength".
  std::vector<std::string> requests() const;
  void clear_requests();

 private:
  void serve();
  void handle(const usb_ctrlrequest& setup);
  void configure_endpoints();

  GadgetDescriptors descriptors_;
  SetupHandler handler_;
  int ep0_ = -1;
  std::vector<int> endpoint_fds_;
  std::atomic<bool> configured_{false};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Small descriptor helpers.
void put16(Bytes& b, std::uint16_t v);
void put32(Bytes& b, std::uint32_t v);
// A configuration descriptor in front of `body` (interfaces, class descriptors, endpoints).
Bytes configuration(std::uint8_t interfaces, const Bytes& body);
Bytes device_descriptor(std::uint16_t vendor, std::uint16_t product, std::uint8_t device_class,
                        std::uint8_t sub_class, std::uint8_t protocol);
Bytes endpoint_descriptor(std::uint8_t address, std::uint8_t attributes, std::uint16_t max_packet,
                          std::uint8_t interval);
// A string descriptor (UTF-16LE of an ASCII text); index 0 gives the language list.
Bytes string_descriptor(std::uint8_t index, const std::string& text);

}  // namespace qorvane::kernel_tests
