#include "bridge/transfer_limits.h"

namespace qorvane::bridge {
namespace {

// The request record's own arrays bound every count first.
bool within_record(const BrI2cRequest& r) {
  return r.subLen <= r.subAddr.size() && r.dataLen <= r.data.size();
}

}  // namespace

bool hid_i2c_fits(const BrI2cRequest& r, Direction d) {
  if (!within_record(r)) {
    return false;
  }
  if (d == Direction::kRead) {
    return r.subLen <= limits::kHidReadMaxSub && r.dataLen <= limits::kHidReadMaxData;
  }
  return unsigned{r.subLen} + r.dataLen <= limits::kHidWriteMaxSubPlusData;
}

bool vireo_i2c_fits(const BrI2cRequest& r, Direction d) {
  if (!within_record(r)) {
    return false;
  }
  if (d == Direction::kRead) {
    return r.subLen <= limits::kVireoReadMaxSub && r.dataLen <= limits::kVireoReadMaxData;
  }
  return unsigned{r.subLen} + r.dataLen <= limits::kVireoWriteMaxSubPlusData;
}

bool vendor_i2c_fits(const BrI2cRequest& r, Direction d) {
  if (!within_record(r)) {
    return false;
  }
  if (d == Direction::kRead) {
    return true;
  }
  return unsigned{r.subLen} + r.dataLen <= limits::kVendorMaxData;
}

bool kite_i2c_fits(const BrI2cRequest& r) { return within_record(r); }

}  // namespace qorvane::bridge
