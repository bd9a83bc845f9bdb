#pragma once

#include <cstdint>
#include <memory>

#include "bridge/bridge_library.h"
#include "platform/platform.h"

namespace qorvane::device {

// Device types: how the connected box takes its commands.
//   0 bridge chip, custom commands (command byte 0x0A)      4 bridge, revision 2
//   1 video-class audio extension unit                       5 bridge, revision 3 (0x1A)
//   2 bridge chip 0xB_, AC97 codec and I2C receiver          6 HID-only box
//   3 bridge chip 0xB_ with the 0xEB1A:0x5125 companion
using DeviceType = int;

// The device control layer: finds a configured box, tells its device type and carries out
// the HDCP, model, save and audio commands over that type's transport. One instance per
// process. Commands return 1 on success and 0 on failure or for a device type that does not
// support them; direction 0 writes the caller's byte, 1 reads into it.
class DeviceControl {
 public:
  DeviceControl(const Platform& platform, bridge::BridgeLibrary& library);
  ~DeviceControl();
  DeviceControl(const DeviceControl&) = delete;
  DeviceControl& operator=(const DeviceControl&) = delete;

  // Discovery (user-interface thread only).
  int BRISK_Device_Open(std::uint16_t& vendor_id, std::uint16_t& product_id);
  int BRISK_Device_Open_Hid(std::uint16_t& vendor_id, std::uint16_t& product_id);
  int BRISK_Device_Close();
  int UsbDevicePresent(std::uint16_t vendor_id, std::uint16_t product_id);
  DeviceType device_type() const;

  // HDCP, model, save, command set.
  int BRISK_HDCP_Mode(int direction, std::uint8_t* enabled);
  int BRISK_Device_Get_Model();
  int BRISK_Save_Settings();
  bool BRISK_Hid_Command_Check();
  // The command-set flag of the HID-only box (1 at start); the restore sets it from
  // BRISK_Hid_Command_Check.
  void set_command_set_flag(bool answers_command_reads);
  bool command_set_flag() const;

  // Audio: volume steps and mute states (0 sound on, 1 muted).
  int BRISK_Audio_Aux_Volume(int direction, std::uint8_t* value);
  int BRISK_Audio_HeadPhone_Volume(int direction, std::uint8_t* value);
  int BRISK_Audio_MIC_Volume(int direction, std::uint8_t* value);
  int BRISK_Audio_Aux_Mute(int direction, std::uint8_t* value);
  int BRISK_Audio_HeadPhone_Mute(int direction, std::uint8_t* value);
  int BRISK_Audio_MIC_Mute(int direction, std::uint8_t* value);
  // Jack states (reads only): non-zero = present.
  int BRISK_Audio_HeadSet_Status(std::uint8_t* value);
  int BRISK_Audio_Aux_Status(std::uint8_t* value);
  int BRISK_Audio_Aux_Fallback_Status(std::uint8_t* value);

  // Transfers still running on abandoned worker threads (they end on their own).
  int abandoned_workers() const;

  // The layer's process-wide state; defined inside the layer, opaque to callers.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace qorvane::device
