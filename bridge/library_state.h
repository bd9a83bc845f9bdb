#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_library.h"
#include "bridge/device_table.h"
#include "bridge/library_lock.h"

namespace qorvane::bridge {

// One I2C slave option: transfers to `slave` carry `option` as their flags.
struct I2cOption {
  std::uint8_t slave = 0;
  std::uint8_t option = 0;
};
inline constexpr std::size_t kI2cOptionEntries = 4;

// An opened HID bridge interface.
struct HidBridgeEntry {
  std::shared_ptr<HidDevice> device;
  std::string path;  // up to 260 characters
};
inline constexpr std::size_t kMaxHidPath = 260;

// What an opening found: the number of devices it opened and, for the devices it tried and
// could not open, the reason that tells the most (unset when none failed).
struct Opening {
  int opened = 0;
  std::optional<Error> why_not;

  void failed(const Error& error) { why_not = why_not ? more_telling(*why_not, error) : error; }
};

// A device a vendor-property opening took: the control interface and where it is.
struct TakenControl {
  std::shared_ptr<PropertyControl> control;
  DevicePlace place;
};

// What a transfer copies out of the library state before it starts: the slot's transport
// (null when the slot has no device) and wide flag, the lock and the option table.
struct TransferSnapshot {
  std::shared_ptr<Transport> transport;
  bool wide = false;
  std::shared_ptr<LibraryLock> lock;
  std::array<I2cOption, kI2cOptionEntries> options{};
};

struct BridgeLibrary::State {
  explicit State(const Platform& p) : platform(p) {}

  TransferSnapshot snapshot(int slot) const;
  // Slot 0 for a register transfer of `length` bytes, or why there is none.
  Result<TransferSnapshot> register_target(std::uint8_t length) const;

  Platform platform;
  std::mutex open_mutex;  // one opening or close at a time
  // Guarded by open_mutex: the openings take only devices whose path is listed here (every
  // device when it is empty).
  std::vector<std::string> only_paths;

  mutable std::mutex table_mutex;  // guards everything below
  DeviceClass cls = DeviceClass::kNone;
  int count = 0;
  int saved_count = 0;  // video-class slots kept from the previous video-class opening
  DeviceTable slots;
  std::shared_ptr<LibraryLock> lock;
  std::vector<HidBridgeEntry> hid_list;
  std::array<I2cOption, kI2cOptionEntries> options{};
};

// Whether an opening held to `only` (every path when empty) takes the device at `path`.
bool path_taken(const std::vector<std::string>& only, const std::string& path);

// The HID search: interfaces whose feature reports qualify, in enumeration order, at most 24,
// among those at the paths in `only` (every interface when it is empty).
// Errors of interfaces that cannot be looked at are added to `why_not`.
std::vector<std::string> find_hid_bridge_devices(HidService& hid,
                                                 const std::vector<std::string>& only,
                                                 std::optional<Error>& why_not);
// The qualifying interfaces opened for reading and writing, and the reason that tells the
// most why others (or none) were.
struct HidBridgeOpening {
  std::vector<HidBridgeEntry> opened;
  std::optional<Error> why_not;
};
// Opens the qualifying interfaces for reading and writing; those that do not open are
// skipped, and their errors kept.
HidBridgeOpening open_hid_bridge_devices(HidService& hid,
                                         const std::vector<std::string>& only = {});

}  // namespace qorvane::bridge
