#pragma once

#include <cstdint>
#include <mutex>

#include "device/timed_calls.h"
#include "platform/clock.h"

namespace qorvane::device {

// The AC97 codec behind the bridge chip, reached through three bridge registers. One codec
// access is several register transfers, so accesses from different threads are serialised.
class Ac97Codec {
 public:
  static constexpr std::uint16_t kStatusRegister = 0x0908;  // bit 5: last transfer done
  static constexpr std::uint16_t kDataRegister = 0x0910;
  static constexpr std::uint16_t kCommandRegister = 0x0914;  // codec register, bit 7 = read
  static constexpr std::uint32_t kDoneBit = 0x20;
  static constexpr std::uint32_t kReadFlag = 0x80;
  static constexpr int kMaxRetries = 11;
  static constexpr Clock::Duration kPollPeriod{10};

  Ac97Codec(TimedCalls& calls, Clock& clock) : calls_(calls), clock_(clock) {}

  Result<std::uint16_t> read(std::uint8_t codec_register);
  // Fails when the status cannot be cleared (nothing else is sent then), or on time-out.
  Result<void> write(std::uint8_t codec_register, std::uint16_t value);

 private:
  Result<void> wait_done();

  TimedCalls& calls_;
  Clock& clock_;
  std::mutex access_;
};

}  // namespace qorvane::device
