#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/hid.h"
#include "platform/video.h"
#include "sim/device_models.h"

namespace qorvane::sim {

struct VirtualHidInterface {
  std::string path;  // empty: the bus names it when the device is plugged
  HidAttributes attributes;
  HidDescription description;
  // The report descriptor the interface hands out; when set, the bus takes only whole
  // reports of the lengths it gives (VirtualBus).
  std::vector<std::uint8_t> report_descriptor;
  std::shared_ptr<HidModel> model;
  bool openable = true;     // false: open fails (for example no permission)
  bool describable = true;  // false: the description cannot be read
};

struct VirtualVideoFunction {
  Guid category = video_category::kVideoInput;
  std::optional<std::string> friendly_name = "Simulated capture";
  std::optional<std::string> device_path;  // unset: the bus names it; set to "" for none
  bool on_usb = true;    // false: a capture device that is not on USB (its entry has no identity)
  bool openable = true;  // false: binding it fails (for example no permission)
  bool has_topology = true;
  std::vector<Guid> node_types;
  std::shared_ptr<PropertyModel> model;
  bool has_control = true;                  // the filter answers property requests itself
  std::vector<std::uint32_t> broken_nodes;  // nodes that cannot be instantiated
};

// A USB device with its HID interfaces and video functions, as plugged into a VirtualBus.
struct VirtualUsbDevice {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::string name = "Simulated device";  // the product string it reports
  std::optional<std::string> serial;      // its serial number, if any
  std::string port;    // names the paths; a device plugged into the same port gets the same
                       // paths again. Empty: a port of its own per plug.
  bool on_hub = true;  // false: not seen by the USB presence query (but its functions are)
  // When it was plugged in, as the presence query reports it; unset: not known (the probe
  // then lets it settle for the whole time).
  std::optional<Clock::TimePoint> connected_at;
  std::vector<VirtualHidInterface> hid;
  std::vector<VirtualVideoFunction> video;
};

}  // namespace qorvane::sim
