#include <algorithm>
#include <cstdint>

#include "bridge/bridge_library.h"
#include "bridge/hid_transport.h"
#include "bridge/library_state.h"
#include "bridge/vendor_property_transport.h"
#include "bridge/vireo_transport.h"
#include "platform/trace.h"

namespace qorvane::bridge {
namespace {

using std::chrono::milliseconds;

// The openings wait up to a second for the library lock while they fill the table.
constexpr Clock::Duration kOpenLockWait = milliseconds(1000);
// The release stamp the library reports when it is opened.
constexpr const char* kLibraryBuildDate = "Jan 15 2020";
constexpr const char* kLibraryBuildTime = "11:04:56";
constexpr const char* kInitName = "brVidHidCls_Init_Ex";
// Capture paths the video class binds begin with this prefix, compared exactly.
constexpr std::string_view kUsbPathPrefix = "\\\\?\\usb";
// The register the vendor openings read to see whether a device answers.
constexpr std::uint16_t kProbeRegister = 0x0A;

unsigned handle_id(const void* handle) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handle));
}

// The units probed on each capture filter, in order; the first that answers decides.
struct UnitKind {
  const Guid* set;
  Variant variant;
};
const std::array<UnitKind, 3>& unit_kinds() {
  static const std::array<UnitKind, 3> kKinds{{{&kVireoSet, Variant::kVireo},
                                               {&k2595Set, Variant::k2595},
                                               {&kOspreySet, Variant::kOsprey}}};
  return kKinds;
}

struct LockCreated {
  std::shared_ptr<LibraryLock> lock;
  bool already_existed = false;
};

// The listing of a category; none when it cannot be had.
std::vector<FilterListing> listing_or_none(Result<std::vector<FilterListing>> list) {
  return list ? std::move(*list) : std::vector<FilterListing>{};
}

LockCreated create_library_lock(LockService& locks) {
  // Taken and released inside each library call, on the thread that makes it, around every
  // transfer: the cheap form.
  auto created = locks.create_thread_bound(kLibraryLockName);
  if (!created.lock) {
    return {};
  }
  return {std::make_shared<LibraryLock>(std::move(created.lock)), created.already_existed};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Capture-filter helpers

Result<std::vector<FilterListing>> BridgeLibrary::list_category(const Guid& category) {
  const auto entries = state_->platform.video.list_category(category);
  if (!entries) {
    return entries.error();
  }
  if (entries->empty()) {
    return make_error(ErrorKind::kNoDevice, "the category has no entries");
  }
  std::vector<FilterListing> list;
  for (const auto& e : *entries) {
    if (list.size() >= FilterListing::kMaxEntries) {
      break;
    }
    if (!e.friendly_name) {
      continue;
    }
    list.push_back(FilterListing{*e.friendly_name, e.device_path.value_or("")});
  }
  return list;
}

Result<std::shared_ptr<CaptureFilter>> BridgeLibrary::bind_filter(const Guid& category,
                                                                  const std::string& path) {
  if (path.compare(0, kUsbPathPrefix.size(), kUsbPathPrefix) != 0) {
    return make_error(ErrorKind::kInvalidRequest, "not a USB capture path: " + path);
  }
  const auto entries = state_->platform.video.list_category(category);
  if (!entries) {
    return entries.error();
  }
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const auto& entry = (*entries)[i];
    const auto& name = entry.device_path ? entry.device_path : entry.friendly_name;
    if (name && *name == path) {
      return state_->platform.video.bind(category, i);
    }
  }
  return make_error(ErrorKind::kNoDevice, "no capture filter " + path);
}

Result<ExtensionUnit> BridgeLibrary::find_extension_unit(CaptureFilter& filter, const Guid& set) {
  const auto nodes = filter.topology_node_types();
  if (!nodes) {
    return nodes.error();
  }
  std::optional<Error> gone;
  for (std::size_t i = 0; i < nodes->size(); ++i) {
    if ((*nodes)[i] != kNodeTypeDevSpecific) {
      continue;
    }
    auto candidate = filter.control();
    if (!candidate) {
      continue;
    }
    const KsProperty query{set, 0, kXuSupportFlags, static_cast<std::uint32_t>(i)};
    if (const auto answer = candidate->property(query, {}); answer) {
      return ExtensionUnit{static_cast<std::uint32_t>(i), std::move(candidate)};
    } else if (answer.error().kind == ErrorKind::kNoDevice) {
      gone = answer.error();
    }
  }
  // A device that went away says so rather than seeming to lack the unit.
  if (gone) {
    return *gone;
  }
  return make_error(ErrorKind::kNotSupported, "no extension unit answers the property set");
}

// ---------------------------------------------------------------------------------------
// Openings

Result<void> BridgeLibrary::open(DeviceClass cls) {
  std::lock_guard open(state_->open_mutex);
  QTRACE("LibBuildTime%s %s ", kLibraryBuildDate, kLibraryBuildTime);
  if (device_class() != DeviceClass::kNone) {
    close_locked();
  }
  state_->platform.com.initialize();
  bool opened = false;
  switch (cls) {
    case DeviceClass::kVideo:
      opened = open_video_class();
      if (opened) {
        QTRACE("%sIs Video Class Device", kInitName);
      }
      break;
    case DeviceClass::kHid:
      opened = open_hid_class();
      if (opened) {
        QTRACE("%s Is HID Device", kInitName);
      }
      break;
    case DeviceClass::kVendorVideo:
      opened = open_vendor_video();
      if (opened) {
        QTRACE("%s Is Vendor Video Device", kInitName);
      }
      break;
    case DeviceClass::kBda:
      opened = open_bda();
      if (opened) {
        QTRACE("%s Is BDA Vendor Device", kInitName);
      }
      break;
    case DeviceClass::kNone:
      return make_error(ErrorKind::kInvalidRequest, "no device class to open");
  }
  if (!opened) {
    return make_error(ErrorKind::kNoDevice,
                      "no device of class " + std::to_string(static_cast<int>(cls)) + " opened");
  }
  return ok();
}

void BridgeLibrary::hold_to_paths(std::vector<std::string> paths) {
  std::lock_guard open(state_->open_mutex);
  state_->only_paths = std::move(paths);
}

void BridgeLibrary::close() {
  std::lock_guard open(state_->open_mutex);
  close_locked();
}

void BridgeLibrary::close_locked() {
  State& st = *state_;
  std::shared_ptr<LibraryLock> lock;
  std::vector<HidBridgeEntry> hid_list;
  DeviceTable released;
  {
    std::lock_guard table(st.table_mutex);
    if (st.cls == DeviceClass::kNone) {
      lock = std::move(st.lock);
    } else {
      // Only the handles go; paths, variants, flags and the saved count stay for the next
      // video-class opening.
      for (int i = 0; i < st.count; ++i) {
        auto& slot = st.slots[static_cast<std::size_t>(i)];
        released[static_cast<std::size_t>(i)].hid = std::move(slot.hid);
        released[static_cast<std::size_t>(i)].control = std::move(slot.control);
        slot.release_handle();
      }
      hid_list = std::move(st.hid_list);
      st.hid_list.clear();
      lock = std::move(st.lock);
      st.cls = DeviceClass::kNone;
      st.count = 0;
    }
    st.lock.reset();
  }
  if (lock) {
    lock->revoke();
  }
  // The handles are dropped here, outside the table lock; a transfer still holding one
  // keeps it until it ends.
  st.platform.com.uninitialize();
}

bool BridgeLibrary::open_video_class() {
  State& st = *state_;
  const auto created = create_library_lock(st.platform.locks);
  if (!created.lock) {
    return false;
  }
  LockHold hold(*created.lock, st.platform.clock, kOpenLockWait);
  if (!hold.held()) {
    return false;
  }
  const auto list = listing_or_none(list_category(video_category::kVideoInput));
  QTRACE("EnumVideoDevice found %d Cap Filters", static_cast<int>(list.size()));

  std::vector<FoundUnit> found;
  for (const auto& entry : list) {
    if (found.size() >= static_cast<std::size_t>(kMaxSlots)) {
      break;
    }
    if (!path_taken(st.only_paths, entry.device_path)) {
      continue;
    }
    const auto filter = bind_filter(video_category::kVideoInput, entry.device_path);
    if (!filter) {
      continue;
    }
    for (const auto& kind : unit_kinds()) {
      auto xu = find_extension_unit(**filter, *kind.set);
      if (!xu) {
        continue;
      }
      const auto node = static_cast<std::int32_t>(xu->node_id);
      FoundUnit unit{entry.device_path, std::move(xu->control), xu->node_id, kind.variant, false};
      switch (kind.variant) {
        case Variant::kVireo:
          unit.wide = vireo_wide_chip(vireo_unit(*unit.control, unit.node));
          QTRACE("Get Vireo UVC Device : %s", entry.device_path.c_str());
          break;
        case Variant::k2595:
          QTRACE("Get 2595 UVC Device : %s", entry.device_path.c_str());
          break;
        case Variant::kOsprey:
          QTRACE("Get 1 Osprey UVC Device");
          QTRACE("Osprey Node Id:%d", node);
          break;
      }
      found.push_back(std::move(unit));
      break;
    }
  }

  const bool any = !found.empty();
  int saved = 0;
  {
    std::lock_guard table(st.table_mutex);
    place_found_units(st.slots, st.saved_count, std::move(found));
    saved = st.saved_count;
    if (any) {
      st.cls = DeviceClass::kVideo;
      st.count = saved;
      st.lock = created.lock;
    }
  }
  if (!any) {
    return false;  // the lock goes with `created`
  }
  QTRACE("Found UVC Device:%d Mutex:%x", saved, created.already_existed ? 1U : 0U);
  return true;
}

bool BridgeLibrary::open_hid_class() {
  State& st = *state_;
  auto opened = open_hid_bridge_devices(st.platform.hid, st.only_paths);
  if (opened.empty()) {
    QTRACE("No found HID Device.");
    return false;
  }
  const auto created = create_library_lock(st.platform.locks);
  {
    std::lock_guard table(st.table_mutex);
    st.cls = DeviceClass::kHid;
    st.count = static_cast<int>(opened.size());
    st.hid_list = opened;
    st.lock = created.lock;
  }
  if (!created.lock) {
    return false;
  }
  LockHold hold(*created.lock, st.platform.clock, kOpenLockWait);
  if (!hold.held()) {
    // The class stays open (without usable slots) until the next opening or close.
    QTRACE("[%s] mutex time-out ", "hidreq_Init");
    return false;
  }
  std::vector<bool> wide(opened.size(), false);
  for (std::size_t i = 0; i < opened.size(); ++i) {
    wide[i] = hid_wide_chip(*opened[i].device);
  }
  std::lock_guard table(st.table_mutex);
  for (std::size_t i = 0; i < opened.size(); ++i) {
    auto& slot = st.slots[i];
    slot.control.reset();
    slot.hid = opened[i].device;
    slot.variant = Variant::kVireo;
    slot.wide = wide[i];
    slot.node = 0;
    slot.transport = make_hid_transport(slot.hid);
  }
  return true;
}

void BridgeLibrary::install_property_slots(const std::vector<std::shared_ptr<KsControl>>& taken,
                                           DeviceClass cls) {
  State& st = *state_;
  const auto created = create_library_lock(st.platform.locks);
  std::lock_guard table(st.table_mutex);
  for (std::size_t i = 0; i < taken.size(); ++i) {
    auto& slot = st.slots[i];
    slot.hid.reset();
    slot.control = taken[i];
    slot.variant = Variant::kVireo;
    slot.wide = false;
    slot.node = 0;
    slot.transport = make_property_set_transport(slot.control, cls == DeviceClass::kBda);
  }
  st.cls = cls;
  st.count = static_cast<int>(taken.size());
  st.lock = created.lock;
}

bool BridgeLibrary::open_vendor_video() {
  std::vector<std::shared_ptr<KsControl>> taken;
  for (const auto& entry : listing_or_none(list_category(video_category::kVideoInput))) {
    if (taken.size() >= static_cast<std::size_t>(kMaxSlots)) {
      break;
    }
    if (!path_taken(state_->only_paths, entry.device_path)) {
      continue;
    }
    auto filter = bind_filter(video_category::kVideoInput, entry.device_path);
    if (!filter) {
      continue;
    }
    auto control = (*filter)->control();
    filter = make_error(ErrorKind::kFailed);  // the filter object goes before the probe
    if (control && vendor_read_register(*control, kProbeRegister, 1)) {
      taken.push_back(std::move(control));
    }
  }
  if (taken.empty()) {
    return false;
  }
  install_property_slots(taken, DeviceClass::kVendorVideo);
  QTRACE("Found SYS Device");
  return true;
}

bool BridgeLibrary::open_bda() {
  std::vector<std::shared_ptr<KsControl>> taken;
  // Takes the devices of one category that answer a register read through the BDA set.
  const auto take_category = [&](const Guid& category, bool trace_each) {
    for (const auto& entry : listing_or_none(list_category(category))) {
      if (taken.size() >= static_cast<std::size_t>(kMaxSlots)) {
        break;
      }
      if (!path_taken(state_->only_paths, entry.device_path)) {
        continue;
      }
      auto filter = bind_filter(category, entry.device_path);
      if (!filter) {
        continue;
      }
      auto control = (*filter)->control();
      filter = make_error(ErrorKind::kFailed);  // the filter object goes before the probe
      if (!control || !bda_read_register(*control, kProbeRegister, 1)) {
        continue;
      }
      taken.push_back(std::move(control));
      if (trace_each) {
        QTRACE("Found BDA Device Num:%d DeviceHandle:0x%X", static_cast<int>(taken.size() - 1),
               handle_id(taken.front().get()));
      }
    }
  };
  take_category(video_category::kBdaReceiver, false);
  const bool from_receivers = !taken.empty();
  if (from_receivers) {
    QTRACE("Found BDA Device Handle:0x%X", handle_id(taken.front().get()));
  } else {
    take_category(video_category::kVideoInput, true);
  }
  if (taken.empty()) {
    return false;
  }
  install_property_slots(taken, DeviceClass::kBda);
  return true;
}

}  // namespace qorvane::bridge
