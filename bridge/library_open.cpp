/*
 * Finds the bridges of one device class, fills the slot table with them and empties it again on
 * close. open() drops any earlier opening and then picks the routine for the class: HID devices
 * have their own enumeration, while the other three classes walk capture filters through
 * take_filters, which hands each bound filter to a probe supplied by the caller. An Opening
 * carries back how many devices were taken and why others were not. The open mutex keeps openings
 * and closes from overlapping; the table mutex is held just for changes to the table, with the
 * device probes run outside it.
 */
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
// The register the vendor openings read to see whether a device answers.
constexpr std::uint16_t kProbeRegister = 0x0A;

// For trace lines only: where pointers are wider than unsigned, the upper bits are cut off, so two
// handles can show the same number.
unsigned handle_id(const void* handle) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handle));
}

// The units probed on each capture filter, in order; the first that answers decides.
struct UnitKind {
  // Points at a Guid constant rather than holding a copy, so the constant has to outlive the
  // table.
  const Guid* set;
  Variant variant;
};
const std::array<UnitKind, 3>& unit_kinds() {
  static const std::array<UnitKind, 3> kKinds{{{&kVireoSet, Variant::kVireo},
                                               {&kKiteSet, Variant::kKite},
                                               {&kOspreySet, Variant::kOsprey}}};
  return kKinds;
}

// The lock is null when it could not be created, and callers have to test for that. The flag
// serves the trace line of the video opening and decides nothing.
struct LockCreated {
  std::shared_ptr<LibraryLock> lock;
  bool already_existed = false;
};

Error no_library_lock() {
  return make_error(ErrorKind::kFailed,
                    std::string("the library lock \"") + kLibraryLockName + "\" cannot be made");
}

// The text spells out the wait in milliseconds, so it has to change together with kOpenLockWait.
Error library_lock_busy() {
  return make_error(ErrorKind::kBusy, std::string("the library lock \"") + kLibraryLockName +
                                          "\" was not obtained within 1000 ms");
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

Result<std::vector<FilterEntry>> BridgeLibrary::list_category(const Guid& category) {
  auto entries = state_->platform.video.list_category(category);
  if (!entries) {
    return entries.error();
  }
  if (entries->empty()) {
    return make_error(ErrorKind::kNoDevice, "the category has no entries");
  }
  std::vector<FilterEntry> list;
  for (auto& e : *entries) {
    if (list.size() >= kMaxListedEntries) {
      break;
    }
    // Entries without a friendly name are dropped and do not use up the listing limit. If none has
    // a name, the result is an empty list and not an error, unlike a category with no entries.
    if (e.friendly_name) {
      list.push_back(std::move(e));
    }
  }
  return list;
}

Result<std::shared_ptr<CaptureFilter>> BridgeLibrary::bind_filter(const Guid& category,
                                                                  const FilterEntry& entry) {
  // take_filters has already skipped entries that are not on USB; this check covers a direct call.
  if (!entry.usb) {
    return make_error(ErrorKind::kInvalidRequest,
                      "not a USB capture device: " + entry.device_path.value_or(entry.node));
  }
  return state_->platform.video.bind(category, entry);
}

// Runs the probe on each usable entry and goes on after a failure, so one bad device does not hide
// the others. The outcome can therefore hold both a count above zero and a reason. It reads
// only_paths, which is why the caller must hold the open mutex.
Opening BridgeLibrary::take_filters(const Guid& category, bool trace_listing,
                                    const FilterProbe& probe) {
  Opening outcome;
  const auto list = list_category(category);
  if (trace_listing) {
    QTRACE("EnumVideoDevice found %d Cap Filters", list ? static_cast<int>(list->size()) : 0);
  }
  if (!list) {
    outcome.failed(list.error());
    return outcome;
  }
  for (const auto& entry : *list) {
    // The limit counts devices taken, not entries tried, so failed entries do not use up slots.
    if (outcome.opened >= kMaxSlots) {
      break;
    }
    // Only capture devices on USB can be bridges; the rest are not tried.
    if (!entry.usb || !path_taken(state_->only_paths, entry.device_path.value_or(""))) {
      continue;
    }
    auto filter = bind_filter(category, entry);
    if (!filter) {
      outcome.failed(filter.error());
      continue;
    }
    // The probe receives ownership of the filter and decides what to keep of it; nothing here
    // touches the filter afterwards.
    if (auto taken = probe(entry, std::move(*filter)); taken) {
      ++outcome.opened;
    } else {
      outcome.failed(taken.error());
    }
  }
  return outcome;
}

// Looks for the node by asking each device-specific one whether it supports the property set. A
// node's position in the topology list is its node id: if the third entry answers, the result has
// node id 2. The control that answered is returned with it.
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
    const PropertyRequest query{set, 0, kXuSupportFlags, static_cast<std::uint32_t>(i)};
    if (const auto answer = candidate->property(query, {}); answer) {
      return ExtensionUnit{static_cast<std::uint32_t>(i), std::move(candidate)};
    } else if (answer.error().kind == ErrorKind::kNoDevice) {
      // The search continues, since a later node may still answer; the error is used only if none
      // does. Errors of other kinds are not kept and end up as kNotSupported.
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
  // The old opening is closed before the class is looked at, so even a call with kNone, which is
  // refused below, ends the current opening.
  if (device_class() != DeviceClass::kNone) {
    close_locked();
  }
  Opening opening;
  switch (cls) {
    case DeviceClass::kVideo:
      opening = open_video_class();
      if (opening.opened > 0) {
        QTRACE("%sIs Video Class Device", kInitName);
      }
      break;
    case DeviceClass::kHid:
      opening = open_hid_class();
      if (opening.opened > 0) {
        QTRACE("%s Is HID Device", kInitName);
      }
      break;
    case DeviceClass::kVendorVideo:
      opening = open_vendor_video();
      if (opening.opened > 0) {
        QTRACE("%s Is Vendor Video Device", kInitName);
      }
      break;
    case DeviceClass::kBda:
      opening = open_bda();
      if (opening.opened > 0) {
        QTRACE("%s Is BDA Vendor Device", kInitName);
      }
      break;
    case DeviceClass::kNone:
      return make_error(ErrorKind::kInvalidRequest, "no device class to open");
  }
  // Success needs just one device. Reasons collected for devices that failed beside it are
  // dropped, and a class that found nothing to try gets the general kNoDevice error.
  if (opening.opened == 0) {
    return opening.why_not.value_or(
        make_error(ErrorKind::kNoDevice,
                   "no device of class " + std::to_string(static_cast<int>(cls)) + " opened"));
  }
  return ok();
}

// Waits for a running opening to finish and affects the next one; slots that are already open stay
// open.
void BridgeLibrary::hold_to_paths(std::vector<std::string> paths) {
  std::lock_guard open(state_->open_mutex);
  state_->only_paths = std::move(paths);
}

void BridgeLibrary::close() {
  std::lock_guard open(state_->open_mutex);
  close_locked();
}

// The caller must hold the open mutex. What is being released is moved into these locals under the
// table mutex and destroyed on return, after that mutex has been let go, so a slow device close
// does not block users of the table.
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
      // A moved-from vector is valid but has no guaranteed contents, so it is emptied explicitly.
      st.hid_list.clear();
      lock = std::move(st.lock);
      st.cls = DeviceClass::kNone;
      st.count = 0;
    }
    st.lock.reset();
  }
  // Comes before the handles are dropped, so a transfer that was waiting for this lock can see on
  // obtaining it that the opening is gone.
  if (lock) {
    lock->revoke();
  }
  // The handles are dropped here, outside the table lock; a transfer still holding one
  // keeps it until it ends.
}

Opening BridgeLibrary::open_video_class() {
  State& st = *state_;
  const auto created = create_library_lock(st.platform.locks);
  if (!created.lock) {
    return Opening{0, no_library_lock()};
  }
  // Held through the whole search because the probes send transfers. It is declared after
  // `created` and so released before that reference goes, which keeps the lock alive for the
  // release.
  LockHold hold(*created.lock, st.platform.clock, kOpenLockWait);
  if (!hold.held()) {
    return Opening{0, library_lock_busy()};
  }
  std::vector<FoundUnit> found;
  // The first unit kind that answers decides; a filter without any says why.
  const auto take_unit = [&](const FilterEntry& entry,
                             std::shared_ptr<CaptureFilter> filter) -> Result<void> {
    const std::string path = entry.device_path.value_or("");
    std::optional<Error> why_not;
    for (const auto& kind : unit_kinds()) {
      auto xu = find_extension_unit(*filter, *kind.set);
      if (!xu) {
        // Each unit kind can fail for its own reason, and more_telling picks which of two errors
        // to keep.
        why_not = why_not ? more_telling(*why_not, xu.error()) : xu.error();
        continue;
      }
      const auto node = static_cast<std::int32_t>(xu->node_id);
      FoundUnit unit{path,        std::move(xu->control),
                     xu->node_id, kind.variant,
                     false,       DevicePlace{entry.usb ? entry.usb->bus : "", entry.node}};
      switch (kind.variant) {
        case Variant::kVireo:
          // Only this variant is asked for its width; the other two keep `wide` at false. The call
          // is a transfer, made under the library lock held above.
          unit.wide = vireo_wide_chip(vireo_unit(*unit.control, unit.node));
          QTRACE("Get Vireo UVC Device : %s", path.c_str());
          break;
        case Variant::kKite:
          QTRACE("Get 2595 UVC Device : %s", path.c_str());
          break;
        case Variant::kOsprey:
          QTRACE("Get 1 Osprey UVC Device");
          QTRACE("Osprey Node Id:%d", node);
          break;
      }
      found.push_back(std::move(unit));
      return ok();
    }
    // Has a value here: there are three unit kinds, and each one that did not return left an
    // error.
    return *why_not;
  };
  Opening opening = take_filters(video_category::kVideoInput, true, take_unit);

  int saved = 0;
  {
    std::lock_guard table(st.table_mutex);
    place_found_units(st.slots, st.saved_count, std::move(found));
    saved = st.saved_count;
    if (opening.opened > 0) {
      st.cls = DeviceClass::kVideo;
      // The table's size follows saved_count, which close_locked leaves in place, and not the
      // number opened this time. The lock is published while still held here, so a transfer that
      // picks it up waits until this opening returns.
      st.count = saved;
      st.lock = created.lock;
    }
  }
  if (opening.opened > 0) {
    QTRACE("Found UVC Device:%d Mutex:%x", saved, created.already_existed ? 1U : 0U);
  }
  return opening;  // with none found, the lock goes with `created`
}

// Opens the devices first, then publishes the class, the count and the lock, and fills the slots
// only after the width test has run under the library lock.
Opening BridgeLibrary::open_hid_class() {
  State& st = *state_;
  auto found = open_hid_bridge_devices(st.platform.hid, st.only_paths);
  auto& opened = found.opened;
  if (opened.empty()) {
    QTRACE("No found HID Device.");
    return Opening{0, std::move(found.why_not)};
  }
  const auto created = create_library_lock(st.platform.locks);
  {
    std::lock_guard table(st.table_mutex);
    st.cls = DeviceClass::kHid;
    st.count = static_cast<int>(opened.size());
    st.hid_list = opened;
    st.lock = created.lock;
  }
  // The class is already set to kHid at this point, so the next open() sees an opening and runs
  // close_locked, which copes with a null lock.
  if (!created.lock) {
    return Opening{0, no_library_lock()};
  }
  LockHold hold(*created.lock, st.platform.clock, kOpenLockWait);
  if (!hold.held()) {
    // The class stays open (without usable slots) until the next opening or close.
    QTRACE("[%s] mutex time-out ", "hidreq_Init");
    return Opening{0, library_lock_busy()};
  }
  // The answers are gathered before the table mutex is taken, since each test talks to a device.
  std::vector<bool> wide(opened.size(), false);
  for (std::size_t i = 0; i < opened.size(); ++i) {
    wide[i] = hid_wide_chip(*opened[i].device);
  }
  std::lock_guard table(st.table_mutex);
  for (std::size_t i = 0; i < opened.size(); ++i) {
    auto& slot = st.slots[i];
    // Slots are reused between classes, so a control left by an earlier opening is cleared. The
    // transport is built last because it takes the handle stored just above.
    slot.control.reset();
    slot.hid = opened[i].device;
    slot.variant = Variant::kVireo;
    slot.wide = wide[i];
    slot.node = 0;
    slot.place = DevicePlace{{}, opened[i].path};
    slot.transport = make_hid_transport(slot.hid);
  }
  return Opening{static_cast<int>(opened.size()), std::move(found.why_not)};
}

// Fills the slots from index 0 in the order the devices were taken, without matching them to
// earlier paths as the video class does. Slots, class, count and lock change under one hold of the
// table mutex, so a reader holding that mutex never sees a half-made opening.
void BridgeLibrary::install_property_slots(const std::vector<TakenControl>& taken,
                                           DeviceClass cls) {
  State& st = *state_;
  const auto created = create_library_lock(st.platform.locks);
  std::lock_guard table(st.table_mutex);
  for (std::size_t i = 0; i < taken.size(); ++i) {
    auto& slot = st.slots[i];
    slot.hid.reset();
    slot.control = taken[i].control;
    slot.variant = Variant::kVireo;
    slot.wide = false;
    slot.node = 0;
    slot.place = taken[i].place;
    slot.transport = make_property_set_transport(slot.control, cls == DeviceClass::kBda);
  }
  st.cls = cls;
  st.count = static_cast<int>(taken.size());
  st.lock = created.lock;
}

Opening BridgeLibrary::take_property_sets(const Guid& category, DeviceClass cls,
                                          std::vector<TakenControl>& taken) {
  // Both functions must keep the same signature, as one pointer stands for either.
  const auto read_probe = cls == DeviceClass::kBda ? bda_read_register : vendor_read_register;
  return take_filters(
      category, false,
      [&](const FilterEntry& entry, std::shared_ptr<CaptureFilter> filter) -> Result<void> {
        auto control = filter->control();
        filter.reset();  // the filter object goes before the probe
        if (!control) {
          return make_error(ErrorKind::kNotSupported,
                            "the capture device has no control interface: " +
                                entry.device_path.value_or(entry.node));
        }
        // Only the fact of an answer counts; the value read is discarded. A device that fails is
        // not added to `taken`, which keeps its size equal to the number opened.
        if (const auto answered = read_probe(*control, kProbeRegister, 1); !answered) {
          return answered.error();
        }
        taken.push_back(TakenControl{std::move(control),
                                     DevicePlace{entry.usb ? entry.usb->bus : "", entry.node}});
        return ok();
      });
}

Opening BridgeLibrary::open_vendor_video() {
  std::vector<TakenControl> taken;
  Opening opening =
      take_property_sets(video_category::kVideoInput, DeviceClass::kVendorVideo, taken);
  // Nothing has been written to the table yet, so returning here leaves it as open() found it or
  // as its close left it.
  if (taken.empty()) {
    return opening;
  }
  install_property_slots(taken, DeviceClass::kVendorVideo);
  QTRACE("Found SYS Device");
  return opening;
}

Opening BridgeLibrary::open_bda() {
  std::vector<TakenControl> taken;
  // Receivers first; capture filters only when no receiver answers.
  Opening opening = take_property_sets(video_category::kBdaReceiver, DeviceClass::kBda, taken);
  if (!taken.empty()) {
    QTRACE("Found BDA Device Handle:0x%X", handle_id(taken.front().control.get()));
  } else {
    const Opening from_capture =
        take_property_sets(video_category::kVideoInput, DeviceClass::kBda, taken);
    for (std::size_t i = 0; i < taken.size(); ++i) {
      QTRACE("Found BDA Device Num:%d DeviceHandle:0x%X", static_cast<int>(i),
             handle_id(taken.front().control.get()));
    }
    // No receiver was taken on this path, so the count is replaced rather than added to. The
    // reason from the capture filters is passed to failed() on top of the one the receivers may
    // have left.
    opening.opened = from_capture.opened;
    if (from_capture.why_not) {
      opening.failed(*from_capture.why_not);
    }
  }
  if (taken.empty()) {
    return opening;
  }
  install_property_slots(taken, DeviceClass::kBda);
  return opening;
}

}  // namespace qorvane::bridge
