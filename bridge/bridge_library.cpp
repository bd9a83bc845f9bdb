/*
 * Carries register, I2C and custom transfers to the device in a slot of the bridge table. Each
 * transfer copies its slot, the library lock and the I2C options out of the table under the table
 * mutex, then checks the request against that copy, and only then waits for the library lock and
 * talks to the device. The table mutex is therefore not held during a transfer, so a slow device
 * does not block the getters at the end. A transfer keeps using its copy even when the table
 * changes meanwhile.
 */
#include "bridge/bridge_library.h"

#include <algorithm>
#include <string>

#include "bridge/library_state.h"

namespace qorvane::bridge {
namespace {

using std::chrono::milliseconds;

// Register and I2C transfers wait up to a second for the library lock; custom commands,
// which the callers time out sooner, a tenth of that.
constexpr Clock::Duration kTransferLockWait = milliseconds(1000);
constexpr Clock::Duration kCustomLockWait = milliseconds(100);

// The I2C request record holds 64 sub-address and 64 data bytes.
constexpr std::size_t kI2cRecordBytes = 64;

// Must pass before a slot number is cast to an unsigned index: -1 would turn into a huge one.
bool valid_slot(int slot) { return slot >= 0 && slot < kMaxSlots; }

Error no_device(int slot) {
  return make_error(ErrorKind::kNoDevice, "no device in slot " + std::to_string(slot));
}

Error does_not_fit(const char* what) {
  return make_error(ErrorKind::kInvalidRequest,
                    std::string(what) + " does not fit the device's transport");
}

// The common frame of a transfer: the lock within its time, and an opening that has not
// been closed meanwhile. `work` runs with the lock held.
template <typename Work>
auto run_locked(Clock& clock, const TransferSnapshot& snap, Clock::Duration wait, Work&& work)
    -> decltype(work()) {
  if (!snap.lock) {
    return make_error(ErrorKind::kFailed,
                      std::string("no library lock \"") + kLibraryLockName + "\" for this opening");
  }
  // Declared here so that the hold lasts until the function returns and covers all of `work`.
  LockHold hold(*snap.lock, clock, wait);
  if (!hold.held()) {
    return make_error(
        ErrorKind::kBusy,
        std::string("library lock \"") + kLibraryLockName + "\" not obtained within " +
            std::to_string(std::chrono::duration_cast<milliseconds>(wait).count()) + " ms");
  }
  // Checked after the wait, because the library may have been closed while this thread was
  // waiting; a check before it would miss that.
  if (snap.lock->revoked()) {
    return make_error(ErrorKind::kNoDevice, "the library was closed during the transfer");
  }
  return work();
}

// Fills the flags and sub-address of an I2C request from the caller's arguments and the
// option table. Runs with the lock held: slave 0xA0 on a narrow chip first clears bit 2 of
// register 0x06 and takes its two sub-address bytes high byte first.
void build_i2c_request(const TransferSnapshot& snap, std::uint32_t slave,
                       std::span<const std::uint8_t> sub_address, I2cRequest& r) {
  // Only the low byte addresses the slave, so 0x1A0 is treated as 0xA0.
  r.slave = static_cast<std::uint16_t>(slave & 0xFFU);
  std::array<std::uint8_t, kI2cRecordBytes> sub{};
  std::copy(sub_address.begin(), sub_address.end(), sub.begin());
  if (!snap.wide) {
    if (r.slave == kEepromSlave) {
      // Best effort: when the read fails, the write is skipped, and a failed write is ignored; the
      // transfer goes ahead either way. The mask 0xFB clears bit 2 alone, so 0x07 is written back
      // as 0x03.
      if (const auto control = snap.transport->read_register(kRegI2cControl, 1)) {
        (void)snap.transport->write_register(RegisterRequest{kRegI2cControl, 1, *control & 0xFBU});
      }
      // Sub-address bytes 0x34, 0x12 go out as 0x12, 0x34. A single byte stays as it is, and bytes
      // after the second keep their place.
      if (sub_address.size() >= 2) {
        std::swap(sub[0], sub[1]);
      }
    } else {
      // The first entry for the slave wins. It assigns the flags rather than adding to them, so
      // this has to come before the sub-address flag is set below, or that flag would be lost.
      for (const auto& option : snap.options) {
        if (option.slave == r.slave) {
          r.flags = option.option;
          break;
        }
      }
    }
  }
  if (!sub_address.empty()) {
    r.flags |= kI2cFlagSubAddress;
    r.sub_length = static_cast<std::uint8_t>(sub_address.size());
    r.sub_address = sub;
  }
}

// The checks an I2C transfer passes before it waits for the lock.
Result<void> check_i2c(const TransferSnapshot& snap, std::size_t sub_length,
                       std::size_t data_length, Direction d, I2cRequest& r) {
  if (!snap.transport) {
    return no_device(0);
  }
  // Tested before the casts below, which would wrap 256 to 0 and let it through, and before the
  // copies into the 64-byte record.
  if (sub_length > kI2cRecordBytes || data_length > kI2cRecordBytes) {
    return make_error(ErrorKind::kInvalidRequest, "I2C sub-address or data beyond 64 bytes");
  }
  // The lengths are filled in early because fits_i2c judges the request by them.
  r.sub_length = static_cast<std::uint8_t>(sub_length);
  r.data_length = static_cast<std::uint8_t>(data_length);
  if (!snap.transport->fits_i2c(r, d)) {
    return does_not_fit("I2C transfer");
  }
  // Back to zero, since build_i2c_request sets it only together with its flag; data_length stays
  // for the transfer.
  r.sub_length = 0;
  return ok();
}

}  // namespace

// Copies all fields under one hold of the mutex, so they belong to the same opening. The slot is
// not range-checked here: callers pass 0 or have tested it with valid_slot.
TransferSnapshot BridgeLibrary::State::snapshot(int slot) const {
  TransferSnapshot snap;
  std::lock_guard guard(table_mutex);
  const auto& s = slots[static_cast<std::size_t>(slot)];
  snap.transport = s.transport;
  snap.wide = s.wide;
  snap.lock = lock;
  snap.options = options;
  return snap;
}

BridgeLibrary::BridgeLibrary(const Platform& platform)
    : state_(std::make_unique<State>(platform)) {}

// Revokes the lock so that a transfer still waiting for it fails with kNoDevice once it gets it,
// instead of reaching the device.
BridgeLibrary::~BridgeLibrary() {
  std::lock_guard lock(state_->table_mutex);
  if (state_->lock) {
    state_->lock->revoke();
  }
}

// Slot 0 for a register transfer of `length` bytes, or why there is none.
Result<TransferSnapshot> BridgeLibrary::State::register_target(std::uint8_t length) const {
  // The order decides the error: an empty slot is reported before a bad length, and a bad length
  // before a device without registers. None of these waits for the library lock.
  TransferSnapshot snap = snapshot(0);
  if (!snap.transport) {
    return no_device(0);
  }
  if (!register_length_fits(length)) {
    return does_not_fit("register length");
  }
  if (!snap.transport->has_registers()) {
    return make_error(ErrorKind::kNotSupported, "the device has no register access");
  }
  return snap;
}

Result<std::uint32_t> BridgeLibrary::read_register(std::uint16_t address, std::uint8_t length) {
  const auto snap = state_->register_target(length);
  if (!snap) {
    return snap.error();
  }
  return run_locked(state_->platform.clock, *snap, kTransferLockWait,
                    [&] { return snap->transport->read_register(address, length); });
}

Result<void> BridgeLibrary::write_register(std::uint16_t address, std::uint8_t length,
                                           std::uint32_t value) {
  const auto snap = state_->register_target(length);
  if (!snap) {
    return snap.error();
  }
  const RegisterRequest r{address, length, value};
  return run_locked(state_->platform.clock, *snap, kTransferLockWait,
                    [&] { return snap->transport->write_register(r); });
}

Result<void> BridgeLibrary::read_i2c(std::uint32_t slave, std::span<const std::uint8_t> sub_address,
                                     std::span<std::uint8_t> data) {
  const TransferSnapshot snap = state_->snapshot(0);
  I2cRequest r;
  if (auto checked = check_i2c(snap, sub_address.size(), data.size(), Direction::kRead, r);
      !checked) {
    return checked;
  }
  auto result = run_locked(state_->platform.clock, snap, kTransferLockWait, [&] {
    // Built inside the lock because it may change register 0x06 on the device; that change and the
    // transfer relying on it must share one hold.
    build_i2c_request(snap, slave, sub_address, r);
    return route_i2c(*snap.transport, r, Direction::kRead);
  });
  // The caller's buffer stays untouched on failure. The length was taken from data.size(), at most
  // 64, in check_i2c.
  if (result) {
    std::copy_n(r.data.begin(), r.data_length, data.begin());
  }
  return result;
}

Result<void> BridgeLibrary::write_i2c(std::uint32_t slave,
                                      std::span<const std::uint8_t> sub_address,
                                      std::span<const std::uint8_t> data) {
  const TransferSnapshot snap = state_->snapshot(0);
  I2cRequest r;
  if (auto checked = check_i2c(snap, sub_address.size(), data.size(), Direction::kWrite, r);
      !checked) {
    return checked;
  }
  // Safe only after check_i2c has limited the data to the record's 64 bytes.
  std::copy(data.begin(), data.end(), r.data.begin());
  return run_locked(state_->platform.clock, snap, kTransferLockWait, [&] {
    build_i2c_request(snap, slave, sub_address, r);
    return route_i2c(*snap.transport, r, Direction::kWrite);
  });
}

Reading<CustomRequest> BridgeLibrary::read_custom(int slot, const CustomRequest& request) {
  // Starts as the caller's request, so every early return hands it back unchanged; the transport
  // then works on this copy in place.
  Reading<CustomRequest> reading{request, ok()};
  if (!valid_slot(slot)) {
    reading.status = make_error(ErrorKind::kInvalidRequest, "no slot " + std::to_string(slot));
    return reading;
  }
  const TransferSnapshot snap = state_->snapshot(slot);
  if (!snap.transport) {
    reading.status = no_device(slot);
    return reading;
  }
  // The flag tells the direction: false for a read, true for a write.
  if (!snap.transport->fits_custom(request, false)) {
    reading.status = does_not_fit("custom read");
    return reading;
  }
  reading.status = run_locked(state_->platform.clock, snap, kCustomLockWait, [&] {
    return snap.transport->read_custom(reading.value, state_->platform.clock);
  });
  return reading;
}

Result<void> BridgeLibrary::write_custom(int slot, const CustomRequest& request) {
  if (!valid_slot(slot)) {
    return make_error(ErrorKind::kInvalidRequest, "no slot " + std::to_string(slot));
  }
  const TransferSnapshot snap = state_->snapshot(slot);
  if (!snap.transport) {
    return no_device(slot);
  }
  if (!snap.transport->fits_custom(request, true)) {
    return does_not_fit("custom write");
  }
  return run_locked(state_->platform.clock, snap, kCustomLockWait,
                    [&] { return snap.transport->write_custom(request, state_->platform.clock); });
}

void BridgeLibrary::set_i2c_option(std::uint8_t slave, std::uint8_t option) {
  std::lock_guard lock(state_->table_mutex);
  // Always entry 0, so a second call replaces the first: after 0x40 and then 0x42, only 0x42 has
  // its option. Transfers that already took their snapshot keep the old one.
  state_->options[0] = I2cOption{slave, option};
}

DeviceClass BridgeLibrary::device_class() const {
  std::lock_guard lock(state_->table_mutex);
  return state_->cls;
}

int BridgeLibrary::device_count() const {
  std::lock_guard lock(state_->table_mutex);
  return state_->count;
}

std::string BridgeLibrary::device_path(int slot) const {
  if (slot < 0 || slot >= kMaxSlots) {
    return {};
  }
  std::lock_guard lock(state_->table_mutex);
  const auto& s = state_->slots[static_cast<std::size_t>(slot)];
  if (!s.open()) {
    return {};
  }
  // A HID slot answers with its interface's own path, any other with the path stored in the table.
  return s.hid ? s.hid->path() : s.path;
}

DevicePlace BridgeLibrary::device_place(int slot) const {
  if (!valid_slot(slot)) {
    return {};
  }
  std::lock_guard lock(state_->table_mutex);
  const auto& s = state_->slots[static_cast<std::size_t>(slot)];
  return s.open() ? s.place : DevicePlace{};
}

}  // namespace qorvane::bridge
