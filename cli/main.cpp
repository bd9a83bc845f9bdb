// qorvane-cli: the command-line front end.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "app/device_identities.h"
#include "app/settings_file.h"
#include "platform/trace.h"
#include "sim/sim_platform.h"

namespace {

int run_list(const qorvane::app::DeviceIdentityList& ids, qorvane::UsbPresence& usb) {
  std::optional<std::size_t> connected;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const bool present = usb.present(ids[i].vendor_id, ids[i].product_id);
    if (present && !connected) {
      connected = i;
    }
    std::printf("%zu  VID_%04X&PID_%04X%s\n", i, ids[i].vendor_id, ids[i].product_id,
                present ? "  connected" : "");
  }
  if (ids.size() == 0) {
    std::printf("no configured boxes (DevIDNum is 0 or not a number)\n");
  }
  return connected ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  qorvane::trace::configure_from_environment();
  CLI::App app{"Qorvane: HDCP and audio control for USB HDMI capture boxes"};
  std::string config = "setting.cfg";
  std::string simulate;
  app.add_option("--config", config, "settings file with the boxes to look for")
      ->capture_default_str();
  app.add_option("--simulate", simulate, "run on a simulated box of this device type (0 to 6)");
  app.require_subcommand(1);
  auto* list = app.add_subcommand("list", "configured identities and which one is connected");
  CLI11_PARSE(app, argc, argv);

  qorvane::app::Settings settings(config);
  settings.ReadSettingsFile();
  qorvane::app::DeviceIdentityList ids;
  ids.LoadDeviceIdentities(settings);

  if (simulate.empty()) {
    std::cerr << "qorvane-cli: this build drives simulated boxes only; pass --simulate N\n";
    return 4;
  }
  qorvane::sim::SimPlatform sim;
  if (ids.size() > 0) {
    qorvane::sim::VirtualUsbDevice box;
    box.vendor_id = ids[0].vendor_id;
    box.product_id = ids[0].product_id;
    sim.bus().plug(box);
  }
  if (list->parsed()) {
    return run_list(ids, sim.bus());
  }
  return 2;
}
