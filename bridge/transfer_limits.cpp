/*
 * Decides whether an I2C request fits a transport, by its lengths alone and without touching a
 * device. Each check first holds both lengths to the request's own arrays, then applies the limits
 * of that transport and direction.
 */
#include "bridge/transfer_limits.h"

namespace qorvane::bridge {
namespace {

// The request record's own arrays bound every count first.
bool within_record(const I2cRequest& r) {
  // The lengths are bytes and can claim up to 255, but each array holds 64.
  return r.sub_length <= r.sub_address.size() && r.data_length <= r.data.size();
}

}  // namespace

bool hid_i2c_fits(const I2cRequest& r, Direction d) {
  if (!within_record(r)) {
    return false;
  }
  if (d == Direction::kRead) {
    return r.sub_length <= limits::kHidReadMaxSub && r.data_length <= limits::kHidReadMaxData;
  }
  // Sub-address and data share one report, so their sum counts: 2 + 32 fits, 2 + 33 does not.
  return unsigned{r.sub_length} + r.data_length <= limits::kHidWriteMaxSubPlusData;
}

bool vireo_i2c_fits(const I2cRequest& r, Direction d) {
  if (!within_record(r)) {
    return false;
  }
  if (d == Direction::kRead) {
    return r.sub_length <= limits::kVireoReadMaxSub && r.data_length <= limits::kVireoReadMaxData;
  }
  return unsigned{r.sub_length} + r.data_length <= limits::kVireoWriteMaxSubPlusData;
}

bool vendor_i2c_fits(const I2cRequest& r, Direction d) {
  if (!within_record(r)) {
    return false;
  }
  if (d == Direction::kRead) {
    return true;
  }
  // The record check alone would let 64 + 64 through; here 64 + 4 is the most a full sub-address
  // allows.
  return unsigned{r.sub_length} + r.data_length <= limits::kVendorMaxData;
}

bool kite_i2c_fits(const I2cRequest& r) { return within_record(r); }

}  // namespace qorvane::bridge
