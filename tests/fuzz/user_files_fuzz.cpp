// Arbitrary bytes as each file the programs read from the user's disk: the settings file
// (identities and the HDCP default), a key file of the per-user state store, and a scenario
// file for simulated boxes. Each must be read without a crash, an overflow or an
// uncaught exception other than the documented error of the scenario reader.
//
// An input of a few kilobytes cannot nest JSON as deep as a hostile file of a megabyte can,
// so an input that starts with kDeepMarker expands: the next three bytes are a depth, the
// fourth picks arrays or objects, and the rest is put that deep inside a box's state.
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
#include "sim/scenario/bounded_json.h"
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
  (void)settings.read_settings_file();
  qorvane::app::DeviceIdentityList identities;
  identities.load_device_identities(settings);
  (void)settings.read_hdcp_default();
  (void)qorvane::app::parse_decimal(text);
  (void)qorvane::app::parse_hex_unsigned(text);
  (void)qorvane::app::parse_identity_field(text, "VID_");
}

// Reads every stored value of a key file holding the text.
void read_values(const qorvane::Result<std::unique_ptr<qorvane::StateKey>>& opened) {
  if (opened && *opened) {
    const auto& key = *opened;
    for (const auto& channel : qorvane::device::kChannelModels) {
      (void)key->read_value(channel.volume_value);
      (void)key->read_value(channel.mute_value);
    }
    (void)key->read_value(qorvane::app::value_name::kHdcp);
  }
}

// The text as a key's file, opened as a box's key and as the one key of an earlier version,
// which is read to carry its values over.
void state_file(std::string_view text) {
  const fs::path dir = work_dir() / "state";
  write_file(dir / "SOFTWARE%5CZephAudio.state", text);  // the earlier key's file name
  qorvane::linux_platform::FileStateStore store(dir.string(), dir.string());
  read_values(store.open(qorvane::linux_platform::FileStateStore::kEarlierKey));
  read_values(store.open_earlier());
}

// Any text is refused with an error or taken; nothing is thrown and nothing crashes.
void scenario_file(std::string_view text) {
  (void)qorvane::sim::parse_scenario_text(text, 0x2E7A, 0x0C01);
  // As the simulated box's file is read.
  if (const auto j = qorvane::sim::parse_bounded_json(text)) {
    qorvane::sim::BoxState state;
    (void)qorvane::sim::box_state_from_json(*j, state);
  }
}

constexpr std::uint8_t kDeepMarker = 0xFD;
constexpr std::size_t kMaxDeep = 400000;  // a scenario file of at most 1 MiB nests less

// The deep scenario an input starting with kDeepMarker stands for.
std::string deep_scenario(std::string_view input) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(input[i]); };
  const std::size_t depth =
      (std::size_t{byte(1)} << 16U | std::size_t{byte(2)} << 8U | byte(3)) % (kMaxDeep + 1);
  const bool objects = (byte(4) & 1U) != 0;
  const std::string_view open = objects ? R"({"k":)" : "[";
  const std::string_view close = objects ? "}" : "]";
  const std::string_view inner = input.substr(5);
  std::string text = R"({"boxes":[{"type":0,"state":{"junk":)";
  text.reserve(text.size() + depth * (open.size() + close.size()) + inner.size() + 8);
  for (std::size_t i = 0; i < depth; ++i) {
    text += open;
  }
  text += inner.empty() ? std::string_view("0") : inner;
  for (std::size_t i = 0; i < depth; ++i) {
    text += close;
  }
  text += "}}]}";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size >= 5 && data[0] == kDeepMarker) {
    scenario_file(deep_scenario(text));
    return 0;
  }
  settings_file(text);
  state_file(text);
  scenario_file(text);
  return 0;
}
