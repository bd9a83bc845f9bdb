#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/guid.h"
#include "platform/status.h"

namespace qorvane {

// Video capture devices as the core uses them: the entries of a device category with their
// friendly name, path, USB identity and node, a capture filter bound from one entry, the filter's
// topology nodes, and property requests (a property set's GUID, an id, what to do) on the filter
// or on one node.

namespace video_category {
// Video input devices.
inline const Guid kVideoInput = guid_literal("860BB310-5D01-11D0-BD3B-00A0C911CE86");
// BDA receiver components.
inline const Guid kBdaReceiver = guid_literal("FD0A5AF4-B41D-11D2-9C95-00C04F7971E0");
}  // namespace video_category

// The node type of a vendor extension unit.
inline const Guid kNodeTypeDevSpecific = guid_literal("941C7AC0-C559-11D0-8A2B-00A0C9255AC1");

// What a property request does and whom it addresses, as bits of PropertyRequest::flags. The
// values are the ones the platform's drivers take and the wire log records.
// Reads the property into the data buffer.
inline constexpr std::uint32_t kPropertyGet = 0x00000001;
// Writes the data buffer to the property.
inline constexpr std::uint32_t kPropertySet = 0x00000002;
// Asks, with no data, whether the addressee takes the request's property set.
inline constexpr std::uint32_t kPropertySupportQuery = 0x00000100;
// Addresses topology node `node_id` rather than the filter.
inline constexpr std::uint32_t kPropertyOnNode = 0x10000000;

// One property request. With kPropertyOnNode in `flags` the request is addressed to
// topology node `node_id`; otherwise node_id is not used.
//
// Normally the property sent is the header alone (set, id, flags; with the node for a
// topology request) and the data buffer goes apart. With `header_in_data` the data buffer
// begins with this request's own header (set, 16 bytes; id and flags, 32 bits each,
// little-endian) followed by the request's fields, and the whole buffer is sent as the
// property and as the data at once: the form of property sets whose request and answer are
// one structure.
struct PropertyRequest {
  Guid set;
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  std::uint32_t node_id = 0;
  bool header_in_data = false;
};

// The length of the property header of a request in which the data buffer carries it.
inline constexpr std::size_t kPropertyHeaderLength = 24;

// Where property requests are sent: a capture filter or one of its topology nodes.
class PropertyControl {
 public:
  PropertyControl() = default;
  PropertyControl(const PropertyControl&) = delete;
  PropertyControl& operator=(const PropertyControl&) = delete;
  virtual ~PropertyControl() = default;

  // Sends one property request. For a set, `data` holds the bytes to send; for a get, the
  // answer replaces its contents. The result is the number of bytes that came back. Only
  // the platform's plain success (S_OK) counts as success: any other status, the other
  // success codes included, is an error whose os_code keeps the status. A request with
  // `header_in_data` whose buffer is shorter than the header is kInvalidRequest, and nothing
  // is sent.
  virtual Result<std::uint32_t> property(const PropertyRequest& request,
                                         std::span<std::uint8_t> data) = 0;
};

class CaptureFilter {
 public:
  CaptureFilter() = default;
  CaptureFilter(const CaptureFilter&) = delete;
  CaptureFilter& operator=(const CaptureFilter&) = delete;
  virtual ~CaptureFilter() = default;

  // The type of each topology node in node order; an error when the filter has no topology.
  virtual Result<std::vector<Guid>> topology_node_types() = 0;
  // The filter's own control interface; nullptr when it has none.
  virtual std::shared_ptr<PropertyControl> control() = 0;
  // A control interface instantiated on one node (never null on success).
  virtual Result<std::shared_ptr<PropertyControl>> create_node_instance(std::uint32_t node_id) = 0;
};

// The USB interface a capture entry belongs to, as the platform identified it once while
// listing: the device's identity, the interface number of its video function and where the
// device is plugged (its bus position, as UsbDeviceInfo::bus names it; empty when the
// platform cannot tell).
struct UsbInterfaceId {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint8_t interface_number = 0;
  std::string bus;

  bool operator==(const UsbInterfaceId&) const = default;
};

// One entry of a category listing. Binding takes the entry itself, so a device that came or
// went since the listing never shifts a binding onto another one.
struct FilterEntry {
  std::optional<std::string> friendly_name;
  // The platform's own path of the device (Windows: its device-interface path; Linux: the
  // same as `node`); unset when the platform gives none.
  std::optional<std::string> device_path;
  // Unset for a capture device that is not on USB.
  std::optional<UsbInterfaceId> usb;
  // The device node a person knows it by ("/dev/video2"); empty where the platform has none.
  std::string node;
};

class VideoService {
 public:
  VideoService() = default;
  VideoService(const VideoService&) = delete;
  VideoService& operator=(const VideoService&) = delete;
  virtual ~VideoService() = default;

  // The entries of a category in enumeration order; an empty list when the category has no
  // entries, an error when the enumeration cannot be had.
  virtual Result<std::vector<FilterEntry>> list_category(const Guid& category) = 0;
  // Binds the filter of an entry that list_category gave for the category (never null on
  // success); kNoDevice when the device is no longer there.
  virtual Result<std::shared_ptr<CaptureFilter>> bind(const Guid& category,
                                                      const FilterEntry& entry) = 0;
};

}  // namespace qorvane
