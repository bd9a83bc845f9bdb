#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qorvane::bridge {

// Writes a record into a fixed buffer front to back. Every put checks the room left; a put
// that does not fit writes nothing and marks the writer failed, so a builder never writes
// past its buffer and its caller learns that the record did not fit.
class ByteWriter {
 public:
  explicit ByteWriter(std::span<std::uint8_t> out) : out_(out) {}

  ByteWriter& u8(std::uint8_t v) {
    if (pos_ < out_.size()) {
      out_[pos_++] = v;
    } else {
      ok_ = false;
    }
    return *this;
  }
  ByteWriter& bytes(std::span<const std::uint8_t> v) {
    if (v.size() <= out_.size() - pos_) {
      std::copy(v.begin(), v.end(), out_.begin() + static_cast<std::ptrdiff_t>(pos_));
      pos_ += v.size();
    } else {
      ok_ = false;
    }
    return *this;
  }
  // Little-endian, `n` (at most 4) low-order bytes of `v`.
  ByteWriter& le(std::uint32_t v, std::size_t n) {
    for (std::size_t i = 0; i < n && i < 4; ++i) {
      u8(static_cast<std::uint8_t>(v >> (8U * i)));
    }
    return *this;
  }
  ByteWriter& le16(std::uint16_t v) { return le(v, 2); }
  ByteWriter& le32(std::uint32_t v) { return le(v, 4); }
  ByteWriter& skip_to(std::size_t offset) {
    if (offset <= out_.size() && offset >= pos_) {
      pos_ = offset;
    } else {
      ok_ = false;
    }
    return *this;
  }
  // Fills the rest of the buffer with `v`.
  ByteWriter& fill_rest(std::uint8_t v) {
    std::fill(out_.begin() + static_cast<std::ptrdiff_t>(pos_), out_.end(), v);
    return *this;
  }

  bool ok() const { return ok_; }
  std::size_t size() const { return pos_; }

 private:
  std::span<std::uint8_t> out_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// The first `n` (at most 4, at most the span) bytes of `in` as a little-endian number.
inline std::uint32_t read_le(std::span<const std::uint8_t> in, std::size_t n) {
  std::uint32_t v = 0;
  const std::size_t count = std::min({n, in.size(), std::size_t{4}});
  for (std::size_t i = 0; i < count; ++i) {
    v |= static_cast<std::uint32_t>(in[i]) << (8U * i);
  }
  return v;
}

// Replaces the low `n` (at most 4) bytes of `value` with the first bytes of `in`.
inline void merge_le(std::uint32_t& value, std::span<const std::uint8_t> in, std::size_t n) {
  const std::size_t count = std::min({n, in.size(), std::size_t{4}});
  for (std::size_t i = 0; i < count; ++i) {
    value &= ~(0xFFU << (8U * i));
    value |= static_cast<std::uint32_t>(in[i]) << (8U * i);
  }
}

constexpr std::uint8_t lo8(std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFFU); }
constexpr std::uint8_t hi8(std::uint32_t v) { return static_cast<std::uint8_t>((v >> 8U) & 0xFFU); }
constexpr unsigned u(std::uint32_t v) { return static_cast<unsigned>(v); }

}  // namespace qorvane::bridge
