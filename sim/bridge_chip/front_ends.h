#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "platform/hid.h"
#include "platform/status.h"
#include "platform/video.h"
#include "sim/bridge_chip/bridge_chip.h"
#include "sim/device_models.h"

namespace qorvane::sim::bridge_chip {

// Front ends of a BridgeChip: they speak the wire forms of the library's transports and
// turn them into register, I2C, codec, controller and memory operations on the chip.

// ---------------------------------------------------------------------------------------
// HID feature reports 0x87 (command, 4 bytes), 0x93 (data, 40 bytes), 0x97 (extended I2C).
class HidFrontEnd final : public HidModel {
 public:
  explicit HidFrontEnd(std::shared_ptr<BridgeChip> chip) : chip_(std::move(chip)) {}

  // The report description of a bridge interface: one value item each for 0x87, 0x93, 0x97.
  static HidDescription description();

  // Off: the chip refuses report 0x97 (only the legacy I2C forms work).
  void set_extended_i2c(bool on);
  // Replaces the count byte of every extended read-back (answers outside 1..38).
  void set_ex_readback_count(std::optional<std::uint8_t> count);

  bool set_feature(std::span<const std::uint8_t> report) override;
  bool get_feature(std::span<std::uint8_t> report) override;

 private:
  std::shared_ptr<BridgeChip> chip_;
  std::mutex mutex_;
  bool extended_i2c_ = true;
  std::optional<std::uint8_t> ex_count_;
  std::uint8_t pending_ = 0xFF;  // command waiting for its data report
  std::array<std::uint8_t, 40> answer_{};
};

// ---------------------------------------------------------------------------------------
// Extension units of a capture filter. A ChipFilter routes each property request to the
// unit whose property set and node it names; the set-support query of the probe succeeds
// for exactly those.
class UnitModel {
 public:
  UnitModel() = default;
  UnitModel(const UnitModel&) = delete;
  UnitModel& operator=(const UnitModel&) = delete;
  virtual ~UnitModel() = default;

  virtual bool answers(const PropertyRequest& request) const = 0;
  virtual HResult handle(const PropertyRequest& request, std::span<std::uint8_t> data,
                         std::uint32_t& returned) = 0;
  // The topology node the unit sits on; nullopt for property sets on the filter itself.
  virtual std::optional<std::uint32_t> node() const = 0;
  // What the unit answers to a UVC GET_LEN of a control now; nullopt where it does not say
  // (no such control, or a unit modelled without lengths).
  virtual std::optional<std::uint16_t> control_length(std::uint32_t /*selector*/) const {
    return std::nullopt;
  }
};

class ChipFilter final : public PropertyModel {
 public:
  void add(std::shared_ptr<UnitModel> unit);
  // Node types for a VirtualVideoFunction: the extension-unit type at every unit's node.
  std::vector<Guid> node_types() const;
  HResult property(const PropertyRequest& request, std::span<std::uint8_t> data,
                   std::uint32_t& returned) override;
  // The GET_LEN answer of the unit the request names, for its control `request.id`.
  std::optional<std::uint16_t> control_length(const PropertyRequest& request) const;

 private:
  std::vector<std::shared_ptr<UnitModel>> units_;
};

// A unit with switchable selectors: a switched-off selector fails every request.
class SelectorUnit : public UnitModel {
 public:
  void disable(std::uint32_t selector);
  void enable(std::uint32_t selector);

 protected:
  bool enabled(std::uint32_t selector) const;

  mutable std::mutex mutex_;

 private:
  std::set<std::uint32_t> disabled_;
};

// The Vireo unit: register, XDATA and I2C controls in old and extended forms, XU_DATA_LEN
// framing of the variable-length controls, custom commands on selectors 29 and 30.
class VireoUnit final : public SelectorUnit {
 public:
  VireoUnit(std::shared_ptr<BridgeChip> chip, std::uint32_t node)
      : chip_(std::move(chip)), node_(node) {}

  // The current XU_DATA_LEN (1 after every framed exchange).
  std::uint8_t data_len() const;
  // Selector 1 is one byte, the extended controls 32; the variable-length controls are as
  // long as XU_DATA_LEN says now. A switched-off selector has no length.
  std::optional<std::uint16_t> control_length(std::uint32_t selector) const override;
  // Replaces the count byte of the XU_I2C_READ_EX reply (answers beyond the 31 bytes).
  void set_i2c_ex_reply_count(std::optional<std::uint8_t> count);

  bool answers(const PropertyRequest& request) const override;
  HResult handle(const PropertyRequest& request, std::span<std::uint8_t> data,
                 std::uint32_t& returned) override;
  std::optional<std::uint32_t> node() const override { return node_; }

 private:
  HResult set(std::uint32_t selector, std::span<const std::uint8_t> data);
  HResult get(std::uint32_t selector, std::span<std::uint8_t> data, std::uint32_t& returned);

  std::shared_ptr<BridgeChip> chip_;
  std::uint32_t node_;
  std::uint8_t data_len_ = 1;
  std::optional<std::uint8_t> ex_count_;
  std::vector<std::uint8_t> reply_;  // what the next GET of the last SET selector returns
  std::uint32_t reply_selector_ = 0;
  std::array<std::uint8_t, 32> custom_request_{};
};

// The 2595 command unit: one 32-byte control (selector 2) for register, I2C and custom
// commands.
class KiteUnit final : public SelectorUnit {
 public:
  KiteUnit(std::shared_ptr<BridgeChip> chip, std::uint32_t node)
      : chip_(std::move(chip)), node_(node) {}

  bool answers(const PropertyRequest& request) const override;
  HResult handle(const PropertyRequest& request, std::span<std::uint8_t> data,
                 std::uint32_t& returned) override;
  std::optional<std::uint32_t> node() const override { return node_; }

 private:
  std::shared_ptr<BridgeChip> chip_;
  std::uint32_t node_;
  std::array<std::uint8_t, 32> last_{};
  std::uint16_t reg_address_ = 0;
  std::uint16_t controller_address_ = 0;
  std::array<std::uint8_t, 3> i2c_reply_{};
};

// The 2595 memory node (node 3): control selector 1 and data selector 2, 33 bytes each.
class KiteMemoryNode final : public SelectorUnit {
 public:
  static constexpr std::uint32_t kNode = 3;
  explicit KiteMemoryNode(std::shared_ptr<BridgeChip> chip) : chip_(std::move(chip)) {}

  // The status of a successful transfer (the library insists on exactly kS_OK here).
  void set_success_code(HResult hr);

  bool answers(const PropertyRequest& request) const override;
  HResult handle(const PropertyRequest& request, std::span<std::uint8_t> data,
                 std::uint32_t& returned) override;
  std::optional<std::uint32_t> node() const override { return kNode; }

 private:
  std::shared_ptr<BridgeChip> chip_;
  HResult success_ = kS_OK;
  std::uint16_t address_ = 0;
  std::array<std::uint8_t, 32> data_{};
  std::uint16_t count_ = 0;
  std::uint16_t selected_ = 0;
  std::uint8_t ctl_reply_ = 0;
  std::array<std::uint8_t, 2> data_reply_{};
};

// The Osprey unit: a 30-byte command control (selector 1) and a 256-byte data control
// (selector 2). Reads and writes reach the box controller at (count << 8) | d0.
class OspreyUnit final : public SelectorUnit {
 public:
  OspreyUnit(std::shared_ptr<BridgeChip> chip, std::uint32_t node)
      : chip_(std::move(chip)), node_(node) {}

  bool answers(const PropertyRequest& request) const override;
  HResult handle(const PropertyRequest& request, std::span<std::uint8_t> data,
                 std::uint32_t& returned) override;
  std::optional<std::uint32_t> node() const override { return node_; }

 private:
  std::shared_ptr<BridgeChip> chip_;
  std::uint32_t node_;
  std::vector<std::uint8_t> data_ = std::vector<std::uint8_t>(256, 0);
};

// The vendor video and BDA property sets on the filter itself (no topology node). Buffers
// carry the 24-byte property header, then the short or I2C form, and go whole as the
// property (PropertyRequest::header_in_data); a request whose property is the bare header is
// refused with E_INVALIDARG.
class VendorPropertyUnit final : public SelectorUnit {
 public:
  enum class Kind : std::uint8_t { kVendorVideo, kBda };
  VendorPropertyUnit(std::shared_ptr<BridgeChip> chip, Kind kind)
      : chip_(std::move(chip)), kind_(kind) {}

  bool answers(const PropertyRequest& request) const override;
  HResult handle(const PropertyRequest& request, std::span<std::uint8_t> data,
                 std::uint32_t& returned) override;
  std::optional<std::uint32_t> node() const override { return std::nullopt; }

 private:
  const Guid& set() const;

  std::shared_ptr<BridgeChip> chip_;
  Kind kind_;
  std::uint32_t selector_ = 0;
  std::uint8_t pending_slave_ = 0;
  std::vector<std::uint8_t> pending_sub_;
  std::uint32_t pending_count_ = 0;
};

}  // namespace qorvane::sim::bridge_chip
