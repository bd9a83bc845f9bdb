#pragma once

#include "platform/hid.h"

namespace qorvane::windows_platform {

// HID interfaces through the HID class driver: SetupAPI lists the HID interface class, an
// interface is opened with CreateFile (no rights for kQuery, read and write otherwise;
// read and write sharing, not overlapped), its identity and capability tables come from
// HidD_GetAttributes and the platform's own report parser (HidD_GetPreparsedData, HidP_*),
// and reports move with HidD_SetFeature / HidD_GetFeature / HidD_SetOutputReport /
// HidD_GetInputReport.
//
// The class driver wants a buffer of the interface's report length for its type; a shorter
// report is passed in a zero-padded buffer of that length, and an answer is copied back as
// far as the caller's buffer reaches.
class HidClassService final : public HidService {
 public:
  Result<std::vector<std::string>> enumerate() override;
  Result<std::unique_ptr<HidDevice>> open(const std::string& path, HidAccess access) override;
};

}  // namespace qorvane::windows_platform
