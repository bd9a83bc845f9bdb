#include "device/hid_report_transport.h"

#include <algorithm>
#include <string>
#include <utility>

namespace qorvane::device {

namespace hid_report {

// Command report: [id][length][code][0x1A][n][payload...][answer length] then zeros. The
// id, length and code bytes are set when the report goes out.
bool build_command(std::span<std::uint8_t> staging, std::span<const std::uint8_t> payload,
                   std::optional<std::uint8_t> answer_length) {
  std::fill(staging.begin(), staging.end(), std::uint8_t{0});
  const std::size_t needed = 5 + payload.size() + 1;
  if (staging.size() < needed || payload.size() > 0xF0) {
    return false;
  }
  staging[3] = kCommandMarker;
  staging[4] = static_cast<std::uint8_t>(payload.size());
  std::copy(payload.begin(), payload.end(), staging.begin() + 5);
  if (answer_length) {
    staging[5 + payload.size()] = *answer_length;
  }
  return true;
}

// Raw report: [id][0x0A][0x00][0x03FF0000 LE][value LE] then zeros.
bool build_raw(std::span<std::uint8_t> staging, std::uint32_t value) {
  std::fill(staging.begin(), staging.end(), std::uint8_t{0});
  if (staging.size() < 11) {
    return false;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    staging[3 + i] = static_cast<std::uint8_t>(kRawConstant >> (8 * i));
    staging[7 + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return true;
}

}  // namespace hid_report

bool HidReportTransport::open(HidDeviceRecord record) {
  if (!record.open() || record.output.value_caps.size() <= hid_report::kCommandCapability) {
    return false;
  }
  record_ = std::move(record);
  const auto& caps = record_.output.value_caps;
  command_staging_.assign(std::size_t{caps[hid_report::kCommandCapability].report_count} + 1, 0);
  raw_staging_.assign(std::size_t{caps[hid_report::kRawCapability].report_count} + 1, 0);
  return true;
}

HidDeviceRecord HidReportTransport::close() {
  std::lock_guard lock(exchange_);
  command_staging_.clear();
  raw_staging_.clear();
  return std::exchange(record_, HidDeviceRecord{});
}

namespace {

Error no_box() { return make_error(ErrorKind::kNoDevice, "the HID-only box is not open"); }

Error does_not_fit(const char* what) {
  return make_error(ErrorKind::kInvalidRequest,
                    std::string(what) + " does not fit the box's reports");
}

}  // namespace

Result<void> HidReportTransport::send_output(std::span<std::uint8_t> staging,
                                             std::size_t capability, std::uint8_t code,
                                             std::uint8_t length) {
  const auto& caps = record_.output.value_caps;
  if (!record_.open()) {
    return no_box();
  }
  if (capability >= caps.size()) {
    return does_not_fit("the output report");
  }
  const HidItemCaps& cap = caps[capability];
  // With report ids the capability's report is its own: its id byte and its fields. Without,
  // the interface has one output report, which holds every capability's field, so the
  // command or raw bytes go out as the start of that whole report, zeros after them.
  const std::size_t field_length = std::size_t{cap.report_count} + 1;
  const std::size_t report_length =
      cap.report_id != 0 ? field_length : std::size_t{record_.caps.output_report_byte_length};
  auto& buffer = record_.output.report_buffer;
  // The staging buffer must hold the capability's field, the device's output report buffer
  // the whole report.
  if (staging.size() < field_length || report_length < field_length ||
      buffer.size() < report_length || staging.size() < 3) {
    return does_not_fit("the output report");
  }
  staging[0] = cap.report_id;
  staging[1] = length;
  staging[2] = code;
  std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
  std::copy_n(staging.begin(), field_length, buffer.begin());
  return record_.handle->set_output(std::span<const std::uint8_t>(buffer.data(), report_length));
}

// The input report is requested with the true length of the input report buffer (the
// device's input report length): the buffer never has to be larger than what the device
// announced.
Result<void> HidReportTransport::fetch_input(std::size_t capability) {
  const auto& caps = record_.input.value_caps;
  auto& buffer = record_.input.report_buffer;
  if (!record_.open()) {
    return no_box();
  }
  if (capability >= caps.size() || buffer.empty()) {
    return does_not_fit("the input report");
  }
  buffer[0] = caps[capability].report_id;
  return record_.handle->get_input(buffer);
}

Result<void> HidReportTransport::command_write(std::span<const std::uint8_t> payload) {
  std::lock_guard lock(exchange_);
  if (!record_.open()) {
    return no_box();
  }
  if (!hid_report::build_command(command_staging_, payload, std::nullopt)) {
    return does_not_fit("the command");
  }
  const auto length = static_cast<std::uint8_t>(4 + payload.size());
  if (auto sent = send_output(command_staging_, hid_report::kCommandCapability,
                              hid_report::kCodeCommandWrite, length);
      !sent) {
    return sent;
  }
  // The acknowledgement's content is not used.
  return fetch_input(hid_report::kCommandCapability);
}

Result<void> HidReportTransport::command_read(std::span<const std::uint8_t> payload,
                                              std::uint8_t answer_length,
                                              std::span<std::uint8_t> answer) {
  std::lock_guard lock(exchange_);
  if (!record_.open()) {
    return no_box();
  }
  const std::size_t copy = std::size_t{answer_length} + 1;
  if (answer.size() < copy ||
      !hid_report::build_command(command_staging_, payload, answer_length)) {
    return does_not_fit("the command");
  }
  const auto length = static_cast<std::uint8_t>(5 + payload.size());
  if (auto sent = send_output(command_staging_, hid_report::kCommandCapability,
                              hid_report::kCodeCommandRead, length);
      !sent) {
    return sent;
  }
  if (auto fetched = fetch_input(hid_report::kCommandCapability); !fetched) {
    return fetched;
  }
  const auto& input = record_.input.report_buffer;
  if (input.size() < copy) {
    return make_error(ErrorKind::kDeviceRefused, "the answer is shorter than asked for");
  }
  std::copy_n(input.begin(), copy, answer.begin());
  return ok();
}

Result<void> HidReportTransport::raw_write(std::uint32_t value) {
  std::lock_guard lock(exchange_);
  if (!record_.open()) {
    return no_box();
  }
  if (!hid_report::build_raw(raw_staging_, value)) {
    return does_not_fit("the raw report");
  }
  return send_output(raw_staging_, hid_report::kRawCapability, hid_report::kCodeRaw,
                     hid_report::kRawLength);
}

}  // namespace qorvane::device
