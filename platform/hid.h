#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"

namespace qorvane {

// HID interfaces as the core uses them: enumerate the present interfaces, open one, read its
// identity and report description, and move feature, input and output reports. Report
// buffers always start with the report id (0 for devices without ids).

enum class HidReportType : std::uint8_t { kInput = 0, kOutput = 1, kFeature = 2 };

struct HidAttributes {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint16_t version = 0;
};

// The capability summary of one interface: report lengths include the report id byte.
struct HidCaps {
  std::uint16_t usage = 0;
  std::uint16_t usage_page = 0;
  std::uint16_t input_report_byte_length = 0;
  std::uint16_t output_report_byte_length = 0;
  std::uint16_t feature_report_byte_length = 0;
  std::uint16_t number_link_collection_nodes = 0;
  std::uint16_t number_input_button_caps = 0;
  std::uint16_t number_input_value_caps = 0;
  std::uint16_t number_input_data_indices = 0;
  std::uint16_t number_output_button_caps = 0;
  std::uint16_t number_output_value_caps = 0;
  std::uint16_t number_output_data_indices = 0;
  std::uint16_t number_feature_button_caps = 0;
  std::uint16_t number_feature_value_caps = 0;
  std::uint16_t number_feature_data_indices = 0;
};

// One main item of a report as a button (1-bit usages) or value capability. A range item
// covers usage_min..usage_max; a single usage has usage_min == usage_max and is_range false.
struct HidItemCaps {
  std::uint16_t usage_page = 0;
  std::uint8_t report_id = 0;
  std::uint16_t link_collection = 0;
  bool is_range = false;
  bool is_absolute = true;
  std::uint16_t bit_size = 0;
  std::uint16_t report_count = 0;
  std::int32_t logical_min = 0;
  std::int32_t logical_max = 0;
  std::uint16_t usage_min = 0;
  std::uint16_t usage_max = 0;
  std::uint16_t data_index_min = 0;
  std::uint16_t data_index_max = 0;
};

// Everything the platform's report-description parser tells about an interface.
struct HidDescription {
  HidCaps caps;
  std::vector<HidItemCaps> input_button_caps;
  std::vector<HidItemCaps> input_value_caps;
  std::vector<HidItemCaps> output_button_caps;
  std::vector<HidItemCaps> output_value_caps;
  std::vector<HidItemCaps> feature_button_caps;
  std::vector<HidItemCaps> feature_value_caps;

  const std::vector<HidItemCaps>& button_caps(HidReportType type) const;
  const std::vector<HidItemCaps>& value_caps(HidReportType type) const;
};

enum class HidAccess : std::uint8_t {
  kQuery,      // no read or write rights asked for (enough for reports on most platforms)
  kReadWrite,  // read and write rights
};

class HidDevice {
 public:
  HidDevice() = default;
  HidDevice(const HidDevice&) = delete;
  HidDevice& operator=(const HidDevice&) = delete;
  virtual ~HidDevice() = default;

  virtual const std::string& path() const = 0;
  virtual Result<HidAttributes> attributes() = 0;
  virtual Result<HidDescription> description() = 0;

  // Each transfer takes the whole report buffer, report id in byte 0. The real backends
  // pad a report sent shorter than the interface's report with zeros; the simulator takes
  // only whole reports, so the core sends them whole.
  virtual Result<void> set_feature(std::span<const std::uint8_t> report) = 0;
  // `report[0]` names the report to fetch; on success the buffer holds the answer.
  virtual Result<void> get_feature(std::span<std::uint8_t> report) = 0;
  virtual Result<void> set_output(std::span<const std::uint8_t> report) = 0;
  virtual Result<void> get_input(std::span<std::uint8_t> report) = 0;
};

class HidService {
 public:
  HidService() = default;
  HidService(const HidService&) = delete;
  HidService& operator=(const HidService&) = delete;
  virtual ~HidService() = default;

  // The paths of the present HID interfaces in enumeration order; an error when the list
  // itself cannot be had.
  virtual Result<std::vector<std::string>> enumerate() = 0;
  // Opens one interface (never a null device on success).
  virtual Result<std::unique_ptr<HidDevice>> open(const std::string& path, HidAccess access) = 0;
  // The vendor and product identity the system knows for an interface without opening it
  // (so that an interface this user may not open can still be told apart); nullopt when the
  // platform cannot tell.
  virtual std::optional<HidAttributes> identity(const std::string& /*path*/) {
    return std::nullopt;
  }
};

}  // namespace qorvane
