#include "bridge/hid_transport.h"

#include <algorithm>
#include <array>

#include "bridge/byte_io.h"
#include "bridge/transfer_limits.h"
#include "bridge/wire_status.h"
#include "platform/trace.h"

namespace qorvane::bridge {
namespace {

using namespace hid_wire;
using Payload = std::array<std::uint8_t, kI2cExPayload>;

std::uint8_t flag_bit4(std::uint16_t flags) {
  return static_cast<std::uint8_t>((flags >> 4U) & 1U);
}
const char* ok_text(bool ok) { return ok ? "OK" : "FAIL"; }

bool is_wide_id(std::uint8_t id_byte) {
  const unsigned nibble = id_byte & 0xF0U;
  return nibble == 0xB0U || nibble == 0xC0U;
}

bool uses_wide_form(bool wide, std::uint16_t address) { return wide || address > 0xFF; }

// The register command: 16-bit form {08, lo, hi, len}, 8-bit form {00, lo, len, 00}.
std::array<std::uint8_t, kCmdPayload> reg_read_command(bool wide, const RegisterRequest& r) {
  if (uses_wide_form(wide, r.address)) {
    return {kCmdRegRead16, lo8(r.address), hi8(r.address), r.length};
  }
  return {kCmdRegRead, lo8(r.address), r.length, 0};
}

// The extended I2C texts show the outcome and the first eight payload bytes.
#define QTRACE_RAW8(format, ok, p)                                                              \
  QTRACE(format, ok_text(ok), u((p)[0]), u((p)[1]), u((p)[2]), u((p)[3]), u((p)[4]), u((p)[5]), \
         u((p)[6]), u((p)[7]))

// Extended I2C payload: {code, 00, slave, flags bit 4, sub count, sub..., data count[, data]}.
bool build_i2c_ex(Payload& p, std::uint8_t code, const I2cRequest& r, bool with_data) {
  ByteWriter w(p);
  w.u8(code).u8(0).u8(lo8(r.slave)).u8(flag_bit4(r.flags)).u8(r.sub_length);
  w.bytes(std::span(r.sub_address).first(r.sub_length)).u8(r.data_length);
  if (with_data) {
    w.bytes(std::span(r.data).first(r.data_length));
  }
  return w.ok();
}

}  // namespace

int hid_SetFeatureReport(HidDevice& dev, std::uint8_t report_id,
                         std::span<const std::uint8_t> payload) {
  if (payload.size() > kMaxPayload) {
    note_wire(make_error(ErrorKind::kInvalidRequest, "feature report payload too long"));
    return 0;
  }
  std::array<std::uint8_t, kMaxPayload + 1> buffer{};
  buffer[0] = report_id;
  std::copy(payload.begin(), payload.end(), buffer.begin() + 1);
  const auto result = dev.set_feature(std::span(buffer).first(payload.size() + 1));
  note_wire(result);
  return result.ok() ? 1 : 0;
}

int hid_GetFeatureReport(HidDevice& dev, std::uint8_t report_id, std::span<std::uint8_t> result) {
  if (result.size() > kMaxPayload) {
    note_wire(make_error(ErrorKind::kInvalidRequest, "feature report payload too long"));
    return 0;
  }
  std::array<std::uint8_t, kMaxPayload + 1> buffer{};
  buffer[0] = report_id;
  const auto fetched = dev.get_feature(std::span(buffer).first(result.size() + 1));
  note_wire(fetched);
  if (!fetched) {
    return 0;
  }
  // The answer starts at byte 0, where the report id went out.
  std::copy_n(buffer.begin(), result.size(), result.begin());
  return 1;
}

int hidreg_CheckWideChip(HidDevice& dev, bool& wide) {
  wide = false;
  const std::array<std::uint8_t, kCmdPayload> cmd{kCmdRegRead16, lo8(kRegChipId), hi8(kRegChipId),
                                                  4};
  Payload answer{};
  if (hid_SetFeatureReport(dev, kReportCmd, cmd) == 0 ||
      hid_GetFeatureReport(dev, kReportData, answer) == 0) {
    return 0;
  }
  wide = is_wide_id(answer[0]);
  return 1;
}

int hidreg_RegRead(HidDevice& dev, RegisterRequest& request) {
  if (!register_length_fits(request.length)) {
    return 0;
  }
  bool wide = false;
  hidreg_CheckWideChip(dev, wide);  // a failed test counts as a narrow chip
  if (hid_SetFeatureReport(dev, kReportCmd, reg_read_command(wide, request)) == 0) {
    return 0;
  }
  Payload answer{};
  if (hid_GetFeatureReport(dev, kReportData, answer) == 0) {
    QTRACE("hidreg_RegRead Add:0x%04x Len:0x%02x -> Fail", u(request.address), u(request.length));
    return 0;
  }
  request.value = read_le(answer, 4);  // all four bytes, whatever the length
  QTRACE("HID RegRead Add:0x%04x Len:0x%02x -> 0x%08x OK", u(request.address), u(request.length),
         u(request.value));
  return 1;
}

int hidreg_RegWrite(HidDevice& dev, const RegisterRequest& request) {
  if (!register_length_fits(request.length)) {
    return 0;
  }
  bool wide = false;
  hidreg_CheckWideChip(dev, wide);
  const bool wide_form = uses_wide_form(wide, request.address);
  const std::array<std::uint8_t, kCmdPayload> cmd{wide_form ? kCmdRegWrite16 : kCmdRegWrite, 0, 0,
                                                  0};
  if (hid_SetFeatureReport(dev, kReportCmd, cmd) == 0) {
    return 0;
  }
  Payload data{};
  ByteWriter w(data);
  w.u8(lo8(request.address));
  if (wide_form) {
    w.u8(hi8(request.address));
  }
  w.u8(request.length).le(request.value, request.length);
  const bool ok = hid_SetFeatureReport(dev, kReportData, data) != 0;
  if (ok) {
    QTRACE("hidreg_RegWrite Add:0x%02x Len:0x%02x -> 0x%02x OK", u(request.address),
           u(request.length), u(request.value));
  } else {
    QTRACE("hidreg_RegWrite Add:0x%02x Len:0x%02x -> 0x%02x Fail", u(request.address),
           u(request.length), u(request.value));
  }
  return ok ? 1 : 0;
}

std::uint32_t hidreg_I2cStatus(HidDevice& dev) {
  RegisterRequest status{kRegI2cStatus, 1, 0};
  if (hidreg_RegRead(dev, status) == 0) {
    return 0;
  }
  return status.value & kI2cStatusFailBit;
}

int hidreg_I2cRead(HidDevice& dev, I2cRequest& request) {
  if (!hid_i2c_fits(request, Direction::kRead)) {
    return 0;
  }
  // Extended form: the whole transfer in one report, the answer in the data report.
  Payload p{};
  build_i2c_ex(p, kCmdI2cReadEx, request, false);
  const bool sent = hid_SetFeatureReport(dev, kReportI2cEx, p) != 0;
  QTRACE_RAW8(
      "HID I2C Read Ex SetCMD: %s ,RAW Data(8 bytes) : 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, "
      "0x%02X, 0x%02X, 0x%02X.",
      sent, p);
  if (sent) {
    std::fill_n(p.begin(), 4, std::uint8_t{0});
    const bool fetched = hid_GetFeatureReport(dev, kReportData, p) != 0;
    const bool answered = p[0] >= kExReadBackMin && p[0] <= kExReadBackMax;
    if (answered) {
      std::copy_n(p.begin() + 1, request.data_length, request.data.begin());
    }
    QTRACE_RAW8(
        "HID I2C Read Ex ReadBack: %s ,RAW Data(8 bytes) :0x%02X, 0x%02X, 0x%02X, 0x%02X, "
        "0x%02X, 0x%02X, 0x%02X, 0x%02X.",
        fetched, p);
    if (answered) {
      return 1;
    }
  }
  // Legacy form: sub-address write, read command, data report, status check.
  if (request.sub_length != 0 && (request.flags & 0x01U) != 0) {
    I2cRequest sub_only = request;
    sub_only.data_length = 0;
    if (hidreg_I2cWrite(dev, sub_only) == 0) {
      return 0;
    }
  }
  const std::array<std::uint8_t, kCmdPayload> cmd{kCmdI2cRead, lo8(request.slave),
                                                  request.data_length, 1};
  if (hid_SetFeatureReport(dev, kReportCmd, cmd) == 0) {
    return 0;
  }
  request.data.fill(0);
  if (hid_GetFeatureReport(dev, kReportData, std::span(request.data).first(kDataPayload)) == 0) {
    return 0;
  }
  return hidreg_I2cStatus(dev) != 0 ? 0 : 1;
}

int hidreg_I2cWrite(HidDevice& dev, const I2cRequest& request) {
  if (!hid_i2c_fits(request, Direction::kWrite)) {
    return 0;
  }
  Payload p{};
  build_i2c_ex(p, kCmdI2cWriteEx, request, true);
  const bool sent = hid_SetFeatureReport(dev, kReportI2cEx, p) != 0;
  if (sent) {
    hid_SetFeatureReport(dev, kReportData, p);  // the chip does not need this one to succeed
  }
  QTRACE_RAW8(
      "HID I2C Write Ex : %s ,RAW Data(8 bytes) : 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, "
      "0x%02X, 0x%02X, 0x%02X.",
      sent, p);
  if (sent) {
    return 1;
  }
  const std::array<std::uint8_t, kCmdPayload> cmd{kCmdI2cWrite, 0, 0, 0};
  if (hid_SetFeatureReport(dev, kReportCmd, cmd) == 0) {
    return 0;
  }
  Payload d{};
  ByteWriter w(d);
  w.u8(lo8(request.slave))
      .u8(static_cast<std::uint8_t>(request.sub_length + request.data_length))
      .u8(request.data_length != 0 ? 1 : flag_bit4(request.flags));
  if (request.sub_length != 0 && (request.flags & 0x01U) != 0) {
    w.bytes(std::span(request.sub_address).first(request.sub_length));
  }
  w.bytes(std::span(request.data).first(request.data_length));
  if (hid_SetFeatureReport(dev, kReportData, d) == 0) {
    return 0;
  }
  return hidreg_I2cStatus(dev) != 0 ? 0 : 1;
}

}  // namespace qorvane::bridge
