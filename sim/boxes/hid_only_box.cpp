/*
 * Plays a box that is driven by HID output reports and answers through input reports. set_output
 * checks a report's size and id and passes it to take_raw or take_command; a command changes or
 * reads state_ and leaves one answer in state_.exchange, which get_input hands out and clears.
 * Both entry points lock mutex_, and the private helpers they call rely on that. The waiting
 * answer and the HDCP arming carry an opener id, from which interleaved exchanges are counted.
 */
#include "sim/boxes/hid_only_box.h"

#include <algorithm>
#include <stdexcept>

#include "sim/boxes/hid_presentation.h"

namespace qorvane::sim {
namespace {

// Both counts leave out the leading report id byte, hence the + 1 in the size checks.
constexpr std::uint16_t kRawReportCount = 31;
constexpr std::uint16_t kCommandReportCount = 63;
constexpr std::uint8_t kCodeRaw = 0x00;
constexpr std::uint8_t kCodeWrite = 0x06;
constexpr std::uint8_t kCodeRead = 0x07;
constexpr std::uint8_t kCommandMarker = 0x1A;
constexpr std::uint32_t kRawConstant = 0x03FF0000;
constexpr std::uint32_t kRawHdcpBase = 0xF9000000;

// The descriptor belongs to the program itself, so a parse failure is a logic error and not bad
// input.
HidReportLayout parsed(bool report_ids) {
  auto layout = parse_hid_report_descriptor(hid_only_report_descriptor(report_ids));
  if (!layout) {
    throw std::logic_error("the HID-only box's report descriptor does not parse");
  }
  return std::move(*layout);
}

// Needs at least four bytes; the lowest comes first, so 00 00 FF 03 reads as 0x03FF0000.
std::uint32_t le32(std::span<const std::uint8_t> bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    v |= std::uint32_t{bytes[i]} << (8 * i);
  }
  return v;
}

}  // namespace

HidOnlyBox::HidOnlyBox(HidOnlyBoxOptions options)
    : options_(options), layout_(parsed(options.report_ids)) {}

const std::vector<std::uint8_t>& HidOnlyBox::report_descriptor() const {
  return hid_only_report_descriptor(options_.report_ids);
}

VirtualHidInterface HidOnlyBox::interface(std::uint16_t vendor_id, std::uint16_t product_id) {
  VirtualHidInterface iface;
  iface.attributes = {vendor_id, product_id, 0x0100};
  iface.report_descriptor = report_descriptor();
  iface.description = layout_.description;
  return iface;
}

BoxState HidOnlyBox::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void HidOnlyBox::set_state(const BoxState& state) {
  std::lock_guard lock(mutex_);
  const ExchangeState exchange = state_.exchange;
  state_ = state;
  state_.exchange = exchange;
}

// saves_ is not part of BoxState, so neither restore nor set_state changes the count.
void HidOnlyBox::restore(const BoxState& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

int HidOnlyBox::saves() const {
  std::lock_guard lock(mutex_);
  return saves_;
}

// Only a whole report is taken; the raw report and the commands differ in their code byte.
bool HidOnlyBox::set_output(std::span<const std::uint8_t> report) {
  std::lock_guard lock(mutex_);
  // The size is tested first because the id and code bytes are read right after; the exact length
  // then depends on the id.
  if (report.size() < 3 || report.size() != report_length(HidReportType::kOutput, report[0])) {
    return false;
  }
  if (report[2] == kCodeRaw && report[0] == raw_id()) {
    return take_raw(report);
  }
  if (report[0] == command_id()) {
    return take_command(report);
  }
  return false;
}

// [id][0x0A][0x00][0x03FF0000][value]: value 0xF900000x switches the HDCP key.
bool HidOnlyBox::take_raw(std::span<const std::uint8_t> report) {
  // The length test also covers the reads up to byte 10 below.
  if (report.size() < kRawReportCount + 1U || report[1] != 0x0A ||
      le32(report.subspan(3, 4)) != kRawConstant) {
    return false;
  }
  const std::uint32_t value = le32(report.subspan(7, 4));
  // The mask drops bit 0, so 0xF9000000 turns the key off and 0xF9000001 turns it on, with no
  // prepare step. Other values are accepted without effect.
  if ((value & 0xFFFFFFFEU) == kRawHdcpBase) {
    state_.hdcp = static_cast<std::uint8_t>(value & 1U);
  }
  return true;
}

// [id][length][code][0x1A][n][payload][answer length]: a malformed report is refused.
bool HidOnlyBox::take_command(std::span<const std::uint8_t> report) {
  constexpr std::size_t kCommandEnd = kCommandReportCount + 1U;
  if (report.size() < kCommandEnd || report[3] != kCommandMarker) {
    return false;
  }
  const std::uint8_t code = report[2];
  const std::size_t n = report[4];
  // Five header bytes, the payload and the answer length must fit in 64 bytes, so n is at most 58.
  // This keeps report[5 + n] inside the report.
  if (n == 0 || 5 + n + 1 > kCommandEnd) {
    return false;
  }
  const auto payload = report.subspan(5, n);
  std::vector<std::uint8_t> answer(kCommandReportCount, 0);
  // The length byte must agree with n: 6 for a write, whose payload is command and value, and 5 +
  // n for a read, so 6 again when n is 1. A write is answered with zeros.
  if (code == kCodeWrite && report[1] == 4 + n && n == 2) {
    write_command(payload[0], payload[1]);
  } else if (code == kCodeRead && report[1] == 5 + n) {
    // The requested length is just range-checked (1 to 63); the stored answer stays 63 bytes, with
    // the value in the first.
    const std::size_t m = report[5 + n];
    if (m == 0 || m > answer.size()) {
      return false;
    }
    answer[0] = read_command(payload[0]);
  } else {
    return false;
  }
  // One answer waits in the box: a later command's answer replaces it, whoever sent it.
  state_.exchange.answer = std::move(answer);
  state_.exchange.answer_for = opener();
  return true;
}

void HidOnlyBox::write_command(std::uint8_t command, std::uint8_t value) {
  switch (command) {
    case 0x0F:
      state_.exchange.hdcp_armed = value == 0x01;
      state_.exchange.armed_by = state_.exchange.hdcp_armed ? opener() : 0;
      return;
    case 0x0E:
      // The key changes only right after the prepare command.
      if (state_.exchange.hdcp_armed) {
        state_.hdcp = value;
      }
      // Must follow the test above, because it clears the flag. One prepare therefore lets a
      // single key write through.
      disarm_hdcp();
      return;
    case 0x10:
      state_.headphone_volume = value;
      return;
    case 0x11:
      state_.mic_volume = value;
      return;
    case 0x12:
      state_.aux_volume = value;
      return;
    // Mutes are written through 0x18 to 0x1A but read through 0x13 to 0x15.
    case 0x18:
      state_.headphone_mute = value;
      return;
    case 0x19:
      state_.mic_mute = value;
      return;
    case 0x1A:
      state_.aux_mute = value;
      return;
    case 0xBC:
      if (value == 0x01) {
        ++saves_;
      }
      return;
    // Unknown commands change nothing, yet take_command still leaves an answer for them.
    default:
      return;
  }
}

std::uint8_t HidOnlyBox::read_command(std::uint8_t command) {
  switch (command) {
    case 0x0C:
      return state_.aux_fallback;
    case 0x0E:
      // Reading the key also uses up the arming, so prepare, read, write leaves the key as it was.
      disarm_hdcp();
      return state_.hdcp;
    case 0x10:
      return state_.headphone_volume;
    case 0x11:
      return state_.mic_volume;
    case 0x12:
      return state_.aux_volume;
    case 0x13:
      return state_.headphone_mute;
    case 0x14:
      return state_.mic_mute;
    case 0x15:
      return state_.aux_mute;
    case 0x16:
      return state_.headset;
    case 0x17:
      return state_.aux;
    case 0xA0:
    case 0xA1:
    case 0xFD:
      // With the option off, these commands answer like unknown ones.
      return options_.answers_command_set ? kFirmwareVersion : 0xFF;
    default:
      return 0xFF;
  }
}

// Using up an arming another opener made (its key write or read, or ours after its prepare)
// is an interleaved exchange.
void HidOnlyBox::disarm_hdcp() {
  ExchangeState& x = state_.exchange;
  // If one opener prepares and another writes the key, the write takes effect and the count rises
  // by one.
  if (x.hdcp_armed && x.armed_by != 0 && x.armed_by != opener()) {
    ++x.interleaved;
  }
  x.hdcp_armed = false;
  x.armed_by = 0;
}

// Hands out the answer to the last command report, whoever sent it; without one there is
// nothing to read.
bool HidOnlyBox::get_input(std::span<std::uint8_t> report) {
  std::lock_guard lock(mutex_);
  ExchangeState& x = state_.exchange;
  // The caller puts the wanted report id in the first byte before the call.
  if (report.empty() || report[0] != command_id() || !x.answer) {
    return false;
  }
  if (x.answer_for != 0 && x.answer_for != opener()) {
    ++x.interleaved;
  }
  // The id byte stays. A buffer longer than the answer ends in zeros, a shorter one gets the front
  // part.
  std::fill(report.begin() + 1, report.end(), std::uint8_t{0});
  const std::size_t n = std::min(x.answer->size(), report.size() - 1);
  std::copy_n(x.answer->begin(), n, report.begin() + 1);
  // An answer is handed out once, even if it was cut short; the next read fails until another
  // command arrives.
  x.answer.reset();
  x.answer_for = 0;
  return true;
}

}  // namespace qorvane::sim
