#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "device/hid_enumeration.h"
#include "platform/error.h"

namespace qorvane::device {

// Reports of the HID-only box. Commands go out as output reports of value capability 2,
// the raw report as an output report of value capability 1; answers come back as input
// reports of input value capability 2. A box without report ids has one output report
// holding all its capabilities' fields: commands and the raw report go out as that whole
// report, their bytes first and zeros after them.
namespace hid_report {

inline constexpr std::uint8_t kCodeRaw = 0x00;
inline constexpr std::uint8_t kCodeCommandWrite = 0x06;
inline constexpr std::uint8_t kCodeCommandRead = 0x07;
inline constexpr std::uint8_t kCommandMarker = 0x1A;
inline constexpr std::size_t kCommandCapability = 2;
inline constexpr std::size_t kRawCapability = 1;
inline constexpr std::uint8_t kRawLength = 0x0A;
inline constexpr std::uint32_t kRawConstant = 0x03FF0000;

// Fills `staging` (zeroed first) with a command write (answer_length unset) or a command
// read; false when the payload does not fit.
bool build_command(std::span<std::uint8_t> staging, std::span<const std::uint8_t> payload,
                   std::optional<std::uint8_t> answer_length);
// Fills `staging` (zeroed first) with the raw report carrying `value`; false when too short.
bool build_raw(std::span<std::uint8_t> staging, std::uint32_t value);

}  // namespace hid_report

// The report exchanges with the open HID-only box. Each exchange holds the exchange lock
// from its first report to the copy of the answer; open and close run only while no
// exchange can start (the poll thread is paused).
class HidReportTransport {
 public:
  // Takes the open record and allocates the staging buffers; false (record kept closed by
  // the caller) when it lacks the output value capabilities 1 and 2.
  bool open(HidDeviceRecord record);
  // Gives the record back for closing and frees the staging buffers.
  HidDeviceRecord close();
  bool is_open() const { return record_.open(); }
  const HidDeviceRecord& record() const { return record_; }

  // A command report; the box's acknowledgement is fetched and not looked at.
  Result<void> command_write(std::span<const std::uint8_t> payload);
  // `answer` must hold at least answer_length + 1 bytes; it is left unchanged on failure.
  Result<void> command_read(std::span<const std::uint8_t> payload, std::uint8_t answer_length,
                            std::span<std::uint8_t> answer);
  Result<void> raw_write(std::uint32_t value);

 private:
  Result<void> send_output(std::span<std::uint8_t> staging, std::size_t capability,
                           std::uint8_t code, std::uint8_t length);
  Result<void> fetch_input(std::size_t capability);

  std::mutex exchange_;
  HidDeviceRecord record_;
  std::vector<std::uint8_t> command_staging_;
  std::vector<std::uint8_t> raw_staging_;
};

}  // namespace qorvane::device
