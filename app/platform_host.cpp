#include "app/platform_host.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/settings_file.h"
#include "app/simulator_guide.h"
#include "platform/user_file.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/shared_box_file.h"
#include "sim/sim_platform.h"

#if defined(QORVANE_HAVE_LINUX_BACKEND)
#include "platform/linux/linux_platform.h"
#include "platform/linux/private_dirs.h"
#include "platform/wire_recording.h"
#define QORVANE_HAVE_REAL_BACKEND 1
#elif defined(QORVANE_HAVE_WINDOWS_BACKEND)
#include "platform/windows/local_app_data.h"
#include "platform/windows/windows_platform.h"
#include "platform/wire_recording.h"
#define QORVANE_HAVE_REAL_BACKEND 1
#endif

namespace qorvane::app {
namespace {

#if defined(QORVANE_HAVE_LINUX_BACKEND)
using RealPlatform = linux_platform::LinuxPlatform;

// The user's private folder for the simulated boxes' state, and a file name in it.
std::optional<std::filesystem::path> private_state_directory() {
  const auto dir = linux_platform::runtime_directory();
  return dir ? std::optional<std::filesystem::path>(*dir) : std::nullopt;
}
constexpr const char* kNoPrivateDirectory =
    "no private runtime directory for the simulated box's state (set XDG_RUNTIME_DIR)";
// `name` made safe as a file or lock name.
std::string safe_name(const std::string& name) {
  return linux_platform::encode_file_name(name, "");
}
// The user's values as simulated runs keep them: files beside the simulated boxes' state,
// never the real store that a real box is restored from.
class SimStateStore final : public StateStore {
 public:
  SimStateStore() : files_(sim_state_folder(), sim_state_folder()) {}
  Result<std::unique_ptr<StateKey>> open(std::string_view key) override { return files_.open(key); }
  Result<std::unique_ptr<StateKey>> create(std::string_view key) override {
    return files_.create(key);
  }
  Result<std::unique_ptr<StateKey>> open_earlier() override { return files_.open_earlier(); }

 private:
  static std::string sim_state_folder() {
    const auto dir = linux_platform::runtime_directory();
    return dir ? *dir + "/sim-state" : std::string();  // empty: every open says so
  }
  linux_platform::FileStateStore files_;
};
#elif defined(QORVANE_HAVE_WINDOWS_BACKEND)
using RealPlatform = windows_platform::WindowsPlatform;

std::optional<std::filesystem::path> private_state_directory() {
  const auto dir = windows_platform::local_app_directory();
  return dir ? std::optional<std::filesystem::path>(*dir) : std::nullopt;
}
constexpr const char* kNoPrivateDirectory =
    "no private folder for the simulated box's state (%LOCALAPPDATA%\\Qorvane)";
std::string safe_name(const std::string& name) {
  return windows_platform::encode_file_name(name, "");
}
// The user's values as simulated runs keep them: a registry key of their own, never the one
// a real box is restored from.
class SimStateStore final : public StateStore {
 public:
  Result<std::unique_ptr<StateKey>> open(std::string_view key) override {
    return registry_.open(apart(key));
  }
  Result<std::unique_ptr<StateKey>> create(std::string_view key) override {
    return registry_.create(apart(key));
  }
  Result<std::unique_ptr<StateKey>> open_earlier() override {
    return registry_.open(apart("SOFTWARE\\ZephAudio"));
  }

 private:
  static std::string apart(std::string_view key) {
    return "SOFTWARE\\Qorvane\\Simulated\\" + std::string(key);
  }
  windows_platform::RegistryStateStore registry_;
};
#endif

#ifdef QORVANE_HAVE_REAL_BACKEND
// The real devices, with every transfer recorded for --wire-log.
class RealHost final : public Host {
 public:
  RealHost() : hid_(real_.platform().hid, wire_), video_(real_.platform().video, wire_) {}

  Platform platform() override {
    const Platform p = real_.platform();
    return Platform{hid_, p.usb, video_, p.locks, p.state, p.notifier, p.clock};
  }
  WireLog& wire() override { return wire_; }

 private:
  WireLog wire_;
  RealPlatform real_;
  RecordingHidService hid_;
  RecordingVideoService video_;
};
#endif

// Simulated boxes on a virtual bus. The user's settings go to a per-user store of the
// simulation's own, kept between runs; each box keeps its own state in the runtime directory
// between runs.
class SimHost final : public Host, public SimControls {
 public:
  Platform platform() override {
    const Platform p = sim_.platform();
#ifdef QORVANE_HAVE_REAL_BACKEND
    // The simulation's own store of the user's values, and the session's named locks:
    // programs sharing a simulated box take turns at it as they would at a real one.
    const Platform r = real_.platform();
    return Platform{p.hid, p.usb, p.video, r.locks, state_, p.notifier, p.clock};
#else
    return p;
#endif
  }
  WireLog& wire() override { return sim_.wire(); }

  // Plugs the scenario's boxes; fails when a box's state cannot be kept.
  Result<void> plug(const sim::Scenario& scenario, bool fresh) {
    for (const auto& rule : scenario.faults) {
      sim_.bus().faults().add(rule);
    }
    for (const auto& entry : scenario.boxes) {
      sim::BoxKit kit = sim::build_box(entry);
      auto file = share(entry, kit, fresh);
      if (!file) {
        return file.error();
      }
      const Clock::TimePoint connected = connection_time(entry, *file, fresh);
      for (auto& device : kit.devices) {
        device.connected_at = connected;
      }
      for (const auto& rule : sim::selector_faults(entry)) {
        sim_.bus().faults().add(rule);
      }
      boxes_.push_back(PluggedBox{kit.box, std::move(kit.devices), {}, std::move(*file)});
      // A box another program pulled out stays out.
      (void)follow_plug(boxes_.size() - 1);
    }
    return ok();
  }

  SimControls* simulation() override { return this; }

  // SimControls
  std::size_t box_count() const override { return boxes_.size(); }
  int device_type(std::size_t box) const override { return boxes_.at(box).box->device_type(); }
  bool plugged(std::size_t box) const override {
    const PluggedBox& b = boxes_.at(box);
    return b.file ? b.file->plugged() : !b.ids.empty();
  }
  bool set_plugged(std::size_t box, bool plugged) override {
    PluggedBox& b = boxes_.at(box);
    bool changed = false;
    if (b.file && b.file->plugged() != plugged) {
      b.file->set_plugged(plugged);
      changed = true;
    }
    if (changed && plugged) {
      remember_plug_time(b.file, 0);
    }
    return plug_here(b, plugged, sim_.clock().now()) || changed;
  }
  bool follow_plug(std::size_t box) override {
    PluggedBox& b = boxes_.at(box);
    return plug_here(b, plugged(box), plug_time(b.file));
  }
  sim::BoxState state(std::size_t box) override {
    const PluggedBox& b = boxes_.at(box);
    if (!b.file) {
      return b.box->state();
    }
    sim::SharedBoxFile::Transaction t(*b.file);
    return b.box->state();
  }
  std::filesystem::path state_file(std::size_t box) const override {
    const PluggedBox& b = boxes_.at(box);
    return b.file ? b.file->path() : std::filesystem::path();
  }
  void change_state(std::size_t box, const std::function<void(sim::BoxState&)>& edit) override {
    const PluggedBox& b = boxes_.at(box);
    std::optional<sim::SharedBoxFile::Transaction> t;
    if (b.file) {
      t.emplace(*b.file);
    }
    sim::BoxState s = b.box->state();
    edit(s);
    b.box->set_state(s);
  }

 private:
  // A box with the USB devices to plug for it (wrapped to share its state) and the bus's
  // ids for them while plugged in.
  struct PluggedBox {
    std::shared_ptr<sim::SimBox> box;
    std::vector<sim::VirtualUsbDevice> devices;
    std::vector<sim::VirtualBus::DeviceId> ids;
    std::shared_ptr<sim::SharedBoxFile> file;
  };

  // Plugs in or pulls out the box's USB devices on this program's bus; false when they
  // already are so. A box plugged in here was plugged at `at` (unset: as it knows).
  bool plug_here(PluggedBox& b, bool plugged, std::optional<Clock::TimePoint> at) {
    if (plugged == !b.ids.empty()) {
      return false;
    }
    if (plugged) {
      for (auto& device : b.devices) {
        device.connected_at = at ? at : device.connected_at;
      }
      // The box itself arrives first, then its companion, as when the cable goes in.
      for (const auto& device : b.devices) {
        b.ids.push_back(sim_.bus().plug(device));
      }
    } else {
      for (auto it = b.ids.rbegin(); it != b.ids.rend(); ++it) {
        sim_.bus().unplug(*it);
      }
      b.ids.clear();
    }
    return true;
  }

  // The file that keeps the box's state between runs and programs, with the box's models
  // wrapped to share it; nullptr where there is no real backend to keep it with.
  Result<std::shared_ptr<sim::SharedBoxFile>> share(const sim::ScenarioBox& entry, sim::BoxKit& kit,
                                                    bool fresh) {
#ifdef QORVANE_HAVE_REAL_BACKEND
    const auto dir = private_state_directory();
    if (!dir) {
      return make_error(ErrorKind::kFailed, kNoPrivateDirectory);
    }
    char name[96];
    std::snprintf(name, sizeof name, "sim-box-%d-%04x-%04x-", entry.type, entry.vendor_id,
                  entry.product_id);
    const std::string base = safe_name(name + entry.options.port);
    // Taken and released around each transfer on one thread; fair to programs waiting for it.
    auto lock = real_.platform().locks.create_thread_bound("Qorvane simulated box " + base).lock;
    auto file =
        std::make_shared<sim::SharedBoxFile>(*dir / (base + ".json"), std::move(lock), kit.box);
    if (auto attached = file->attach(fresh); !attached) {
      Error e = attached.error();
      e.context = "cannot keep the simulated box's state: " + e.context;
      if (e.kind == ErrorKind::kBusy) {
        e.context += "; try again";
      }
      return e;
    }
    sim::share_box(kit, file);
    return file;
#else
    (void)entry;
    (void)kit;
    (void)fresh;
    return std::shared_ptr<sim::SharedBoxFile>();
#endif
  }

  // Where the time a kept box was plugged in is kept, beside its state file (milliseconds
  // since the epoch, as text), so that a box stays plugged since its first run.
  static std::filesystem::path plug_time_file(const sim::SharedBoxFile& file) {
    std::filesystem::path path = file.path();
    path.replace_extension(".plugged");
    return path;
  }
  static std::int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // Keeps "plugged `ago` ms before now"; a file that cannot be written only costs the next
  // run a whole settle wait.
  static void remember_plug_time(const std::shared_ptr<sim::SharedBoxFile>& file,
                                 std::int64_t ago) {
    if (file) {
      (void)replace_user_file(plug_time_file(*file), std::to_string(wall_ms() - ago) + "\n",
                              Durability::kAtomicOnly);
    }
  }

  // When the kept box was plugged in, as its plug-time file says; nullopt without one.
  std::optional<Clock::TimePoint> plug_time(const std::shared_ptr<sim::SharedBoxFile>& file) {
    if (!file) {
      return std::nullopt;
    }
    const auto text = read_user_file(plug_time_file(*file), 32);
    if (!text) {
      return std::nullopt;
    }
    std::int64_t at = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), at);
    const std::int64_t ago = wall_ms() - at;
    if (ec != std::errc() || (end != text->data() + text->size() && *end != '\n') || ago < 0) {
      return std::nullopt;
    }
    return sim_.clock().now() - std::chrono::milliseconds(ago);
  }

  // When the scenario's box was plugged in: as the scenario says; else, for a box kept between
  // runs, when it was first plugged (a new or fresh box: now).
  Clock::TimePoint connection_time(const sim::ScenarioBox& entry,
                                   const std::shared_ptr<sim::SharedBoxFile>& file, bool fresh) {
    const Clock::TimePoint now = sim_.clock().now();
    if (entry.connected_before) {
      remember_plug_time(file, entry.connected_before->count());
      return now - *entry.connected_before;
    }
    if (!fresh) {
      if (const auto at = plug_time(file)) {
        return *at;
      }
    }
    remember_plug_time(file, 0);
    return now;
  }

  sim::SimPlatform sim_;
#ifdef QORVANE_HAVE_REAL_BACKEND
  RealPlatform real_;
  SimStateStore state_;
#endif
  std::vector<PluggedBox> boxes_;
};

std::optional<int> device_type_of(const std::string& text) {
  int type = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), type);
  if (ec != std::errc() || end != text.data() + text.size() || type < 0 || type > 6) {
    return std::nullopt;
  }
  return type;
}

}  // namespace

Result<std::unique_ptr<Host>> make_host(const HostOptions& options,
                                        const DeviceIdentityList& identities) {
  if (options.simulate.empty()) {
#ifdef QORVANE_HAVE_REAL_BACKEND
    return std::unique_ptr<Host>(std::make_unique<RealHost>());
#else
    return make_error(ErrorKind::kNotSupported,
                      "this build has no backend for real devices; use --simulate");
#endif
  }
  // The simulated box carries the first configured identity.
  const DeviceIdentity first = identities[0];
  sim::Scenario scenario;
  if (const auto type = device_type_of(options.simulate)) {
    sim::ScenarioBox box;
    box.type = *type;
    box.vendor_id = first.vendor_id;
    box.product_id = first.product_id;
    box.options.port = "1-1";
    scenario.boxes.push_back(box);
  } else {
    auto loaded = sim::load_scenario_file(options.simulate, first.vendor_id, first.product_id);
    if (!loaded) {
      Error e = loaded.error();
      e.context = "--simulate: " + e.context +
                  " (give a device type 0 to 6 or a scenario file; see " + kSimulatorGuide + ")";
      return e;
    }
    scenario = std::move(*loaded);
  }
  auto host = std::make_unique<SimHost>();
  if (auto plugged = host->plug(scenario, options.fresh_box); !plugged) {
    return plugged.error();
  }
  return std::unique_ptr<Host>(std::move(host));
}

std::unique_ptr<LockService> make_session_locks() {
#if defined(QORVANE_HAVE_LINUX_BACKEND)
  return std::make_unique<linux_platform::FileLockService>(
      system_clock(), linux_platform::runtime_directory().value_or(""));
#elif defined(QORVANE_HAVE_WINDOWS_BACKEND)
  return std::make_unique<windows_platform::MutexLockService>();
#else
  // Without a real backend there is no session to share: the guard covers this process.
  return std::make_unique<sim::SimLockService>(system_clock());
#endif
}

Result<std::unique_ptr<Host>> make_host_for_settings(const std::filesystem::path& config,
                                                     const HostOptions& options) {
  Settings settings(config);
  (void)settings.read_settings_file();  // the dialog takes an unreadable file as empty
  DeviceIdentityList identities;
  identities.load_device_identities(settings);
  return make_host(options, identities);
}

}  // namespace qorvane::app
