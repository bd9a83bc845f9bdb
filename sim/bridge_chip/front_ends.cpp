/*
 * Translates HID feature reports and property requests into calls on a shared BridgeChip.
 * ChipFilter hands a property request to the first of its units that answers it, and the unit
 * decodes its own buffer layout. Many exchanges take two steps: a SET leaves an address, command
 * or reply in the front end, and a later call uses it, so the order of calls matters. Each handler
 * holds its own mutex for the whole request and takes the chip's inside it; the chip does not call
 * back.
 */
#include "sim/bridge_chip/front_ends.h"

#include <algorithm>

namespace qorvane::sim::bridge_chip {
namespace {

// The chip's own view of its property sets (kept apart from the library's constants so the
// two are checked against each other).
const Guid kVireo = guid_literal("5A215226-3289-4156-894A-5C557CDF9664");
const Guid kKiteSet = guid_literal("AAB8F252-8ED1-4972-8CED-96B17F04408B");
const Guid kOsprey = guid_literal("C66D125B-0480-0844-8C26-B8363A84DE63");
const Guid kVendorVideo = guid_literal("85548EFB-86C8-4E57-B2FA-802B1B86C2AA");
const Guid kBda = guid_literal("846A4C4E-76D8-42EC-A333-121F365A4DA8");

// Also returned for disabled selectors, which makes a switched-off control look like one that no
// unit answers.
constexpr HResult kNotSupported = kE_NOTFOUND;

bool is_get(const PropertyRequest& r) { return (r.flags & kPropertyGet) != 0; }
bool is_set(const PropertyRequest& r) { return (r.flags & kPropertySet) != 0; }
// The node id counts only when the on-node flag is set; without the flag the request matches no
// node.
bool on_node(const PropertyRequest& r, std::uint32_t node) {
  return (r.flags & kPropertyOnNode) != 0 && r.node_id == node;
}

// Bytes past the end read as 0, so the decoders built on this treat a short buffer as if it were
// padded with zeros.
std::uint8_t at(std::span<const std::uint8_t> d, std::size_t i) { return i < d.size() ? d[i] : 0; }

std::uint16_t le16(std::span<const std::uint8_t> d, std::size_t i) {
  return static_cast<std::uint16_t>(at(d, i) | (at(d, i + 1) << 8U));
}

std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t i) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    v |= static_cast<std::uint32_t>(at(d, i + k)) << (8U * k);
  }
  return v;
}

// Copies as much as fits and leaves the rest of out untouched, so callers clear the target first
// where old bytes must not show.
void put(std::span<std::uint8_t> out, std::span<const std::uint8_t> in) {
  std::copy_n(in.begin(), std::min(in.size(), out.size()), out.begin());
}

// The Vireo controls framed by XU_DATA_LEN, and the extended ones of a fixed 32 bytes.
bool vireo_framed(std::uint32_t selector) {
  return selector == 2 || selector == 3 || selector == 4 || selector == 5 || selector == 10 ||
         selector == 11;
}
bool vireo_extended(std::uint32_t selector) {
  return selector == 20 || selector == 21 || selector == 26 || selector == 27 || selector == 29 ||
         selector == 30;
}

// I2C through the chip: the sub-address bytes set the device's pointer, then data follow.
bool i2c_write(BridgeChip& chip, std::uint8_t slave, std::span<const std::uint8_t> sub,
               std::span<const std::uint8_t> data) {
  // Sub-address and data must go in one transfer: the chip takes the first byte of each write as
  // the pointer, so data sent separately would lose theirs to it.
  std::vector<std::uint8_t> bytes(sub.begin(), sub.end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  return chip.i2c_write(slave, bytes);
}

bool i2c_read(BridgeChip& chip, std::uint8_t slave, std::span<const std::uint8_t> sub,
              std::span<std::uint8_t> out) {
  // An empty sub-address skips the write, and reading goes on from the device's present pointer.
  // If the pointer write fails, out is not touched.
  if (!sub.empty() && !chip.i2c_write(slave, sub)) {
    return false;
  }
  return chip.i2c_read(slave, out);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// HID

HidDescription HidFrontEnd::description() {
  HidDescription d;
  for (const std::uint8_t id : std::array<std::uint8_t, 3>{0x87, 0x93, 0x97}) {
    HidItemCaps item;
    item.usage_page = 0xFF00;
    item.report_id = id;
    item.bit_size = 8;
    item.report_count = id == 0x87 ? 4 : 40;
    item.usage_min = item.usage_max = id;
    d.feature_value_caps.push_back(item);
  }
  d.caps.usage_page = 0xFF00;
  // The longest report has 40 data bytes, plus one for the report id.
  d.caps.feature_report_byte_length = 41;
  d.caps.number_feature_value_caps = 3;
  d.caps.number_feature_data_indices = 3;
  return d;
}

void HidFrontEnd::set_extended_i2c(bool on) {
  std::lock_guard lock(mutex_);
  extended_i2c_ = on;
}

void HidFrontEnd::set_ex_readback_count(std::optional<std::uint8_t> count) {
  std::lock_guard lock(mutex_);
  // Replaces the byte count reported by extended reads, whatever the transfer did; nullopt
  // restores the real count.
  ex_count_ = count;
}

// Report 0x87 gives a command. Reads run at once and leave their bytes in answer_ for get_feature;
// writes are only remembered in pending_ until report 0x93 brings address and data. Report 0x97
// carries a complete extended I2C transfer.
bool HidFrontEnd::set_feature(std::span<const std::uint8_t> report) {
  std::lock_guard lock(mutex_);
  if (report.empty()) {
    return false;
  }
  // Drops the report id, so p[0] is the first payload byte in the layouts below.
  const auto p = report.subspan(1);
  switch (report[0]) {
    case 0x87: {
      const std::uint8_t cmd = at(p, 0);
      // A new command discards the previous answer and any write still waiting for data, even if
      // the command turns out to be unknown. 0xFF means that none is waiting.
      answer_.fill(0);
      pending_ = 0xFF;
      switch (cmd) {
        case 0x00:  // register read, 8-bit address
          put(answer_, chip_->read_registers(at(p, 1), 4));
          return true;
        case 0x08:  // register read, 16-bit address
          // The address comes low byte first: payload {08, 10, 09} reads four bytes from 0x0910.
          put(answer_, chip_->read_registers(le16(p, 1), 4));
          return true;
        case 0x01:
        case 0x09:
        case 0x03:
          pending_ = cmd;
          return true;
        case 0x02: {  // legacy I2C read from the device's pointer
          // The count is limited to what answer_ can hold. The report is accepted even if no
          // device answers; the failure shows in the chip's I2C status register and the data stay
          // zero.
          std::vector<std::uint8_t> data(std::min<std::size_t>(at(p, 2), answer_.size()));
          chip_->i2c_read(at(p, 1), data);
          put(answer_, data);
          return true;
        }
        default:
          return false;
      }
    }
    case 0x93: {
      const std::uint8_t cmd = pending_;
      // Cleared before use, so one command serves a single data report.
      pending_ = 0xFF;
      if (cmd == 0x01) {
        // Layout {address, count, bytes}, with a one-byte address; a count of 6 is cut to 4.
        const std::uint8_t n = std::min<std::uint8_t>(at(p, 1), 4);
        chip_->write_registers(at(p, 0), p.subspan(std::min<std::size_t>(2, p.size()))
                                             .first(std::min<std::size_t>(n, p.size() - 2)));
      } else if (cmd == 0x09) {
        // Layout {address low, address high, count, bytes}, so the data start one byte later than
        // for command 0x01.
        const std::uint8_t n = std::min<std::uint8_t>(at(p, 2), 4);
        chip_->write_registers(le16(p, 0), p.subspan(std::min<std::size_t>(3, p.size()))
                                               .first(std::min<std::size_t>(n, p.size() - 3)));
      } else if (cmd == 0x03) {
        // Layout {slave, count, a byte not looked at, bytes}. The first data byte becomes the
        // device's register pointer.
        const std::size_t n = std::min<std::size_t>(at(p, 1), p.size() - 3);
        chip_->i2c_write(at(p, 0), p.subspan(3, n));
      }
      return true;  // data without a command is taken and ignored
    }
    case 0x97: {
      if (!extended_i2c_) {
        return false;
      }
      const std::uint8_t slave = at(p, 2);
      // Layout {code, -, slave, -, sub count, sub, data count, data}. With 34 sub-address bytes
      // the data count sits at 5 + 34 = 39, the last index of a 40-byte payload.
      const std::size_t sub_len = std::min<std::size_t>(at(p, 4), 34);
      const auto sub = p.subspan(5, sub_len);
      const std::size_t count_at = 5 + sub_len;
      const std::uint8_t count = at(p, count_at);
      answer_.fill(0);
      if (at(p, 0) == 0x0C) {
        // At most 39 bytes, because the count goes in front of them and the two together make 40.
        std::vector<std::uint8_t> data(std::min<std::size_t>(count, 39));
        const bool ok = i2c_read(*chip_, slave, sub, data);
        // A failed read is still an accepted report; the host sees it as a count of 0.
        answer_[0] = ok ? static_cast<std::uint8_t>(data.size()) : 0;
        if (ex_count_) {
          answer_[0] = *ex_count_;
        }
        std::copy(data.begin(), data.end(), answer_.begin() + 1);
        return true;
      }
      if (at(p, 0) == 0x0D) {
        // The count is held to the bytes that follow it. Unlike the read, a write to an absent
        // device makes the report itself fail.
        const std::size_t n = std::min<std::size_t>(count, p.size() - count_at - 1);
        return i2c_write(*chip_, slave, sub, p.subspan(count_at + 1, n));
      }
      return false;
    }
    default:
      return false;
  }
}

bool HidFrontEnd::get_feature(std::span<std::uint8_t> report) {
  std::lock_guard lock(mutex_);
  // The caller puts the id of the wanted report in byte 0, which the answer then overwrites.
  if (report.empty() || report[0] != 0x93) {
    return false;
  }
  // The data come back from byte 0, where the report id went out.
  std::fill(report.begin(), report.end(), std::uint8_t{0});
  // The answer is kept, so repeated calls return the same bytes until a 0x87 or an extended 0x97
  // report replaces it.
  put(report, answer_);
  return true;
}

// ---------------------------------------------------------------------------------------
// Filters and switchable selectors

void ChipFilter::add(std::shared_ptr<UnitModel> unit) { units_.push_back(std::move(unit)); }

// Builds a list indexed by node id. Units on nodes 2 and 4 give five entries, with 0, 1 and 3 left
// as default Guids; a unit without a node adds nothing.
std::vector<Guid> ChipFilter::node_types() const {
  std::vector<Guid> types;
  for (const auto& unit : units_) {
    if (const auto n = unit->node()) {
      if (types.size() <= *n) {
        types.resize(*n + 1);
      }
      types[*n] = kNodeTypeDevSpecific;
    }
  }
  return types;
}

// Units are asked in the order they were added and the first match decides, even if it then
// returns an error.
HResult ChipFilter::property(const PropertyRequest& request, std::span<std::uint8_t> data,
                             std::uint32_t& returned) {
  for (const auto& unit : units_) {
    if (!unit->answers(request)) {
      continue;
    }
    // A support query is settled by answers() alone and does not reach the unit's handler.
    if ((request.flags & kPropertySupportQuery) != 0) {
      return kS_OK;
    }
    return unit->handle(request, data, returned);
  }
  return kNotSupported;
}

std::optional<std::uint16_t> ChipFilter::control_length(const PropertyRequest& request) const {
  for (const auto& unit : units_) {
    if (unit->answers(request)) {
      return unit->control_length(request.id);
    }
  }
  return std::nullopt;
}

void SelectorUnit::disable(std::uint32_t selector) {
  std::lock_guard lock(mutex_);
  disabled_.insert(selector);
}

void SelectorUnit::enable(std::uint32_t selector) {
  std::lock_guard lock(mutex_);
  disabled_.erase(selector);
}

// Takes no lock itself: the units here call it while already holding mutex_.
bool SelectorUnit::enabled(std::uint32_t selector) const { return disabled_.count(selector) == 0; }

// ---------------------------------------------------------------------------------------
// Vireo

std::uint8_t VireoUnit::data_len() const {
  std::lock_guard lock(mutex_);
  return data_len_;
}

// The length of the framed controls is whatever the last SET of selector 1 stored, so a host has
// to ask again after changing it.
std::optional<std::uint16_t> VireoUnit::control_length(std::uint32_t selector) const {
  std::lock_guard lock(mutex_);
  if (!enabled(selector)) {
    return std::nullopt;
  }
  if (selector == 1) {
    return 1;
  }
  if (vireo_framed(selector)) {
    return data_len_;
  }
  if (vireo_extended(selector)) {
    return 32;
  }
  return std::nullopt;
}

void VireoUnit::set_i2c_ex_reply_count(std::optional<std::uint8_t> count) {
  std::lock_guard lock(mutex_);
  ex_count_ = count;
}

bool VireoUnit::answers(const PropertyRequest& r) const {
  return r.set == kVireo && on_node(r, node_);
}

HResult VireoUnit::handle(const PropertyRequest& r, std::span<std::uint8_t> data,
                          std::uint32_t& returned) {
  std::lock_guard lock(mutex_);
  if (!enabled(r.id)) {
    return kNotSupported;
  }
  // Checked before GET, so a request carrying both flags is handled as a SET.
  if (is_set(r)) {
    return set(r.id, data);
  }
  if (is_get(r)) {
    return get(r.id, data, returned);
  }
  return kE_INVALIDARG;
}

// Runs the request at once and keeps what a read returned in reply_, for the GET of the same
// selector to fetch.
HResult VireoUnit::set(std::uint32_t selector, std::span<const std::uint8_t> d) {
  // The variable-length controls take exactly XU_DATA_LEN bytes.
  if (vireo_framed(selector) && d.size() != data_len_) {
    return kE_INVALIDARG;
  }
  if (vireo_extended(selector) && d.size() != 32) {
    return kE_INVALIDARG;
  }
  // Done before the request runs, so a SET that fails further down also discards the earlier
  // reply. One rejected for its length above leaves it in place.
  reply_.clear();
  reply_selector_ = selector;
  switch (selector) {
    case 1:
      if (d.size() != 1) {
        return kE_INVALIDARG;
      }
      // Takes effect with the next framed control: after {6}, selector 3 must be given exactly 6
      // bytes, room for address, length and four data bytes.
      data_len_ = d[0];
      return kS_OK;
    case 2:  // {address low, length}
      reply_ = chip_->read_registers(at(d, 0), std::min<std::size_t>(at(d, 1), 4));
      return kS_OK;
    case 3:  // {address low, length, bytes}
      chip_->write_registers(at(d, 0), d.subspan(2, std::min<std::size_t>(at(d, 1), d.size() - 2)));
      return kS_OK;
    case 4: {  // {slave, count, 01}: read from the device's pointer
      // The reply is sized first because the chip fills the whole span it is given. With no device
      // at the address the SET still succeeds and the reply stays zero.
      reply_.assign(at(d, 1), 0);
      chip_->i2c_read(at(d, 0), reply_);
      return kS_OK;
    }
    case 5: {  // {slave, count, flag, bytes}
      const std::size_t n = std::min<std::size_t>(at(d, 1), d.size() - 3);
      chip_->i2c_write(at(d, 0), d.subspan(3, n));
      return kS_OK;
    }
    case 10:  // {address low, address high, length}
    case 26:
      // Selectors 10 and 26 share this layout and differ in the length they demand: the framed one
      // or 32 bytes.
      reply_ = chip_->read_registers(le16(d, 0), std::min<std::size_t>(at(d, 2), 4));
      return kS_OK;
    case 11:
    case 27: {
      const std::size_t n = std::min<std::size_t>({at(d, 2), std::size_t{4}, d.size() - 3});
      chip_->write_registers(le16(d, 0), d.subspan(3, n));
      return kS_OK;
    }
    case 20: {  // {00, slave, flag, sub count, sub, data count}
      // The limit of 27 keeps the data count inside the buffer: 4 + 27 = 31 is the last index of
      // 32 bytes.
      const std::size_t sub_len = std::min<std::size_t>(at(d, 3), 27);
      const std::uint8_t count = at(d, 4 + sub_len);
      // At most 31 bytes, since reply byte 0 holds the count.
      std::vector<std::uint8_t> data(std::min<std::size_t>(count, 31));
      const bool ok = i2c_read(*chip_, at(d, 1), d.subspan(4, sub_len), data);
      reply_.assign(32, 0);
      reply_[0] = ok ? static_cast<std::uint8_t>(data.size()) : 0;
      if (ex_count_) {
        reply_[0] = *ex_count_;
      }
      std::copy(data.begin(), data.end(), reply_.begin() + 1);
      // A missing device fails the SET itself, yet a zeroed reply stays behind for a GET.
      return ok ? kS_OK : kE_FAIL;
    }
    case 21: {
      const std::size_t sub_len = std::min<std::size_t>(at(d, 3), 27);
      const std::size_t count_at = 4 + sub_len;
      // Limited to the bytes after the count: with one sub-address byte the count is at index 5
      // and 26 data bytes fit.
      const std::size_t n = std::min<std::size_t>(at(d, count_at), d.size() - count_at - 1);
      return i2c_write(*chip_, at(d, 1), d.subspan(4, sub_len), d.subspan(count_at + 1, n))
                 ? kS_OK
                 : kE_FAIL;
    }
    case 29:  // custom read: the register form {lo, hi}, or the prefixed form
      // Just stored; the controller is read by the GET, so a queued answer is consumed there and
      // not here.
      std::copy(d.begin(), d.end(), custom_request_.begin());
      return kS_OK;
    case 30: {
      // Two forms name the same register: {10, 0B, 00, 01, 5A} and {0B, 01, 5A} both write 0x5A to
      // 0x010B.
      if (at(d, 0) == 0x10 && at(d, 2) == 0 && at(d, 3) == 1) {
        // No command byte is passed, so this is logged without one; reads through this unit
        // likewise miss answers staged for a command byte.
        chip_->controller_write(std::nullopt, static_cast<std::uint16_t>(0x0100 | at(d, 1)),
                                at(d, 4));
      } else {
        chip_->controller_write(std::nullopt, le16(d, 0), at(d, 2));
      }
      return kS_OK;
    }
    default:
      return kNotSupported;
  }
}

HResult VireoUnit::get(std::uint32_t selector, std::span<std::uint8_t> out,
                       std::uint32_t& returned) {
  // Handled before the selector check because it does not use reply_. Each GET with room for a
  // byte reads the controller anew, so repeated GETs step through queued answers.
  if (selector == 29) {
    const auto& c = custom_request_;
    const std::uint16_t reg = (c[0] == 0x10 && c[2] == 0 && c[3] == 1)
                                  ? static_cast<std::uint16_t>(0x0100 | c[1])
                                  : static_cast<std::uint16_t>(c[0] | (c[1] << 8U));
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    if (!out.empty()) {
      out[0] = chip_->controller_read(std::nullopt, reg);
    }
    returned = static_cast<std::uint32_t>(out.size());
    return kS_OK;
  }
  if (selector != reply_selector_) {
    return kE_INVALIDARG;  // a GET without its SET
  }
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  put(out, reply_);
  // Reports the full buffer length, with zeros after a shorter reply. reply_ is kept, so the GET
  // can be repeated.
  returned = static_cast<std::uint32_t>(out.size());
  return kS_OK;
}

// ---------------------------------------------------------------------------------------
// 2595 command unit

bool KiteUnit::answers(const PropertyRequest& r) const {
  return r.set == kKiteSet && on_node(r, node_);
}

HResult KiteUnit::handle(const PropertyRequest& r, std::span<std::uint8_t> data,
                         std::uint32_t& returned) {
  std::lock_guard lock(mutex_);
  if (!enabled(r.id) || r.id != 2) {
    return kNotSupported;
  }
  if (data.size() != 32) {
    return kE_INVALIDARG;
  }
  if (is_get(r)) {
    std::fill(data.begin(), data.end(), std::uint8_t{0});
    // The code of the last SET decides what a GET returns.
    switch (last_[0]) {
      case 0x01: {
        // The register is read now and not when its address was set, so repeated GETs can poll a
        // changing register such as the codec status.
        const auto v = chip_->read_registers(reg_address_, 2);
        data[0] = 0x01;
        data[1] = v[0];
        data[2] = v[1];
        break;
      }
      case 0xE0:
        // The bus transfer already ran during the SET; a GET returns the stored bytes without
        // touching the device.
        put(data, i2c_reply_);
        break;
      case 0x00:
        // The value stands in byte 0 with no code in front, unlike the replies to 0x01 and 0xE0.
        data[0] = chip_->controller_read(std::nullopt, controller_address_);
        break;
      case 0xF0:
        data[0] = 0xF0;
        data[1] = last_[1];
        break;
      default:
        break;
    }
    returned = 32;
    return kS_OK;
  }
  // Kept for the next GET as well as for the decoding below, and stored before the command is
  // known to succeed.
  std::copy(data.begin(), data.end(), last_.begin());
  const auto d = std::span<const std::uint8_t>(last_);
  switch (d[0]) {
    case 0x00:  // select a controller register {00, high, low}
      // High byte first, so {00, 01, 0B} selects 0x010B; the chip register address of code 0x01
      // comes low byte first.
      controller_address_ = static_cast<std::uint16_t>((d[1] << 8U) | d[2]);
      break;
    case 0x02:  // write it {02, high, value}
      // Writes to the register chosen by an earlier code 0x00; the high byte in this command is
      // not used.
      chip_->controller_write(std::nullopt, controller_address_, d[2]);
      break;
    case 0x01:
      reg_address_ = le16(d, 1);
      break;
    case 0x03: {
      const std::array<std::uint8_t, 2> v{d[1], d[2]};
      // Writes two bytes at the address left by code 0x01, as a GET reads two.
      chip_->write_registers(reg_address_, v);
      break;
    }
    case 0x05:
    case 0xE0: {
      // {code, data0, 00, s0, s1, slave, m}: m bit 4 marks a two-byte sub-address, high first.
      const bool two_byte_sub = (d[6] & 0x10U) != 0;
      std::vector<std::uint8_t> sub;
      if (two_byte_sub) {
        // The bytes are swapped for the bus: s0 = 34 and s1 = 12 go out as 12 34.
        sub = {d[4], d[3]};
      } else {
        sub = {d[3]};
      }
      if (d[0] == 0x05) {
        const std::array<std::uint8_t, 1> value{d[1]};
        if (!i2c_write(*chip_, d[5], sub, value)) {
          return kE_FAIL;
        }
      } else {
        std::array<std::uint8_t, 2> value{};
        // Bit 0 of m asks for two bytes. For a single one the second reply byte stays 0.
        const std::size_t n = (d[6] & 0x01U) != 0 ? 2 : 1;
        if (!i2c_read(*chip_, d[5], sub, std::span(value).first(n))) {
          return kE_FAIL;
        }
        i2c_reply_ = {0xE0, value[0], value[1]};
      }
      break;
    }
    default:
      break;
  }
  return kS_OK;
}

// ---------------------------------------------------------------------------------------
// 2595 memory node

void KiteMemoryNode::set_success_code(HResult hr) {
  std::lock_guard lock(mutex_);
  // Replaces the result of requests that succeed; the error codes are returned as they are.
  success_ = hr;
}

bool KiteMemoryNode::answers(const PropertyRequest& r) const {
  // Shares its property set with the command unit, so the node id is what tells the two apart.
  return r.set == kKiteSet && on_node(r, kNode);
}

HResult KiteMemoryNode::handle(const PropertyRequest& r, std::span<std::uint8_t> data,
                               std::uint32_t& returned) {
  std::lock_guard lock(mutex_);
  if (!enabled(r.id) || (r.id != 1 && r.id != 2)) {
    return kNotSupported;
  }
  if (data.size() != 33) {
    return kE_INVALIDARG;
  }
  if (is_get(r)) {
    std::fill(data.begin(), data.end(), std::uint8_t{0});
    if (r.id == 1) {
      // Selector 1 returns the control register value fetched by the last 0xF2 command.
      data[0] = ctl_reply_;
    } else {
      put(data, data_reply_);
    }
    returned = 33;
    return success_;
  }
  const auto d = std::span<const std::uint8_t>(data);
  // Programming takes several SETs: 0x00 gives the address, 0x01 the data, 0x02 the count, and
  // 0x10 writes. Control registers are set in two: {F0, 76, BF} selects 0xBF76, then {F1, 20}
  // stores 0x20 there.
  if (r.id == 1) {
    switch (d[0]) {
      case 0x00:
        address_ = le16(d, 1);
        break;
      case 0x01:
        std::copy_n(d.begin() + 1, data_.size(), data_.begin());
        break;
      case 0x02:
        count_ = le16(d, 1);
        break;
      case 0x10:
        // Fails while the control registers keep the memory locked. Address, data and count are
        // unchanged by the write, so the next block needs a new address.
        if (!chip_->program_memory(address_,
                                   std::span(data_).first(std::min<std::size_t>(count_, 32)))) {
          return kE_FAIL;
        }
        break;
      case 0xF0:
        selected_ = le16(d, 1);
        break;
      case 0xF1:
        chip_->set_control_register(selected_, d[1]);
        break;
      case 0xF2:
        // Carries its own register number and leaves the one selected by 0xF0 alone.
        ctl_reply_ = chip_->control_register(le16(d, 1));
        break;
      default:
        return kE_INVALIDARG;
    }
    return success_;
  }
  // Data control: the mode query {07, 07}, or a byte read in the chip's addressing mode.
  const int mode = chip_->memory_mode();
  // Cleared first, so a read framed for the other addressing mode succeeds but returns 0.
  data_reply_ = {0, 0};
  if (d[0] == 0x07 && d[1] == 0x07) {
    data_reply_[1] = static_cast<std::uint8_t>(mode);
  } else if (mode == 1 && d[0] == 0x04) {
    // The place of the 0x04 depends on the mode: address 0x1234 is asked for as {04, 34, 12} in
    // mode 1 and as {34, 04, 12} in mode 2.
    data_reply_[1] = chip_->memory(le16(d, 1));
  } else if (mode == 2 && d[1] == 0x04) {
    data_reply_[1] = chip_->memory(static_cast<std::uint16_t>(d[0] | (d[2] << 8U)));
  }
  return success_;
}

// ---------------------------------------------------------------------------------------
// Osprey

bool OspreyUnit::answers(const PropertyRequest& r) const {
  return r.set == kOsprey && on_node(r, node_);
}

HResult OspreyUnit::handle(const PropertyRequest& r, std::span<std::uint8_t> data,
                           std::uint32_t& returned) {
  std::lock_guard lock(mutex_);
  if (!enabled(r.id)) {
    return kNotSupported;
  }
  // Selector 2 is a 256-byte buffer that the commands of selector 1 work on. To read a register,
  // SET the command and then GET the buffer; to write one, SET the buffer first and then the
  // command.
  if (r.id == 2) {
    if (data.size() != 256) {
      return kE_INVALIDARG;
    }
    if (is_get(r)) {
      put(data, data_);
      returned = 256;
    } else {
      std::copy(data.begin(), data.end(), data_.begin());
    }
    return kS_OK;
  }
  if (r.id != 1 || !is_set(r) || data.size() != 30 || data[0] != 0xD4 || data[5] != 0x08) {
    return kE_INVALIDARG;
  }
  const std::uint8_t command_byte = data[7];
  // The two halves of the register number lie apart: 01 at index 14 and 0B at index 10 give
  // 0x010B.
  const auto reg = static_cast<std::uint16_t>((data[14] << 8U) | data[10]);
  if (data[3] == 0xD0) {
    std::fill(data_.begin(), data_.end(), std::uint8_t{0});
    // The command byte goes along, so answers staged for it can match here.
    data_[0] = chip_->controller_read(command_byte, reg);
    return kS_OK;
  }
  if (data[3] == 0xD1) {
    // Takes byte 0 of the shared buffer, which after a read command is the value just read unless
    // the host has replaced it.
    chip_->controller_write(command_byte, reg, data_[0]);
    return kS_OK;
  }
  return kE_INVALIDARG;
}

// ---------------------------------------------------------------------------------------
// Vendor video and BDA property sets

const Guid& VendorPropertyUnit::set() const {
  return kind_ == Kind::kVendorVideo ? kVendorVideo : kBda;
}

bool VendorPropertyUnit::answers(const PropertyRequest& r) const {
  // These sets belong to the filter as a whole, so a request addressed to a node is not theirs.
  return r.set == set() && (r.flags & kPropertyOnNode) == 0;
}

HResult VendorPropertyUnit::handle(const PropertyRequest& r, std::span<std::uint8_t> data,
                                   std::uint32_t& returned) {
  std::lock_guard lock(mutex_);
  if (!enabled(r.id)) {
    return kNotSupported;
  }
  // The buffer is the property itself, the request's own header first: a property of the
  // bare header is too short for the set, as for a driver that checks the property's length.
  if (!r.header_in_data) {
    return kE_INVALIDARG;
  }
  // The buffer repeats the request: Guid in bytes 0 to 15, id at 16, flags at 20. All three must
  // agree with the request, and the value from 24 on needs at least 32 bytes in total.
  if (data.size() < 32 || Guid::from_bytes(data.data()) != r.set || le32(data, 16) != r.id ||
      le32(data, 20) != r.flags) {
    return kE_INVALIDARG;
  }
  // Set before the property is carried out, so later errors report the full length as well.
  returned = static_cast<std::uint32_t>(data.size());
  const bool get = is_get(r);
  const auto value_at = [&](std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
      data[24 + i] = static_cast<std::uint8_t>(v >> (8U * i));
    }
  };
  const auto i2c_area = [&]() {
    // The data area is bytes 36 to 103. The subtraction needs a buffer of at least 36 bytes, so
    // this is called only after the check for 104.
    return data.subspan(36, std::min<std::size_t>(68, data.size() - 36));
  };
  // The three fields read as 0 in a buffer too short for an I2C property; the register properties
  // below do not use them.
  const std::uint32_t slave = data.size() >= 104 ? le32(data, 24) : 0;
  const std::uint32_t count1 = data.size() >= 104 ? le32(data, 28) : 0;
  const std::uint32_t count2 = data.size() >= 104 ? le32(data, 32) : 0;

  if (r.id == 0x1005 && !get) {
    // Remembered for the 0x1006 request that follows, which carries the value but no address.
    selector_ = le32(data, 24);
    return kS_OK;
  }
  if (r.id == 0x1006) {
    // Vendor video: (address << 8) | width; BDA: (16-bit address << 8) | length.
    const auto address = static_cast<std::uint16_t>(
        kind_ == Kind::kVendorVideo ? (selector_ >> 8U) & 0xFFU : (selector_ >> 8U) & 0xFFFFU);
    // The low byte is the width, at most 4: for BDA, 0x00091001 means one byte at 0x0910; for
    // vendor video, 0x0504 means four bytes at 0x05.
    const std::size_t width = std::min<std::size_t>(selector_ & 0xFFU, 4);
    if (get) {
      const auto bytes = chip_->read_registers(address, width);
      // Assembled low byte first, and bytes beyond the width stay 0.
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        v |= static_cast<std::uint32_t>(bytes[i]) << (8U * i);
      }
      value_at(v);
    } else {
      std::array<std::uint8_t, 4> bytes{};
      const std::uint32_t v = le32(data, 24);
      for (std::size_t i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(v >> (8U * i));
      }
      chip_->write_registers(address, std::span(bytes).first(width));
    }
    return kS_OK;
  }
  if (data.size() < 104) {
    return kE_INVALIDARG;
  }
  auto area = i2c_area();
  // Both counts come from the caller and are cut to the size of the area, so the slices below stay
  // inside it.
  const std::size_t c1 = std::min<std::size_t>(count1, 68);
  const std::size_t c2 = std::min<std::size_t>(count2, 68);
  if (kind_ == Kind::kVendorVideo && r.id == 0x1029 && !get) {
    // Vendor video reads take two requests. This SET stores slave, sub-address and length and
    // touches no device; the transfer runs with the GET of 0x102A.
    pending_slave_ = static_cast<std::uint8_t>(slave);
    pending_sub_.assign(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(c1));
    pending_count_ = static_cast<std::uint32_t>(c2);
    return kS_OK;
  }
  if (kind_ == Kind::kVendorVideo && r.id == 0x102A) {
    if (get) {
      std::vector<std::uint8_t> out(pending_count_);
      // Uses what 0x1029 stored, not the slave and counts in this buffer. The stored request is
      // kept, so the GET can be repeated.
      const bool ok = i2c_read(*chip_, pending_slave_, pending_sub_, out);
      std::fill(area.begin(), area.end(), std::uint8_t{0});
      put(area, out);
      return ok ? kS_OK : kE_FAIL;
    }
    // A write needs no preparation: slave and bytes come from this buffer, the first byte being
    // the register pointer.
    return chip_->i2c_write(static_cast<std::uint8_t>(slave), area.first(c1)) ? kS_OK : kE_FAIL;
  }
  if (kind_ == Kind::kBda && r.id == 0x1036) {
    if (slave == 0xFF) {  // bridge registers: data byte 0 is the address
      if (get) {
        // The address is taken from the area before the reply overwrites it; at most 4 bytes are
        // read.
        const auto bytes = chip_->read_registers(area[0], std::min<std::size_t>(c2, 4));
        std::fill(area.begin(), area.end(), std::uint8_t{0});
        put(area, bytes);
      } else if (c1 >= 1) {
        // The count includes the address byte, so 3 writes two data bytes. A count of 0 writes
        // nothing and still succeeds.
        chip_->write_registers(area[0], area.subspan(1, std::min<std::size_t>(c1 - 1, 4)));
      }
      return kS_OK;
    }
    if (get) {
      // One GET does the whole read: the first c1 bytes of the area are the sub-address, and c2
      // bytes are then read back into the same area.
      std::vector<std::uint8_t> sub(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(c1));
      std::vector<std::uint8_t> out(c2);
      const bool ok = i2c_read(*chip_, static_cast<std::uint8_t>(slave), sub, out);
      // Cleared after the transfer, so no sub-address bytes remain behind a shorter reply; after a
      // failed read the area is all zero.
      std::fill(area.begin(), area.end(), std::uint8_t{0});
      put(area, out);
      return ok ? kS_OK : kE_FAIL;
    }
    return chip_->i2c_write(static_cast<std::uint8_t>(slave), area.first(c1)) ? kS_OK : kE_FAIL;
  }
  // Reached by ids that belong to the other kind, and by a GET of an id that can only be set.
  return kNotSupported;
}

}  // namespace qorvane::sim::bridge_chip
