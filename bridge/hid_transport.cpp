/*
 * Turns register and I2C requests into HID feature reports. Register access first asks the chip
 * whether it is wide, which helps pick the 8-bit or 16-bit command form, then uses a command
 * report and a data report. I2C tries a single extended report first and falls back to the legacy
 * command and data pair, which ends with a look at the chip's I2C status register. These steps
 * share the same reports, so two exchanges must not be interleaved on one device.
 */
#include "bridge/hid_transport.h"

#include <algorithm>
#include <array>
#include <string>

#include "bridge/byte_io.h"
#include "bridge/request_errors.h"
#include "bridge/transfer_limits.h"
#include "platform/trace.h"
#include "platform/transfer_tally.h"

namespace qorvane::bridge {
namespace {

using namespace hid_wire;
using Payload = std::array<std::uint8_t, kI2cExPayload>;

std::uint8_t flag_bit4(std::uint16_t flags) {
  return static_cast<std::uint8_t>((flags >> 4U) & 1U);
}
const char* ok_text(bool ok) { return ok ? "OK" : "FAIL"; }

// Only the high nibble counts: 0xB3 and 0xC0 are wide, 0xD0 is not.
bool is_wide_id(std::uint8_t id_byte) {
  const unsigned nibble = id_byte & 0xF0U;
  return nibble == 0xB0U || nibble == 0xC0U;
}

// An address above 0xFF has no room in the 8-bit form, so 0x0100 takes the 16-bit form even on a
// narrow chip.
bool uses_wide_form(bool wide, std::uint16_t address) { return wide || address > 0xFF; }

// The register command: 16-bit form {08, lo, hi, len}, 8-bit form {00, lo, len, 00}.
std::array<std::uint8_t, kCmdPayload> reg_read_command(bool wide, std::uint16_t address,
                                                       std::uint8_t length) {
  // Address 0x0006 with length 1 becomes {08, 06, 00, 01} in the 16-bit form and {00, 06, 01, 00}
  // in the 8-bit form.
  if (uses_wide_form(wide, address)) {
    return {kCmdRegRead16, lo8(address), hi8(address), length};
  }
  return {kCmdRegRead, lo8(address), length, 0};
}

// The extended I2C texts show the outcome and the first eight payload bytes.
#define QTRACE_RAW8(format, ok, p)                                                              \
  QTRACE(format, ok_text(ok), u((p)[0]), u((p)[1]), u((p)[2]), u((p)[3]), u((p)[4]), u((p)[5]), \
         u((p)[6]), u((p)[7]))

// Extended I2C payload: {code, 00, slave, flags bit 4, sub count, sub..., data count[, data]}.
bool build_i2c_ex(Payload& p, std::uint8_t code, const I2cRequest& r, bool with_data) {
  // Reading 4 bytes from slave 0xA0 with the single sub-address byte 0x10 and flags 0x01 gives
  // {code, 00, A0, 00, 01, 10, 04}. Both lengths must lie within their arrays, as first()
  // requires.
  ByteWriter w(p);
  w.u8(code).u8(0).u8(lo8(r.slave)).u8(flag_bit4(r.flags)).u8(r.sub_length);
  w.bytes(std::span(r.sub_address).first(r.sub_length)).u8(r.data_length);
  if (with_data) {
    w.bytes(std::span(r.data).first(r.data_length));
  }
  return w.ok();
}

// The I2C status check that ends a legacy transfer, which went through: its status decides.
// A status that cannot be read counts as clear.
Result<void> checked_i2c_status(HidDevice& dev, const char* step) {
  // This register read sends commands of its own, so it has to come after the transfer's last
  // report.
  const auto status = hid_read_register(dev, kRegI2cStatus, 1);
  if (!status || (*status & kI2cStatusFailBit) == 0) {
    return ok();
  }
  return refused(std::string(step) + ": the chip's I2C status reports a failed transfer");
}

}  // namespace

Result<void> set_feature_report(HidDevice& dev, std::uint8_t report_id,
                                std::span<const std::uint8_t> payload) {
  if (payload.size() > kMaxPayload) {
    return invalid_request("feature report payload too long");
  }
  // The report id takes the first byte and the payload follows, so a 4-byte command goes out as 5
  // bytes.
  std::array<std::uint8_t, kMaxPayload + 1> buffer{};
  buffer[0] = report_id;
  std::copy(payload.begin(), payload.end(), buffer.begin() + 1);
  return dev.set_feature(std::span(buffer).first(payload.size() + 1));
}

Result<void> get_feature_report(HidDevice& dev, std::uint8_t report_id,
                                std::span<std::uint8_t> answer) {
  if (answer.size() > kMaxPayload) {
    return invalid_request("feature report payload too long");
  }
  std::array<std::uint8_t, kMaxPayload + 1> buffer{};
  buffer[0] = report_id;
  // A failed fetch returns before answer is written, so the caller's bytes stay as they were; the
  // extended I2C read depends on this.
  if (auto fetched = dev.get_feature(std::span(buffer).first(answer.size() + 1)); !fetched) {
    return fetched;
  }
  std::copy_n(buffer.begin(), answer.size(), answer.begin());
  return ok();
}

bool hid_wide_chip(HidDevice& dev) {
  const std::array<std::uint8_t, kCmdPayload> cmd{kCmdRegRead16, lo8(kRegChipId), hi8(kRegChipId),
                                                  4};
  Payload answer{};
  // The first failure stops the test, and a chip that cannot be asked counts as narrow.
  if (!set_feature_report(dev, kReportCmd, cmd) || !get_feature_report(dev, kReportData, answer)) {
    return false;
  }
  return is_wide_id(answer[0]);
}

Result<std::uint32_t> hid_read_register(HidDevice& dev, std::uint16_t address,
                                        std::uint8_t length) {
  if (!register_length_fits(length)) {
    return invalid_request("HID register read: length " + std::to_string(length));
  }
  // The test sets a command and fetches the data report itself, so it must be over before the real
  // command is set.
  const bool wide = hid_wide_chip(dev);
  if (auto sent = set_feature_report(dev, kReportCmd, reg_read_command(wide, address, length));
      !sent) {
    return sent.error();
  }
  Payload answer{};
  if (auto fetched = get_feature_report(dev, kReportData, answer); !fetched) {
    QTRACE("hidreg_RegRead Add:0x%04x Len:0x%02x -> Fail", u(address), u(length));
    return fetched.error();
  }
  const std::uint32_t value = read_le(answer, 4);  // all four bytes, whatever the length
  QTRACE("HID RegRead Add:0x%04x Len:0x%02x -> 0x%08x OK", u(address), u(length), u(value));
  return value;
}

Result<void> hid_write_register(HidDevice& dev, const RegisterRequest& request) {
  if (!register_length_fits(request.length)) {
    return invalid_request("HID register write: length " + std::to_string(request.length));
  }
  const bool wide_form = uses_wide_form(hid_wide_chip(dev), request.address);
  const std::array<std::uint8_t, kCmdPayload> cmd{wide_form ? kCmdRegWrite16 : kCmdRegWrite, 0, 0,
                                                  0};
  if (auto sent = set_feature_report(dev, kReportCmd, cmd); !sent) {
    return sent;
  }
  // Writing 0x02 with length 1 to address 0x0006 gives 06 01 02 in the 8-bit form and 06 00 01 02
  // in the 16-bit form; the rest of the report stays zero.
  Payload data{};
  ByteWriter w(data);
  w.u8(lo8(request.address));
  if (wide_form) {
    w.u8(hi8(request.address));
  }
  w.u8(request.length).le(request.value, request.length);
  auto written = set_feature_report(dev, kReportData, data);
  if (written) {
    QTRACE("hidreg_RegWrite Add:0x%02x Len:0x%02x -> 0x%02x OK", u(request.address),
           u(request.length), u(request.value));
  } else {
    QTRACE("hidreg_RegWrite Add:0x%02x Len:0x%02x -> 0x%02x Fail", u(request.address),
           u(request.length), u(request.value));
  }
  return written;
}

namespace {

// The write exchange. Its platform failures go into `failure`, which an I2C read shares
// when its legacy form starts with this write.
Result<void> write_i2c(HidDevice& dev, const I2cRequest& request, TransferTally& failure) {
  Payload p{};
  build_i2c_ex(p, kCmdI2cWriteEx, request, true);
  const bool sent = failure.count(set_feature_report(dev, kReportI2cEx, p));
  if (sent) {
    (void)set_feature_report(dev, kReportData, p);  // the chip does not need this one to succeed
  }
  QTRACE_RAW8(
      "HID I2C Write Ex : %s ,RAW Data(8 bytes) : 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, "
      "0x%02X, 0x%02X, 0x%02X.",
      sent, p);
  // Once the extended report went through, the write counts as done without a status check; the
  // legacy form runs only when that report could not be set.
  if (sent) {
    return ok();
  }
  const std::array<std::uint8_t, kCmdPayload> cmd{kCmdI2cWrite, 0, 0, 0};
  if (!failure.count(set_feature_report(dev, kReportCmd, cmd))) {
    return failure.error();
  }
  Payload d{};
  ByteWriter w(d);
  // The third byte is 1 whenever data follows. A write without data, such as the sub-address step
  // of a read, passes bit 4 of the flags instead.
  w.u8(lo8(request.slave))
      .u8(static_cast<std::uint8_t>(request.sub_length + request.data_length))
      .u8(request.data_length != 0 ? 1 : flag_bit4(request.flags));
  if (request.sub_length != 0 && (request.flags & 0x01U) != 0) {
    w.bytes(std::span(request.sub_address).first(request.sub_length));
  }
  w.bytes(std::span(request.data).first(request.data_length));
  if (!failure.count(set_feature_report(dev, kReportData, d))) {
    return failure.error();
  }
  return checked_i2c_status(dev, "HID I2C write");
}

}  // namespace

Result<void> hid_read_i2c(HidDevice& dev, I2cRequest& request) {
  if (!hid_i2c_fits(request, Direction::kRead)) {
    return invalid_request("HID I2C read: the transfer does not fit the reports");
  }
  TransferTally failure;
  // Extended form: the whole transfer in one report, the answer in the data report.
  Payload p{};
  build_i2c_ex(p, kCmdI2cReadEx, request, false);
  const bool sent = failure.count(set_feature_report(dev, kReportI2cEx, p));
  QTRACE_RAW8(
      "HID I2C Read Ex SetCMD: %s ,RAW Data(8 bytes) : 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, "
      "0x%02X, 0x%02X, 0x%02X.",
      sent, p);
  if (sent) {
    // If the fetch fails, p still holds the request, and its command code must not be taken for
    // the first byte of an answer.
    std::fill_n(p.begin(), 4, std::uint8_t{0});
    const bool fetched = failure.count(get_feature_report(dev, kReportData, p));
    // This byte decides, not the fetch result: outside the range, even a fetch that went through
    // leads on to the legacy form.
    const bool answered = p[0] >= kExReadBackMin && p[0] <= kExReadBackMax;
    if (answered) {
      std::copy_n(p.begin() + 1, request.data_length, request.data.begin());
    }
    QTRACE_RAW8(
        "HID I2C Read Ex ReadBack: %s ,RAW Data(8 bytes) :0x%02X, 0x%02X, 0x%02X, 0x%02X, "
        "0x%02X, 0x%02X, 0x%02X, 0x%02X.",
        fetched, p);
    if (answered) {
      return ok();
    }
  }
  // Legacy form: sub-address write, read command, data report, status check.
  if (request.sub_length != 0 && (request.flags & 0x01U) != 0) {
    // A copy without data makes write_i2c send the sub-address alone, while the caller's request
    // keeps its length for the read command below. A failure here ends the read.
    I2cRequest sub_only = request;
    sub_only.data_length = 0;
    if (auto sub = write_i2c(dev, sub_only, failure); !sub) {
      return sub;
    }
  }
  const std::array<std::uint8_t, kCmdPayload> cmd{kCmdI2cRead, lo8(request.slave),
                                                  request.data_length, 1};
  if (!failure.count(set_feature_report(dev, kReportCmd, cmd))) {
    return failure.error();
  }
  // Clearing first means a failed fetch leaves zeros, not old data. The fetch asks for
  // kDataPayload bytes whatever data_length says.
  request.data.fill(0);
  if (!failure.count(
          get_feature_report(dev, kReportData, std::span(request.data).first(kDataPayload)))) {
    return failure.error();
  }
  // The data is already in the request at this point, so a refused result can come with bytes
  // filled in.
  return checked_i2c_status(dev, "HID I2C read");
}

Result<void> hid_write_i2c(HidDevice& dev, const I2cRequest& request) {
  if (!hid_i2c_fits(request, Direction::kWrite)) {
    return invalid_request("HID I2C write: the transfer does not fit the reports");
  }
  TransferTally failure;
  return write_i2c(dev, request, failure);
}

}  // namespace qorvane::bridge
