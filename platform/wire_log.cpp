/*
 * Turns device transfers into JSON lines and stores them in a file, in a bounded queue, or both. A
 * single mutex guards the queue, the file and the first write error, so calls from several threads
 * do not interleave. The write error outlives the file and is cleared only when another one is
 * opened.
 */
#include "platform/wire_log.h"

#include <nlohmann/json.hpp>

namespace qorvane {

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4U]);
    out.push_back(kDigits[b & 0x0FU]);
  }
  return out;
}

std::string WireLog::to_json_line(const WireRecord& record) {
  nlohmann::ordered_json j;
  j["op"] = record.op;
  j["data"] = to_hex(record.data);
  j["ok"] = record.ok;
  // The test is for presence, not value, so a report id of 0 is still written.
  if (record.report) {
    j["report"] = *record.report;
  }
  if (record.set) {
    j["set"] = record.set->to_string();
  }
  if (record.node) {
    j["node"] = *record.node;
  }
  if (record.sel) {
    j["sel"] = *record.sel;
  }
  if (record.flags) {
    j["flags"] = *record.flags;
  }
  if (!record.device.empty()) {
    j["device"] = record.device;
  }
  // Device paths come from the system and need not be valid UTF-8.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void WireLog::record(WireRecord record) {
  std::lock_guard lock(mutex_);
  if (file_ && !write_error_) {
    // One write a record, so a reader never sees half a line from us.
    if (auto written = file_->write(to_json_line(record) + '\n'); !written) {
      write_error_ = written.error();
    }
  }
  if (capture_) {
    if (records_.size() >= capacity_) {
      records_.pop_front();
    }
    records_.push_back(std::move(record));
  }
}

void WireLog::set_capture(bool on, std::size_t capacity) {
  std::lock_guard lock(mutex_);
  capture_ = on;
  // A capacity of 0 is raised to 1; otherwise record() would pop from an empty queue. Turning
  // capture off keeps the records already held.
  capacity_ = capacity == 0 ? 1 : capacity;
  while (records_.size() > capacity_) {
    records_.pop_front();
  }
}

std::vector<WireRecord> WireLog::records() const {
  std::lock_guard lock(mutex_);
  return {records_.begin(), records_.end()};
}

void WireLog::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

Result<void> WireLog::open_file(const std::string& path) {
  std::lock_guard lock(mutex_);
  // The old file is let go before the new one is tried, so after a failed open there is no file at
  // all.
  file_.reset();
  write_error_.reset();
  auto opened = UserFile::open(path, UserFile::Mode::kAppend);
  if (!opened) {
    return opened.error();
  }
  file_.emplace(std::move(opened).value());
  return ok();
}

std::optional<Error> WireLog::write_error() const {
  std::lock_guard lock(mutex_);
  return write_error_;
}

Result<void> WireLog::finish() {
  std::lock_guard lock(mutex_);
  if (!file_) {
    return write_error_ ? Result<void>(*write_error_) : ok();
  }
  // The close runs even after a write error, but that earlier error is the one returned.
  const Result<void> closed = file_->close();
  file_.reset();
  if (write_error_) {
    return *write_error_;
  }
  return closed;
}

}  // namespace qorvane
