#include "app/persisted_state.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "sim/memory_state_store.h"

namespace qorvane::app {
namespace {

struct StoreCase {
  const char* what;
  std::function<void(sim::MemoryStateStore&, PersistedState&)> setup;
  std::optional<ErrorKind> kind;  // nullopt: the value is kept
  std::string context;
};

class PersistedStateStore : public testing::TestWithParam<StoreCase> {};

TEST_P(PersistedStateStore, KeepsTheValueOrSaysWhyNot) {
  sim::MemoryStateStore memory;
  PersistedState state(memory);
  GetParam().setup(memory, state);
  const auto stored = state.store(value_name::kHdcp, 1);
  if (!GetParam().kind) {
    ASSERT_TRUE(stored) << stored.error().describe();
    EXPECT_EQ(memory.dword(std::string(kStateKeyPath), "HDCP"), 1U);
    return;
  }
  ASSERT_FALSE(stored) << GetParam().what;
  EXPECT_EQ(stored.error().kind, *GetParam().kind);
  EXPECT_EQ(stored.error().context, GetParam().context);
  EXPECT_FALSE(memory.dword(std::string(kStateKeyPath), "HDCP"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PersistedStateStore,
    testing::Values(
        StoreCase{"open", [](auto&, PersistedState& s) { ASSERT_TRUE(s.open_state_key()); },
                  std::nullopt, ""},
        StoreCase{"never opened", [](auto&, PersistedState&) {}, ErrorKind::kFailed,
                  "cannot keep the value HDCP: the state key is not open"},
        StoreCase{"open failed",
                  [](sim::MemoryStateStore& m, PersistedState& s) {
                    m.fail_create(true);
                    ASSERT_FALSE(s.open_state_key());
                    ASSERT_TRUE(s.open_error());
                  },
                  ErrorKind::kAccessDenied,
                  "cannot keep the value HDCP: SOFTWARE\\ZephAudio: creating is switched off"},
        StoreCase{"write failed",
                  [](sim::MemoryStateStore& m, PersistedState& s) {
                    ASSERT_TRUE(s.open_state_key());
                    m.fail_writes(true);
                  },
                  ErrorKind::kFailed,
                  "cannot keep the value HDCP: SOFTWARE\\ZephAudio: writes are switched off"},
        StoreCase{"closed",
                  [](auto&, PersistedState& s) {
                    ASSERT_TRUE(s.open_state_key());
                    s.close_state_key();
                  },
                  ErrorKind::kFailed, "cannot keep the value HDCP: the state key is not open"}),
    [](const testing::TestParamInfo<StoreCase>& param) { return std::to_string(param.index); });

}  // namespace
}  // namespace qorvane::app
