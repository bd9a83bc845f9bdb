/*
 * Checks that platform statuses turn into an Error of the right kind with the status kept in
 * os_code, that describe() prints it, and that Result carries either a value or an Error.
 */
#include "platform/error.h"

#include <memory>

#include <gtest/gtest.h>

namespace qorvane {
namespace {

TEST(ErrorFromStatus, EachPlatformStatusBecomesTheKindACallerActsOn) {
  struct Case {
    HResult status;
    ErrorKind kind;
  };
  // Several statuses may share a kind: kE_FAIL and kE_UNEXPECTED both give kFailed, so os_code is
  // compared as well to tell them apart.
  const Case cases[] = {
      {kE_DEVICE_GONE, ErrorKind::kNoDevice},
      {static_cast<HResult>(0x80070005U), ErrorKind::kAccessDenied},
      {static_cast<HResult>(0x800705B4U), ErrorKind::kTimedOut},
      {kE_INVALIDARG, ErrorKind::kInvalidRequest},
      {kE_NOTFOUND, ErrorKind::kNotSupported},
      {kE_FAIL, ErrorKind::kFailed},
      {kE_UNEXPECTED, ErrorKind::kFailed},
  };
  for (const Case& c : cases) {
    const Error e = error_from_status(c.status, "PropertyRequest");
    EXPECT_EQ(e.kind, c.kind) << std::hex << c.status;
    EXPECT_EQ(e.os_code, static_cast<std::uint32_t>(c.status));
  }
}

TEST(ErrorDescribe, NamesTheContextAndTheKind) {
  EXPECT_EQ(make_error(ErrorKind::kNoDevice, "HIDIOCSFEATURE on /dev/hidraw3").describe(),
            "HIDIOCSFEATURE on /dev/hidraw3 (no-device)");
  // Without a context the kind stands alone, with no parentheses.
  EXPECT_EQ(make_error(ErrorKind::kTimedOut).describe(), "timed-out");
}

TEST(Result, HoldsAValueOrAnErrorAndMovesOnlyTypes) {
  Result<std::unique_ptr<int>> good = std::make_unique<int>(7);
  ASSERT_TRUE(good.ok());
  // value() is called on an rvalue so that the unique_ptr moves out; copying it would not compile.
  std::unique_ptr<int> taken = std::move(good).value();
  EXPECT_EQ(*taken, 7);

  const Result<int> bad = make_error(ErrorKind::kBusy, "lock");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::kBusy);
  // The fallback comes back because bad holds an Error.
  EXPECT_EQ(bad.value_or(3), 3);

  const Result<void> done = ok();
  EXPECT_TRUE(done.ok());
  const Result<void> failed = make_error(ErrorKind::kDeviceRefused);
  EXPECT_EQ(failed.error().kind, ErrorKind::kDeviceRefused);
}

}  // namespace
}  // namespace qorvane
