#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bridge/requests.h"
#include "platform/error.h"
#include "platform/guid.h"
#include "platform/platform.h"
#include "platform/status.h"

namespace qorvane::bridge {

// Device classes the library can be opened for.
enum class DeviceClass : std::uint8_t {
  kNone = 0,
  kVideo = 1,        // video capture filters with a Vireo, 2595 or Osprey extension unit
  kHid = 2,          // HID interfaces with feature reports 0x87 and 0x93
  kVendorVideo = 3,  // capture filters answering the vendor video property set
  kBda = 4,          // BDA receivers (then capture filters) answering the BDA property set
};

// Chip variants of a video-class slot.
enum class Variant : std::int32_t { kVireo = 0, kKite = 1, kOsprey = 2 };

inline constexpr const char* kLibraryLockName = "Bridge VideoClass HidClass Library";
inline constexpr int kMaxSlots = 24;

// Property sets of the bridge chips' extension units.
inline const Guid kVireoSet = guid_literal("5A215226-3289-4156-894A-5C557CDF9664");
inline const Guid kKiteSet = guid_literal("AAB8F252-8ED1-4972-8CED-96B17F04408B");
inline const Guid kOspreySet = guid_literal("C66D125B-0480-0844-8C26-B8363A84DE63");

// A category listing holds at most this many entries.
inline constexpr std::size_t kMaxListedEntries = 64;

struct Opening;
struct TakenControl;

// The extension unit of a capture filter that answers one property set.
struct ExtensionUnit {
  std::uint32_t node_id = 0;
  std::shared_ptr<PropertyControl> control;
};

// The bridge-chip access library. One instance per process holds the device table of 24
// slots, the library lock and the I2C option table. The public entries are safe to call from
// any thread; a transfer still running on an abandoned worker thread when the library is
// closed or re-opened finishes (or fails) without touching freed state.
//
// Errors: the platform's error of a failed transfer comes back unchanged; kBusy when the
// library lock stayed taken; kInvalidRequest for a request that does not fit the slot's
// transport; kNoDevice for a slot without a device (or a library closed meanwhile);
// kNotSupported for an operation the slot's device does not have.
class BridgeLibrary {
 public:
  explicit BridgeLibrary(const Platform& platform);
  ~BridgeLibrary();
  BridgeLibrary(const BridgeLibrary&) = delete;
  BridgeLibrary& operator=(const BridgeLibrary&) = delete;

  // Opens the library for one device class (closing it first when open); kNoDevice when no
  // device of the class was opened.
  Result<void> open(DeviceClass cls);
  void close();
  // Holds the following openings to the devices whose path (a capture entry's device path
  // or a HID interface's path) is in `paths`, so that one box of several is opened; an empty
  // list lets every device in again. The table then starts with that box's device.
  void hold_to_paths(std::vector<std::string> paths);

  // Slot 0 transfers. A failed register or I2C read leaves nothing behind.
  Result<std::uint32_t> read_register(std::uint16_t address, std::uint8_t length);
  Result<void> write_register(std::uint16_t address, std::uint8_t length, std::uint32_t value);
  // Reads data.size() bytes (at most 64) from `slave` behind the bridge, after sending
  // `sub_address` (at most 64 bytes) when it is not empty; `data` is written only on success.
  Result<void> read_i2c(std::uint32_t slave, std::span<const std::uint8_t> sub_address,
                        std::span<std::uint8_t> data);
  Result<void> write_i2c(std::uint32_t slave, std::span<const std::uint8_t> sub_address,
                         std::span<const std::uint8_t> data);
  // A custom command on one slot. The reading's value is the request as the exchange left
  // it, also when it failed (the request unchanged when nothing was sent).
  Reading<CustomRequest> read_custom(int slot, const CustomRequest& request);
  Result<void> write_custom(int slot, const CustomRequest& request);
  // Transfers to `slave` on a narrow chip carry `option` as their flags.
  void set_i2c_option(std::uint8_t slave, std::uint8_t option);

  // Capture-filter helpers that the video-class audio device of the device layer reuses.
  // The entries of a category that have a friendly name, at most kMaxListedEntries; kNoDevice
  // when the category has no entries at all.
  Result<std::vector<FilterEntry>> list_category(const Guid& category);
  // Binds the filter of a listed entry; kInvalidRequest for a capture device that is not on
  // USB.
  Result<std::shared_ptr<CaptureFilter>> bind_filter(const Guid& category,
                                                     const FilterEntry& entry);
  // Finds the extension-unit node answering `set`.
  Result<ExtensionUnit> find_extension_unit(CaptureFilter& filter, const Guid& set);

  // Introspection for tests and tools.
  DeviceClass device_class() const;
  int device_count() const;
  // Where the device of an open slot is (its device path), which tells two boxes of one
  // identity apart; empty for an empty slot or a device without a path.
  std::string device_path(int slot) const;
  // Where the device of an open slot is plugged and the node it was opened through (a HID
  // slot: its path; its bus position is not known here); empty for an empty slot.
  DevicePlace device_place(int slot) const;

 private:
  struct State;

  // Takes a device of a listed capture entry, or says why not.
  using FilterProbe =
      std::function<Result<void>(const FilterEntry&, std::shared_ptr<CaptureFilter>)>;
  // The one pass of every capture-filter opening: lists `category`, binds each entry the
  // openings are held to and hands its filter to `probe`, until kMaxSlots are taken. A
  // listing that cannot be had, a binding that fails and a probe's refusal are kept in the
  // outcome.
  Opening take_filters(const Guid& category, bool trace_listing, const FilterProbe& probe);
  // The openings by class, and the close that an opening on an open library runs first;
  // called with the opening mutex held. Each says how many devices it opened and why the
  // others were not.
  Opening open_video_class();
  Opening open_hid_class();
  Opening open_vendor_video();
  Opening open_bda();
  // The capture filters of `category` that answer a register read through the property set
  // of `cls`, appended to `taken`.
  Opening take_property_sets(const Guid& category, DeviceClass cls,
                             std::vector<TakenControl>& taken);
  // Puts the devices a vendor-property opening took on slots 0 upward, with the lock.
  void install_property_slots(const std::vector<TakenControl>& taken, DeviceClass cls);
  void close_locked();

  std::unique_ptr<State> state_;
};

}  // namespace qorvane::bridge
