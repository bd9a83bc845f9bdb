// Feeds arbitrary bytes to the HID report-descriptor parser. Besides the sanitizers'
// checks, every description it returns must be self-consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/linux/hid_report_descriptor.h"

namespace {

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG; the fuzzer
// reports the abort as a crash.
void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Indices count from zero, so with 8 data indices the highest allowed data_index_max is 7. An
// empty list passes, but a single entry fails when data_indices is 0.
void check_caps(const std::vector<qorvane::HidItemCaps>& caps, std::uint16_t data_indices) {
  for (const auto& c : caps) {
    check(c.report_count > 0);
    check(c.data_index_min <= c.data_index_max);
    check(c.data_index_max < data_indices);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto layout = qorvane::parse_hid_report_descriptor(std::span(data, size));
  if (!layout) {
    return 0;
  }
  const auto& d = layout->description;
  check(d.caps.number_link_collection_nodes >= 1);
  check(d.caps.number_input_value_caps == d.input_value_caps.size());
  check(d.caps.number_output_value_caps == d.output_value_caps.size());
  check(d.caps.number_feature_value_caps == d.feature_value_caps.size());
  check(d.caps.number_input_button_caps == d.input_button_caps.size());
  check_caps(d.input_value_caps, d.caps.number_input_data_indices);
  check_caps(d.input_button_caps, d.caps.number_input_data_indices);
  check_caps(d.output_value_caps, d.caps.number_output_data_indices);
  check_caps(d.feature_button_caps, d.caps.number_feature_data_indices);
  // One byte length covers all output reports, so it must be at least the longest: if two report
  // ids need 9 and 33 bytes, a length of 32 aborts.
  for (const auto& c : d.output_value_caps) {
    check(layout->report_length(qorvane::HidReportType::kOutput, c.report_id) <=
          d.caps.output_report_byte_length);
  }
  return 0;
}
