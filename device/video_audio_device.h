#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "bridge/bridge_library.h"
#include "device/worker_pool.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/platform.h"

namespace qorvane::device {

// The audio extension unit of the video-class audio box (device type 1).
inline const Guid kAudioUnitSet = guid_literal("63610682-5070-49AB-B8CC-B3855E8D221D");

namespace audio_unit {
inline constexpr std::uint32_t kSelectorControl = 21;  // write {control id, value}
inline constexpr std::uint32_t kSelectorState = 22;    // read the six audio state bytes
inline constexpr std::uint32_t kSelectorApply = 23;    // write {0x01} after each control write
inline constexpr std::uint32_t kSelectorHeadset = 27;  // read the headset state byte
inline constexpr std::size_t kStateLength = 6;
}  // namespace audio_unit

// Lower-case hexadecimal, four digits, no prefix ("eb1a", "0abc").
std::string format_id_hex4(std::uint16_t id);

// Finds a capture device of a given identity that carries the audio extension unit, keeps
// its filter as the current capture filter and moves property requests to the unit.
class VideoAudioDevice {
 public:
  static constexpr std::size_t kMaxRecorded = 24;
  // How long a request waits for the box, as long as a bridge box's custom command.
  static constexpr Clock::Duration kRequestWait{1000};

  // Requests run on `workers`, each waiting at most kRequestWait through the platform's clock.
  VideoAudioDevice(const Platform& platform, bridge::BridgeLibrary& library, WorkerPool& workers)
      : platform_(platform), library_(library), workers_(workers) {}

  // Looks at the capture entries of the identity (by the USB identity their listing gives)
  // and takes those that carry the unit. kNoDevice when none does. With `only`, looks only
  // at the entries whose device path is listed there (one box's).
  Result<void> find(std::uint16_t vendor_id, std::uint16_t product_id,
                    const std::vector<std::string>& only = {});
  // One request on the current filter's first extension-unit node. A request the platform
  // fails returns its error unchanged; one that does not end within kRequestWait is
  // kTimedOut; kNotSupported when the current filter has no usable extension-unit node. A
  // get fills `buffer` only when it succeeds.
  Result<void> set_control(std::uint32_t selector, std::span<const std::uint8_t> data);
  Result<void> get_control(std::uint32_t selector, std::span<std::uint8_t> buffer);
  void release();

  std::size_t recorded() const { return recorded_.size(); }
  // The device path of the current filter's device; empty when there is none.
  const std::string& device_path() const { return path_; }
  // Where the current filter's device is plugged, and its node.
  const DevicePlace& device_place() const { return place_; }
  bool has_current_filter() const { return current_ != nullptr; }

 private:
  Result<void> request(std::uint32_t selector, std::uint32_t flags, std::span<std::uint8_t> data);

  const Platform& platform_;
  bridge::BridgeLibrary& library_;
  WorkerPool& workers_;
  // Changed only by find and release, which run while no command can.
  std::shared_ptr<CaptureFilter> current_;
  std::vector<std::shared_ptr<PropertyControl>> recorded_;
  std::string path_;
  DevicePlace place_;
};

}  // namespace qorvane::device
