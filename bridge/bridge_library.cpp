#include "bridge/bridge_library.h"

#include <algorithm>

#include "bridge/library_state.h"

namespace qorvane::bridge {
namespace {

using std::chrono::milliseconds;

// Register and I2C transfers wait up to a second for the library lock; custom commands,
// which the callers time out sooner, a tenth of that.
constexpr Clock::Duration kTransferLockWait = milliseconds(1000);
constexpr Clock::Duration kCustomLockWait = milliseconds(100);

bool valid_slot(int slot) { return slot >= 0 && slot < kMaxSlots; }

// The common frame of a transfer: an open slot, the lock within its time, and an opening
// that has not been closed meanwhile. `work` runs with the lock held and reports 1 or 0.
template <typename Work>
HResult run_locked(Clock& clock, const TransferSnapshot& snap, Clock::Duration wait, Work&& work) {
  if (!snap.lock) {
    return kE_FAIL;
  }
  LockHold hold(*snap.lock, clock, wait);
  if (!hold.held() || snap.lock->revoked()) {
    return kE_FAIL;
  }
  return work() != 0 ? kS_OK : kE_FAIL;
}

// Fills the flags and sub-address of an I2C request from the caller's arguments and the
// option table. Runs with the lock held: slave 0xA0 on a narrow chip first clears bit 2 of
// register 0x06 and takes its two sub-address bytes high byte first.
void build_i2c_request(const TransferSnapshot& snap, std::uint32_t slave, std::uint32_t sub_len,
                       const std::uint8_t* sub_addr, BrI2cRequest& r) {
  r.slave = static_cast<std::uint16_t>(slave & 0xFFU);
  std::array<std::uint8_t, 64> sub{};
  std::copy_n(sub_addr, sub_len, sub.begin());
  if (!snap.slot.wide) {
    if (r.slave == kEepromSlave) {
      BrRegRequest control{kRegI2cControl, 1, 0};
      if (route_reg_read(snap.slot, control) != 0) {
        control.value &= 0xFBU;
        route_reg_write(snap.slot, control);
      }
      if (sub_len >= 2) {
        std::swap(sub[0], sub[1]);
      }
    } else {
      for (const auto& option : snap.options) {
        if (option.slave == r.slave) {
          r.flags = option.option;
          break;
        }
      }
    }
  }
  if (sub_len != 0) {
    r.flags |= kI2cFlagSubAddress;
    r.subLen = static_cast<std::uint8_t>(sub_len);
    r.subAddr = sub;
  }
}

// Arguments that fit the request record at all.
bool i2c_arguments_valid(std::uint32_t sub_len, const std::uint8_t* sub_addr,
                         std::uint32_t data_len, const void* data) {
  constexpr std::uint32_t kRecordBytes = 64;
  return sub_len <= kRecordBytes && data_len <= kRecordBytes && (sub_len == 0 || sub_addr) &&
         (data_len == 0 || data);
}

}  // namespace

TransferSnapshot BridgeLibrary::State::snapshot(int slot) const {
  TransferSnapshot snap;
  std::lock_guard guard(table_mutex);
  const auto& s = slots[static_cast<std::size_t>(slot)];
  snap.slot.cls = cls;
  snap.slot.variant = s.variant;
  snap.slot.wide = s.wide;
  snap.slot.hid = s.hid;
  snap.slot.control = s.control;
  snap.slot.node = s.node;
  snap.lock = lock;
  snap.options = options;
  return snap;
}

BridgeLibrary::BridgeLibrary(const Platform& platform)
    : state_(std::make_unique<State>(platform)) {}

BridgeLibrary::~BridgeLibrary() {
  std::lock_guard lock(state_->table_mutex);
  if (state_->lock) {
    state_->lock->revoke();
  }
}

HResult BridgeLibrary::brVidHidCls_RegRead(std::uint16_t address, std::uint8_t length,
                                           std::uint32_t* value) {
  const TransferSnapshot snap = state_->snapshot(0);
  if (!snap.slot.open() || value == nullptr || !register_length_fits(length) ||
      !register_access_supported(snap.slot)) {
    return kE_FAIL;
  }
  BrRegRequest r{address, length, 0};
  const HResult hr = run_locked(state_->platform.clock, snap, kTransferLockWait,
                                [&] { return route_reg_read(snap.slot, r); });
  if (hr == kS_OK) {
    *value = r.value;
  }
  return hr;
}

HResult BridgeLibrary::brVidHidCls_RegWrite(std::uint16_t address, std::uint8_t length,
                                            const std::uint32_t* value) {
  const TransferSnapshot snap = state_->snapshot(0);
  if (!snap.slot.open() || value == nullptr || !register_length_fits(length) ||
      !register_access_supported(snap.slot)) {
    return kE_FAIL;
  }
  const BrRegRequest r{address, length, *value};
  return run_locked(state_->platform.clock, snap, kTransferLockWait,
                    [&] { return route_reg_write(snap.slot, r); });
}

HResult BridgeLibrary::brVidHidCls_I2cRead(std::uint32_t slave, std::uint32_t sub_len,
                                           const std::uint8_t* sub_addr, std::uint32_t data_len,
                                           std::uint8_t* data) {
  const TransferSnapshot snap = state_->snapshot(0);
  if (!snap.slot.open() || !i2c_arguments_valid(sub_len, sub_addr, data_len, data)) {
    return kE_FAIL;
  }
  BrI2cRequest r;
  r.subLen = static_cast<std::uint8_t>(sub_len);
  r.dataLen = static_cast<std::uint8_t>(data_len);
  if (!i2c_fits_slot(snap.slot, r, Direction::kRead)) {
    return kE_FAIL;
  }
  r.subLen = 0;
  const HResult hr = run_locked(state_->platform.clock, snap, kTransferLockWait, [&] {
    build_i2c_request(snap, slave, sub_len, sub_addr, r);
    return route_i2c(snap.slot, r, Direction::kRead);
  });
  if (hr == kS_OK) {
    std::copy_n(r.data.begin(), r.dataLen, data);
  }
  return hr;
}

HResult BridgeLibrary::brVidHidCls_I2cWrite(std::uint32_t slave, std::uint32_t sub_len,
                                            const std::uint8_t* sub_addr, std::uint32_t data_len,
                                            const std::uint8_t* data) {
  const TransferSnapshot snap = state_->snapshot(0);
  if (!snap.slot.open() || !i2c_arguments_valid(sub_len, sub_addr, data_len, data)) {
    return kE_FAIL;
  }
  BrI2cRequest r;
  r.subLen = static_cast<std::uint8_t>(sub_len);
  r.dataLen = static_cast<std::uint8_t>(data_len);
  if (!i2c_fits_slot(snap.slot, r, Direction::kWrite)) {
    return kE_FAIL;
  }
  r.subLen = 0;
  std::copy_n(data, data_len, r.data.begin());
  return run_locked(state_->platform.clock, snap, kTransferLockWait, [&] {
    build_i2c_request(snap, slave, sub_len, sub_addr, r);
    return route_i2c(snap.slot, r, Direction::kWrite);
  });
}

HResult BridgeLibrary::brVidHidCls_CustomCmdRead(int slot, BrCustomRequest* request) {
  if (!valid_slot(slot) || request == nullptr) {
    return kE_FAIL;
  }
  const TransferSnapshot snap = state_->snapshot(slot);
  if (!snap.slot.open() || !custom_fits_slot(snap.slot, *request, false)) {
    return kE_FAIL;
  }
  return run_locked(state_->platform.clock, snap, kCustomLockWait,
                    [&] { return route_custom_read(snap.slot, state_->platform.clock, *request); });
}

HResult BridgeLibrary::brVidHidCls_CustomCmdWrite(int slot, const BrCustomRequest* request) {
  if (!valid_slot(slot) || request == nullptr) {
    return kE_FAIL;
  }
  const TransferSnapshot snap = state_->snapshot(slot);
  if (!snap.slot.open() || !custom_fits_slot(snap.slot, *request, true)) {
    return kE_FAIL;
  }
  return run_locked(state_->platform.clock, snap, kCustomLockWait, [&] {
    return route_custom_write(snap.slot, state_->platform.clock, *request);
  });
}

void BridgeLibrary::brVidHidCls_SetI2cOption(std::uint8_t slave, std::uint8_t option) {
  std::lock_guard lock(state_->table_mutex);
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

}  // namespace qorvane::bridge
