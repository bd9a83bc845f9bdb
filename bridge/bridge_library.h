#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/requests.h"
#include "platform/guid.h"
#include "platform/platform.h"
#include "platform/status.h"

namespace qorvane::bridge {

// Device classes the library can be opened for (the argument of brVidHidCls_Init_Ex).
enum class DeviceClass : std::uint8_t {
  kNone = 0,
  kVideo = 1,        // video capture filters with a Vireo, 2595 or Osprey extension unit
  kHid = 2,          // HID interfaces with feature reports 0x87 and 0x93
  kVendorVideo = 3,  // capture filters answering the vendor video property set
  kBda = 4,          // BDA receivers (then capture filters) answering the BDA property set
};

// Chip variants of a video-class slot.
enum class Variant : std::int32_t { kVireo = 0, k2595 = 1, kOsprey = 2 };

inline constexpr const char* kLibraryLockName = "Bridge VideoClass HidClass Library";
inline constexpr int kMaxSlots = 24;

// Property sets of the bridge chips' extension units.
inline const Guid kVireoSet = guid_literal("5A215226-3289-4156-894A-5C557CDF9664");
inline const Guid k2595Set = guid_literal("AAB8F252-8ED1-4972-8CED-96B17F04408B");
inline const Guid kOspreySet = guid_literal("C66D125B-0480-0844-8C26-B8363A84DE63");

// One entry of a category listing.
struct BrFilterEntry {
  std::string friendly_name;
  std::string device_path;  // empty when the entry has none
};
struct BrFilterList {
  static constexpr std::size_t kMaxEntries = 64;
  std::vector<BrFilterEntry> entries;  // at most kMaxEntries
};

// The bridge-chip access library. One instance per process holds the device table of 24
// slots, the library lock and the I2C option table. The public entries are safe to call from
// any thread; a transfer still running on an abandoned worker thread when the library is
// closed or re-opened finishes (or fails) without touching freed state.
class BridgeLibrary {
 public:
  explicit BridgeLibrary(const Platform& platform);
  ~BridgeLibrary();
  BridgeLibrary(const BridgeLibrary&) = delete;
  BridgeLibrary& operator=(const BridgeLibrary&) = delete;

  // Opens the library for one device class; 1 when at least one device was opened, else 0.
  int brVidHidCls_Init_Ex(std::uint8_t kind);
  void brVidHidCls_Close();

  // Slot 0 entries. Status kS_OK or kE_FAIL.
  HResult brVidHidCls_RegRead(std::uint16_t address, std::uint8_t length, std::uint32_t* value);
  HResult brVidHidCls_RegWrite(std::uint16_t address, std::uint8_t length,
                               const std::uint32_t* value);
  HResult brVidHidCls_I2cRead(std::uint32_t slave, std::uint32_t sub_len,
                              const std::uint8_t* sub_addr, std::uint32_t data_len,
                              std::uint8_t* data);
  HResult brVidHidCls_I2cWrite(std::uint32_t slave, std::uint32_t sub_len,
                               const std::uint8_t* sub_addr, std::uint32_t data_len,
                               const std::uint8_t* data);
  HResult brVidHidCls_CustomCmdRead(int slot, BrCustomRequest* request);
  HResult brVidHidCls_CustomCmdWrite(int slot, const BrCustomRequest* request);
  void brVidHidCls_SetI2cOption(std::uint8_t slave, std::uint8_t option);

  // Capture-filter helpers that the video-class audio device of the device layer reuses.
  HResult vidxu_ListCategory(const Guid& category, BrFilterList& list);
  // Binds the filter of `category` whose device path is exactly `path` (which must begin with
  // the USB prefix); kE_FAIL and a null filter otherwise.
  HResult vidxu_BindFilter(const Guid& category, const std::string& path,
                           std::shared_ptr<CaptureFilter>& filter);
  // Finds the extension-unit node answering `set`; 1 with its control interface, else 0.
  int vidxu_ProbeUnit(CaptureFilter& filter, const Guid& set, std::int32_t& node_id,
                      std::shared_ptr<KsControl>& control);

  // Introspection for tests and tools.
  DeviceClass device_class() const;
  int device_count() const;

 private:
  struct State;

  // The openings of Init_Ex by kind, and the close that an opening on an open library runs
  // first; called with the opening mutex held.
  bool open_video_class();
  bool open_hid_class();
  bool open_vendor_video();
  bool open_bda();
  // Puts the devices a vendor-property opening took on slots 0 upward, with the lock.
  void install_property_slots(const std::vector<std::shared_ptr<KsControl>>& taken,
                              DeviceClass cls);
  void close_locked();

  std::unique_ptr<State> state_;
};

}  // namespace qorvane::bridge
