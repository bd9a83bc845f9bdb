#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/hid.h"

namespace qorvane::device {

// The buffer and capability tables of one report type (input, output or feature).
struct HidReportTables {
  std::vector<std::uint8_t> report_buffer;  // the report length, zero-filled
  std::vector<HidItemCaps> button_caps;
  std::vector<HidItemCaps> value_caps;
};

// One enumerated HID interface: its path, the opened handle and what describes its reports.
struct HidDeviceRecord {
  std::string path;
  std::unique_ptr<HidDevice> handle;          // null when not open
  std::optional<HidDescription> description;  // what the interface says of its reports
  HidCaps caps;
  HidAttributes attributes;
  HidReportTables input;
  HidReportTables output;
  HidReportTables feature;

  bool open() const { return handle != nullptr; }
};

// What one enumeration found: the records made, of which at most the one at the
// enumerator's match_index() is open, and how far the walk went (the match's index when one
// was found, else the number of interfaces).
struct HidListing {
  std::vector<HidDeviceRecord> records;
  std::size_t count = 0;
  // Why the first interface of the wanted identity that could not be used was passed over
  // (not opened for lack of permission, not described, ...): what tells a user whose box is
  // plugged in what stands in the way.
  std::optional<Error> wanted_error;
};

// Finds the HID interface of the wanted vendor and product identifier among the present
// interfaces and describes it. Runs on the discovery thread only.
class HidEnumerator {
 public:
  static constexpr std::size_t kNoMatch = 0xFFFF;
  static constexpr std::size_t kInitialCapacity = 20;

  explicit HidEnumerator(HidService& hid) : hid_(hid) {}

  void set_wanted(std::uint16_t vendor_id, std::uint16_t product_id) {
    wanted_vendor_ = vendor_id;
    wanted_product_ = product_id;
  }
  // Looks only at the interfaces at these paths (one box's); every interface when empty.
  void set_only_paths(std::vector<std::string> paths) { only_paths_ = std::move(paths); }

  // Fails only when the interface list itself cannot be had.
  Result<HidListing> find_device();
  // Allocates the report buffers and capability tables from the record's description;
  // kDeviceRefused when the description lists fewer capabilities than it announces.
  static Result<void> fill_record(HidDeviceRecord& record);
  // Releases everything the record holds; also forgets the match.
  void close_record(HidDeviceRecord& record);

  bool found() const { return found_; }
  bool is_wanted(const HidAttributes& a) const {
    return a.vendor_id == wanted_vendor_ && a.product_id == wanted_product_;
  }
  std::size_t match_index() const { return match_index_; }

 private:
  HidService& hid_;
  std::uint16_t wanted_vendor_ = 0;
  std::uint16_t wanted_product_ = 0;
  std::vector<std::string> only_paths_;
  bool found_ = false;
  std::size_t match_index_ = kNoMatch;
};

}  // namespace qorvane::device
