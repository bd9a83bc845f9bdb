/*
 * Finds a capture device by USB identity that carries the audio extension unit, and exchanges
 * property data with that unit. find walks the video input listing and sets the current filter,
 * its path and its place together. set_control and get_control both pass through request, which
 * runs the node search and the transfer on a pooled worker against a private copy of the data.
 * Without a successful find, or after release, requests fail with kNotSupported.
 */
#include "device/video_audio_device.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace qorvane::device {
namespace {

Error no_unit() {
  return make_error(ErrorKind::kNotSupported, "the capture device has no audio unit node");
}

// One request on the filter's first extension-unit node (only that node is tried).
Result<void> first_unit_request(CaptureFilter& filter, std::uint32_t selector, std::uint32_t flags,
                                std::span<std::uint8_t> data) {
  const auto nodes = filter.topology_node_types();
  if (!nodes) {
    return no_unit();
  }
  // The index doubles as the node id for create_node_instance and for the property request, so the
  // type list must not be filtered or reordered. If entries 1 and 2 are both extension units, only
  // 1 is tried, even when it fails.
  for (std::uint32_t i = 0; i < nodes->size(); ++i) {
    if ((*nodes)[i] != kNodeTypeDevSpecific) {
      continue;
    }
    const auto node = filter.create_node_instance(i);
    if (!node) {
      return no_unit();
    }
    if (auto sent = (*node)->property(PropertyRequest{kAudioUnitSet, selector, flags, i}, data);
        !sent) {
      return sent.error();
    }
    return ok();
  }
  return no_unit();
}

}  // namespace

std::string format_id_hex4(std::uint16_t id) {
  // A 16-bit id needs at most four digits plus the terminator, so eight bytes cannot truncate it.
  // The cast matches the unsigned int that %x expects.
  char text[8];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(id));
  return text;
}

Result<void> VideoAudioDevice::find(std::uint16_t vendor_id, std::uint16_t product_id,
                                    const std::vector<std::string>& only) {
  // The record is rebuilt from the devices present now.
  current_.reset();
  // Clearing comes before the listing can fail, so an unsuccessful find leaves no filter, path or
  // place from an earlier one.
  recorded_.clear();
  path_.clear();
  place_ = {};
  const auto list = library_.list_category(video_category::kVideoInput);
  if (!list) {
    return list.error();
  }
  for (const auto& entry : *list) {
    if (!entry.usb || entry.usb->vendor_id != vendor_id || entry.usb->product_id != product_id) {
      continue;
    }
    const std::string path = entry.device_path.value_or("");
    if (!only.empty() && std::find(only.begin(), only.end(), path) == only.end()) {
      continue;
    }
    // An entry that cannot be bound or lacks the unit is passed over rather than ending the
    // search, since a later entry of the same identity may still qualify.
    auto bound = library_.bind_filter(video_category::kVideoInput, entry);
    if (!bound) {
      continue;
    }
    std::shared_ptr<CaptureFilter> filter = std::move(*bound);
    auto unit = library_.find_extension_unit(*filter, kAudioUnitSet);
    if (!unit) {
      continue;
    }
    // The cap covers the current filter too: a 25th match changes nothing, and filter, path and
    // place stay those of the 24th. Updating them together keeps all three describing one device.
    if (recorded_.size() < kMaxRecorded) {
      recorded_.push_back(std::move(unit->control));
      current_ = filter;  // the device listed last wins
      path_ = path;
      place_ = DevicePlace{entry.usb->bus, entry.node};
    }
  }
  if (recorded_.empty()) {
    return make_error(ErrorKind::kNoDevice, "no capture device " + format_id_hex4(vendor_id) + ":" +
                                                format_id_hex4(product_id) +
                                                " carries the audio unit");
  }
  return ok();
}

Result<void> VideoAudioDevice::request(std::uint32_t selector, std::uint32_t flags,
                                       std::span<std::uint8_t> data) {
  // This local reference is what the entry captures, so current_ can be reset while an abandoned
  // request still uses the filter.
  auto filter = current_;
  if (!filter) {
    return no_unit();
  }
  // The worker owns the filter and a copy of the buffer: it may outlive this call.
  auto buffer = std::make_shared<std::vector<std::uint8_t>>(data.begin(), data.end());
  auto result = workers_.run(platform_.clock, kRequestWait, [filter, buffer, selector, flags] {
    return first_unit_request(*filter, selector, flags, *buffer);
  });
  // Either the wait ran out or no worker thread could be started. `data` stays as it was, because
  // the worker may still be using `buffer`.
  if (!result) {
    return make_error(ErrorKind::kTimedOut, "audio unit selector " + std::to_string(selector) +
                                                ": no answer within " +
                                                std::to_string(kRequestWait.count()) + " ms");
  }
  // The outer optional is filled here, so ok() tests the request's own result. The buffer was
  // built from `data` and passed on as a span, which cannot resize it, so the copy fits exactly.
  if (result->ok() && (flags & kPropertyGet) != 0) {
    std::copy(buffer->begin(), buffer->end(), data.begin());
  }
  return std::move(*result);
}

Result<void> VideoAudioDevice::set_control(std::uint32_t selector,
                                           std::span<const std::uint8_t> data) {
  // request takes a writable span, hence the copy of the const input. It need only last until
  // request returns, since the worker gets another copy.
  std::vector<std::uint8_t> copy(data.begin(), data.end());
  return request(selector, kPropertyOnNode | kPropertySet, copy);
}

Result<void> VideoAudioDevice::get_control(std::uint32_t selector, std::span<std::uint8_t> buffer) {
  return request(selector, kPropertyOnNode | kPropertyGet, buffer);
}

void VideoAudioDevice::release() {
  current_.reset();
  recorded_.clear();
  path_.clear();
  place_ = {};
}

}  // namespace qorvane::device
