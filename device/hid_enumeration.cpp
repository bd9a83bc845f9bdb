#include "device/hid_enumeration.h"

#include <algorithm>

namespace qorvane::device {
namespace {

// Takes the announced number of capabilities from the description. A description that
// lists fewer than it announces is treated as a failed capability query.
bool take_caps(const std::vector<HidItemCaps>& described, std::uint16_t announced,
               std::vector<HidItemCaps>& out) {
  if (described.size() < announced) {
    return false;
  }
  out.assign(described.begin(), described.begin() + announced);
  return true;
}

bool fill_tables(const HidDescription& description, HidReportType type, std::uint16_t report_length,
                 std::uint16_t button_count, std::uint16_t value_count, HidReportTables& tables) {
  tables.report_buffer.assign(report_length, 0);
  if (!take_caps(description.button_caps(type), button_count, tables.button_caps) ||
      !take_caps(description.value_caps(type), value_count, tables.value_caps)) {
    return false;
  }
  // A value range that runs backwards describes nothing usable.
  for (const auto& cap : tables.value_caps) {
    if (cap.usage_min > cap.usage_max) {
      return false;
    }
  }
  return true;
}

}  // namespace

Result<HidListing> HidEnumerator::find_device() {
  HidListing listing;
  auto& list = listing.records;
  std::size_t& count = listing.count;
  const auto paths = hid_.enumerate();
  if (!paths) {
    return paths.error();
  }
  // The list grows by doubling (20, 40, 80, ...), keeping the records already made.
  list.reserve(kInitialCapacity);
  for (std::size_t i = 0;; ++i) {
    if (i == list.capacity()) {
      list.reserve(list.capacity() * 2);
    }
    list.emplace_back();
    HidDeviceRecord& record = list.back();
    if (i >= paths->size()) {
      list.pop_back();
      count = i;
      return listing;
    }
    record.path = (*paths)[i];
    if (!only_paths_.empty() &&
        std::find(only_paths_.begin(), only_paths_.end(), record.path) == only_paths_.end()) {
      close_record(record);
      continue;
    }
    const auto passed_over = [&](const std::optional<HidAttributes>& identity, const Error& why) {
      if (!listing.wanted_error && identity && is_wanted(*identity)) {
        listing.wanted_error = why;
      }
      close_record(record);
    };
    auto opened = hid_.open(record.path, HidAccess::kQuery);
    if (!opened) {
      passed_over(hid_.identity(record.path), opened.error());
      continue;
    }
    record.handle = std::move(*opened);
    const auto description = record.handle->description();
    const auto attributes = record.handle->attributes();
    if (!description || !attributes) {
      passed_over(
          attributes ? std::optional<HidAttributes>(*attributes) : hid_.identity(record.path),
          description ? attributes.error() : description.error());
      continue;
    }
    record.description = *description;
    record.caps = description->caps;
    record.attributes = *attributes;
    if (is_wanted(*attributes)) {
      found_ = true;
      auto filled = fill_record(record);
      if (filled) {
        match_index_ = i;
        count = i;
        return listing;
      }
      passed_over(*attributes, filled.error());
      continue;
    }
    close_record(record);
  }
}

Result<void> HidEnumerator::fill_record(HidDeviceRecord& record) {
  if (!record.description) {
    return make_error(ErrorKind::kInvalidRequest, "the HID interface was not described");
  }
  const HidDescription& d = *record.description;
  const HidCaps& c = record.caps;
  const bool filled =
      fill_tables(d, HidReportType::kInput, c.input_report_byte_length, c.number_input_button_caps,
                  c.number_input_value_caps, record.input) &&
      fill_tables(d, HidReportType::kOutput, c.output_report_byte_length,
                  c.number_output_button_caps, c.number_output_value_caps, record.output) &&
      fill_tables(d, HidReportType::kFeature, c.feature_report_byte_length,
                  c.number_feature_button_caps, c.number_feature_value_caps, record.feature);
  if (!filled) {
    return make_error(ErrorKind::kDeviceRefused,
                      "the HID description lists fewer capabilities than it announces");
  }
  return ok();
}

void HidEnumerator::close_record(HidDeviceRecord& record) {
  found_ = false;
  match_index_ = kNoMatch;
  record = HidDeviceRecord{};
}

}  // namespace qorvane::device
