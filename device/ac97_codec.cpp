#include "device/ac97_codec.h"

#include "platform/trace.h"

namespace qorvane::device {

// Polls the status register until the done bit shows: one read, then up to 11 rounds of
// read, 10 ms pause and test (13 reads and 11 pauses at most). A failed read leaves the
// status as it was, so the done bit stays clear.
Result<void> Ac97Codec::wait_done() {
  Reading<std::uint32_t> status = calls_.read_register(kStatusRegister, 4);
  for (int retries = 0; (status.value & kDoneBit) == 0; ++retries) {
    status = calls_.read_register(kStatusRegister, 4, status.value);
    if (retries == kMaxRetries) {
      // The last read's failure says more than the time-out when there was one.
      if (!status.ok()) {
        return status.status;
      }
      return make_error(ErrorKind::kTimedOut, "the AC97 codec did not finish the transfer");
    }
    clock_.sleep_for(kPollPeriod);
  }
  return ok();
}

Result<std::uint16_t> Ac97Codec::read(std::uint8_t codec_register) {
  std::lock_guard lock(access_);
  if (auto sent = calls_.write_register(kCommandRegister, 2, codec_register | kReadFlag); !sent) {
    return sent.error();
  }
  if (auto done = wait_done(); !done) {
    QTRACE("AC97 read time out");
    return done.error();
  }
  const Reading<std::uint32_t> data = calls_.read_register(kDataRegister, 4);
  if (!data.ok()) {
    return data.status.error();
  }
  const auto value = static_cast<std::uint16_t>(data.value & 0xFFFF);
  QTRACE("AC97 read:0x%X", static_cast<unsigned>(value));
  return value;
}

Result<void> Ac97Codec::write(std::uint8_t codec_register, std::uint16_t value) {
  std::lock_guard lock(access_);
  // A status that cannot be cleared means the codec port is unreachable: nothing is sent
  // and the write fails, so the caller knows the value was not taken.
  if (auto cleared = calls_.write_register(kStatusRegister, 4, 0); !cleared) {
    return cleared;
  }
  (void)calls_.write_register(kDataRegister, 4, value);
  (void)calls_.write_register(kCommandRegister, 4, codec_register);
  if (auto done = wait_done(); !done) {
    QTRACE("AC97 write time out");
    return done;
  }
  return ok();
}

}  // namespace qorvane::device
