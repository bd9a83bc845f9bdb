#include "device/ac97_codec.h"

#include "platform/trace.h"

namespace qorvane::device {

// Polls the status register until the done bit shows: one read, then up to 11 rounds of
// read, 10 ms pause and test (13 reads and 11 pauses at most). A failed read leaves the
// status with the done bit clear.
bool Ac97Codec::wait_done() {
  std::uint32_t status = 0;
  calls_.TimedRegRead(kStatusRegister, 4, status);
  for (int retries = 0; (status & kDoneBit) == 0; ++retries) {
    calls_.TimedRegRead(kStatusRegister, 4, status);
    if (retries == kMaxRetries) {
      return false;
    }
    clock_.sleep_for(kPollPeriod);
  }
  return true;
}

bool Ac97Codec::Ac97Read(std::uint8_t codec_register, std::uint16_t& value) {
  std::lock_guard lock(access_);
  if (failed(calls_.TimedRegWrite(kCommandRegister, 2, codec_register | kReadFlag))) {
    return false;
  }
  if (!wait_done()) {
    QTRACE("AC97 read time out");
    return false;
  }
  std::uint32_t data = 0;
  if (failed(calls_.TimedRegRead(kDataRegister, 4, data))) {
    return false;
  }
  value = static_cast<std::uint16_t>(data & 0xFFFF);
  QTRACE("AC97 read:0x%X", static_cast<unsigned>(value));
  return true;
}

bool Ac97Codec::Ac97Write(std::uint8_t codec_register, std::uint16_t value) {
  std::lock_guard lock(access_);
  // A status that cannot be cleared means the codec port is unreachable: nothing is sent
  // and the write fails, so the caller knows the value was not taken.
  if (failed(calls_.TimedRegWrite(kStatusRegister, 4, 0))) {
    return false;
  }
  calls_.TimedRegWrite(kDataRegister, 4, value);
  calls_.TimedRegWrite(kCommandRegister, 4, codec_register);
  if (!wait_done()) {
    QTRACE("AC97 write time out");
    return false;
  }
  return true;
}

}  // namespace qorvane::device
