#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/boxes/box_state.h"
#include "sim/boxes/hid_presentation.h"
#include "tests/linux/udev_testbed.h"
#include "tests/linux_e2e/model_nodes.h"

namespace qorvane::testing_e2e {

// The identity of the sample settings file.
inline constexpr std::uint16_t kVendor = 0x2E7A;
inline constexpr std::uint16_t kProduct = 0x0C01;

// How a box reaches the host.
enum class Transport : std::uint8_t {
  kHidOnly,            // device type 6: output and input reports on a hidraw node
  kHidOnlyWithoutIds,  // the same box whose reports carry no ids: one report of each type
  kHidBridge,          // the bridge chip behind feature reports on a hidraw node
  kUvc,                // the bridge chip or the audio unit behind a UVC extension unit
};

struct BoxKind {
  int type = 0;
  Transport transport = Transport::kUvc;
};

// Report descriptors the boxes' HID interfaces hand out.
using sim::hid_bridge_report_descriptor;
using sim::hid_only_report_descriptor;

// A umockdev testbed holding simulated boxes, each plugged as kVendor:kProduct on its own USB
// port (the first on 1-2; for device type 3, its companion device on port 1-3). The process must
// run under umockdev-wrapper; processes it starts inherit the testbed, and their ioctls are
// answered here by the box's models.
class BoxBed {
 public:
  struct Options {
    // Replaces the HID interface's report descriptor.
    std::optional<std::vector<std::uint8_t>> report_descriptor;
    // UVC boxes: the USB descriptors end inside the extension unit (it runs past the end).
    bool broken_unit = false;
    // The kernel's name of the box's USB device: its bus position.
    std::string port = "1-2";
    // The serial number the USB device reports; none when empty.
    std::string serial;
  };

  void plug(BoxKind kind, const Options& options);
  void plug(BoxKind kind) { plug(kind, Options{}); }
  // Sends the plug uevents of the box's devices and nodes.
  void announce(const char* action);
  // Takes the box off the system: its devices and nodes are gone.
  void unplug();

  // The box plugged last, its node and the /dev node of its HID or video interface; the
  // indexed forms name the boxes in plug order.
  sim::SimBox& box() const { return *box_; }
  VanishingNode& node() const { return *nodes_.back(); }
  std::string devnode() const { return devnode_; }
  sim::SimBox& box(std::size_t i) const { return *boxes_.at(i); }
  std::string devnode(std::size_t i) const { return devnodes_.at(i); }
  std::string root() const { return bed_.root(); }

 private:
  // Declared before the testbed: its worker thread calls them until it is gone.
  std::vector<std::unique_ptr<VanishingNode>> nodes_;
  std::atomic<std::uint16_t> vireo_data_len_{1};
  testing_linux::Testbed bed_;
  std::shared_ptr<sim::SimBox> box_;
  std::vector<std::shared_ptr<sim::SimBox>> boxes_;
  std::vector<std::string> devnodes_;
  std::vector<std::string> usb_devices_;
  std::vector<std::string> announced_;  // parents first
  std::string devnode_;
};

}  // namespace qorvane::testing_e2e
