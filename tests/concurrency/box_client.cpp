// A program sharing a simulated box with others, as qorvane-cli does: it builds the host for
// the settings file, opens the box and runs one kind of command many times, checking that
// every read gives back what it wrote just before (no other program writes that value).
//
//   box_client SETTINGS BOX MODE COUNT
//     MODE headphone | mic | aux: volume write, then read; hdcp: HDCP write, then read;
//     hold: takes the box's exchange lock, prints "holding" and waits to be killed.
//   QORVANE_TEST_NO_EXCHANGE_LOCK=1 runs without the exchange lock.
//
// Prints "ops N mismatches M failures F" and exits 0, or 2 when the box was not found.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/device_identities.h"
#include "app/platform_host.h"
#include "app/probe_pass.h"
#include "app/settings_file.h"
#include "bridge/bridge_library.h"
#include "device/device_control.h"

namespace {

using qorvane::device::AudioChannel;

// The error of a failed read, whichever form it answers in.
template <typename T>
qorvane::Error read_error(const qorvane::Result<T>& read) {
  return read.error();
}
template <typename T>
qorvane::Error read_error(const qorvane::device::Answer<T>& read) {
  return read.status.error();
}

std::optional<AudioChannel> channel_of(const std::string& mode) {
  if (mode == "headphone") {
    return AudioChannel::kHeadphone;
  }
  if (mode == "mic") {
    return AudioChannel::kMicrophone;
  }
  if (mode == "aux") {
    return AudioChannel::kAux;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: box_client SETTINGS BOX MODE COUNT\n");
    return 64;
  }
  const std::string mode = argv[3];
  const int count = std::atoi(argv[4]);

  qorvane::app::Settings settings(argv[1]);
  (void)settings.read_settings_file();  // as qorvane-cli does
  qorvane::app::DeviceIdentityList identities;
  identities.load_device_identities(settings);
  auto made = qorvane::app::make_host(qorvane::app::HostOptions{argv[2], false}, identities);
  if (!made) {
    std::fprintf(stderr, "box_client: %s\n", made.error().context.c_str());
    return 2;
  }
  const std::unique_ptr<qorvane::app::Host> host = std::move(*made);
  const qorvane::Platform platform = host->platform();
  qorvane::bridge::BridgeLibrary library(platform);
  qorvane::device::DeviceControl device(platform, library);
  const char* no_lock = std::getenv("QORVANE_TEST_NO_EXCHANGE_LOCK");
  device.set_exchange_lock(no_lock == nullptr || std::strcmp(no_lock, "1") != 0);
  std::atomic<bool> present{false};
  if (!qorvane::app::probe_configured_devices(device, identities, present).found()) {
    std::fprintf(stderr, "box_client: no box\n");
    return 2;
  }
  if (device.device_type() == qorvane::device::DeviceType::kHidOnly) {
    device.use_command_set(device.command_set().value_or(qorvane::device::CommandSet::kRawOnly));
  }

  if (mode == "hold") {
    const auto hold = device.hold_exchange();
    std::printf("holding %d\n", hold.held() ? 1 : 0);
    std::fflush(stdout);
    for (;;) {
      ::pause();
    }
  }

  const auto channel = channel_of(mode);
  int mismatches = 0;
  int failures = 0;
  std::string first_failure;  // said on standard error, so that a failed run can be read
  const auto note = [&](const auto& written, const auto& read) {
    ++failures;
    if (first_failure.empty()) {
      first_failure = !written.ok() ? "write: " + written.error().describe()
                                    : "read: " + read_error(read).describe();
    }
  };
  const int seed = static_cast<int>(::getpid() % 7);
  for (int i = 0; i < count; ++i) {
    const auto value = static_cast<std::uint8_t>((i * 5 + seed) % 28);
    if (channel) {
      const auto written = device.write_volume(*channel, value);
      const auto read = device.read_volume(*channel);
      if (!written.ok() || !read.ok()) {
        note(written, read);
      } else if (read.value != value) {
        ++mismatches;
      }
    } else {
      const bool on = (i + seed) % 2 == 0;
      const auto written = device.write_hdcp(on);
      const auto read = device.read_hdcp();
      if (!written.ok() || !read.ok()) {
        note(written, read);
      } else if (*read != on) {
        ++mismatches;
      }
    }
  }
  if (!first_failure.empty()) {
    std::fprintf(stderr, "box_client %s: %d failures, the first: %s\n", mode.c_str(), failures,
                 first_failure.c_str());
  }
  std::printf("ops %d mismatches %d failures %d\n", count, mismatches, failures);
  device.close();
  host->finish();
  return 0;
}
