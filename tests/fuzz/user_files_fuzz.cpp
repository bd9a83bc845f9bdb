// Arbitrary bytes as each file the programs read from the user's disk: the settings file
// (identities and the HDCP default), a key file of the per-user state store, and a scenario
// file for simulated boxes. Each must be read without a crash, an overflow or an
// uncaught exception other than the documented error of the scenario reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/c_number_text.h"
#include "app/device_identities.h"
#include "app/persisted_state.h"
#include "app/settings_file.h"
#include "platform/linux/file_state_store.h"
#include "sim/boxes/box_state.h"
#include "sim/scenario/box_state_json.h"
#include "sim/scenario/scenario.h"

namespace {

namespace fs = std::filesystem;

// A directory of this process's own, removed at exit. The path is never destroyed, so the
// exit handler can still use it after static objects are gone.
const fs::path& work_dir() {
  static const fs::path* const dir = [] {
    auto* d = new fs::path(fs::temp_directory_path() /
                           ("qorvane_user_files_fuzz_" + std::to_string(::getpid())));
    fs::create_directories(*d / "state");
    fs::permissions(*d / "state", fs::perms::owner_all, fs::perm_options::replace);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(work_dir(), ignored);
    });
    return d;
  }();
  return *dir;
}

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void settings_file(std::string_view text) {
  const fs::path path = work_dir() / "setting.cfg";
  write_file(path, text);
  qorvane::app::Settings settings(path);
  settings.read_settings_file();
  qorvane::app::DeviceIdentityList identities;
  identities.load_device_identities(settings);
  (void)settings.read_hdcp_default();
  (void)qorvane::app::parse_decimal(text);
  (void)qorvane::app::parse_hex_unsigned(text);
  (void)qorvane::app::parse_identity_field(text, "VID_");
}

void state_file(std::string_view text) {
  const fs::path dir = work_dir() / "state";
  write_file(dir / "SOFTWARE%5CZephAudio.state", text);  // the key's file name
  qorvane::linux_platform::FileStateStore store(dir.string());
  qorvane::StateOpen result{};
  const auto key = store.open(qorvane::app::kStateKeyPath, result);
  if (key) {
    namespace v = qorvane::app::value_name;
    for (const std::string_view name :
         {v::kHeadPhone, v::kMic, v::kAux, v::kHeadPhoneMute, v::kMicMute, v::kAuxMute, v::kHdcp}) {
      (void)key->read_dword(name);
    }
  }
}

void scenario_file(std::string_view text) {
  const auto j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    return;
  }
  try {
    (void)qorvane::sim::parse_scenario(j, 0x2E7A, 0x0C01);
  } catch (const std::runtime_error&) {
    // The documented way to refuse a scenario.
  }
  try {
    qorvane::sim::BoxState state;
    qorvane::sim::box_state_from_json(j, state);
  } catch (const std::runtime_error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  settings_file(text);
  state_file(text);
  scenario_file(text);
  return 0;
}
