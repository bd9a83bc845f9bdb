/*
 * Tests how per-box values are kept, against a state store in memory. store() answers at once with
 * the reason when it cannot write, while store_soon() leaves the write to another thread and reads
 * already see the new value. GatedStore wraps the memory store so that such a write stops inside
 * write_value until the test opens the gate, and its counters tell how many writes have arrived
 * and finished. A value given to store_soon() is looked for in memory only after a flush, a close,
 * a change of box or the end of the PersistedState, since those wait for it.
 */
#include "app/persisted_state.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/memory_state_store.h"

namespace qorvane::app {
namespace {

// One box's key, as box_values_key() names it.
const std::string kKey = "2e7a-0c01-serial-A1";

// One row: setup brings the store and the state into some condition, then the test makes a single
// store() call. An ASSERT that fails inside setup returns from that lambda only, so the failure is
// recorded and the test body still runs.
struct StoreCase {
  const char* what;
  std::function<void(sim::MemoryStateStore&, PersistedState&)> setup;
  std::optional<ErrorKind> kind;  // nullopt: the value is kept
  // Compared in full, but only when kind is set; the row that succeeds leaves it empty.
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
    EXPECT_EQ(memory.dword(kKey, "HDCP"), 1U);
    return;
  }
  ASSERT_FALSE(stored) << GetParam().what;
  EXPECT_EQ(stored.error().kind, *GetParam().kind);
  EXPECT_EQ(stored.error().context, GetParam().context);
  // A refused store must leave no value behind, even where the key itself was opened.
  EXPECT_FALSE(memory.dword(kKey, "HDCP"));
}

// Cases are named by index because the texts in `what` contain spaces, which gtest does not accept
// in test names. A row put in the middle therefore renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PersistedStateStore,
    testing::Values(
        StoreCase{"open", [](auto&, PersistedState& s) { ASSERT_TRUE(s.open_box_key(kKey)); },
                  std::nullopt, ""},
        StoreCase{"never opened", [](auto&, PersistedState&) {}, ErrorKind::kFailed,
                  "cannot keep the value HDCP: the state key is not open"},
        StoreCase{"open failed",
                  [](sim::MemoryStateStore& m, PersistedState& s) {
                    m.fail_create(true);
                    ASSERT_FALSE(s.open_box_key(kKey));
                    // The error of the failed open is remembered: the later store() reports its
                    // kind and context, not the plain "not open" text of a state that was never
                    // opened.
                    ASSERT_TRUE(s.open_error());
                  },
                  ErrorKind::kAccessDenied,
                  "cannot keep the value HDCP: 2e7a-0c01-serial-A1: creating is switched off"},
        StoreCase{"write failed",
                  [](sim::MemoryStateStore& m, PersistedState& s) {
                    // Opened while writes still work, so that the error comes from the write and
                    // not from the open.
                    ASSERT_TRUE(s.open_box_key(kKey));
                    m.fail_writes(true);
                  },
                  ErrorKind::kFailed,
                  "cannot keep the value HDCP: 2e7a-0c01-serial-A1: writes are switched off"},
        StoreCase{"closed",
                  [](auto&, PersistedState& s) {
                    ASSERT_TRUE(s.open_box_key(kKey));
                    // After a close the answer is the same as for a key that was never opened.
                    s.close_state_key();
                  },
                  ErrorKind::kFailed, "cannot keep the value HDCP: the state key is not open"}),
    [](const testing::TestParamInfo<StoreCase>& param) { return std::to_string(param.index); });

// A store whose writes wait at a gate the test opens, so a write can be held "on its way".
class GatedStore final : public StateStore {
 public:
  Result<std::unique_ptr<StateKey>> open(std::string_view key) override {
    return wrap(memory.open(key));
  }
  Result<std::unique_ptr<StateKey>> create(std::string_view key) override {
    return wrap(memory.create(key));
  }
  // The earlier key is handed out unwrapped, so nothing done through it waits at the gate or is
  // counted.
  Result<std::unique_ptr<StateKey>> open_earlier() override { return memory.open_earlier(); }
  // The gate stays open from here on, so later writes pass without waiting. Both writers and
  // wait_entered() sleep on the one condition variable, hence notify_all: waking a single thread
  // could pick the wrong one.
  void open_gate() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // Counts arrivals instead of waiting for a signal, so it returns at once if the n-th write is
  // already at the gate.
  void wait_entered(int n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return entered_ >= n; });
  }
  int completed() {
    std::lock_guard lock(mutex_);
    return completed_;
  }

  // Public so that tests can look behind the gate at what has really been written.
  sim::MemoryStateStore memory;

 private:
  // Refers back to its store, so the GatedStore has to outlive the keys it gives out; the tests
  // declare it before the PersistedState.
  class Key final : public StateKey {
   public:
    Key(GatedStore& store, std::unique_ptr<StateKey> inner)
        : store_(store), inner_(std::move(inner)) {}
    // Reads do not pass the gate, so they work while a write is held.
    std::optional<std::uint32_t> read_value(std::string_view name) override {
      return inner_->read_value(name);
    }
    Result<void> write_value(std::string_view name, std::uint32_t value) override {
      std::unique_lock lock(store_.mutex_);
      // Counted before the wait, so wait_entered() can see a write that is still held. The wait
      // releases the mutex, which lets open_gate() in.
      ++store_.entered_;
      store_.cv_.notify_all();
      store_.cv_.wait(lock, [&] { return store_.open_; });
      // Written and counted under the same lock, so completed() cannot include a write that the
      // memory store has not yet been given. A write that fails counts as completed too.
      auto written = inner_->write_value(name, value);
      ++store_.completed_;
      return written;
    }

   private:
    GatedStore& store_;
    std::unique_ptr<StateKey> inner_;
  };
  Result<std::unique_ptr<StateKey>> wrap(Result<std::unique_ptr<StateKey>> key) {
    // An error or a null key goes back as it is; a Key around null would have nothing to pass its
    // calls to.
    if (!key || !*key) {
      return key;
    }
    return std::unique_ptr<StateKey>(std::make_unique<Key>(*this, std::move(key).value()));
  }

  // Guards the three members below; the condition variable signals changes of open_ and entered_.
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  int entered_ = 0;
  int completed_ = 0;
};

TEST(PersistedStateSoon, AValueOnItsWayCountsAsStoredAndTheNextWaitsForIt) {
  GatedStore gated;
  // The four bytes read back as the DWORD 1, so the old value differs from the 0 stored next.
  gated.memory.put_raw(kKey, "HDCP", {1, 0, 0, 0});
  PersistedState state(gated);
  ASSERT_TRUE(state.open_box_key(kKey));

  state.store_soon(value_name::kHdcp, 0);  // returns while the write waits at the gate
  // Without this the check for the old value could pass merely because the write had not begun.
  gated.wait_entered(1);
  EXPECT_EQ(gated.memory.dword(kKey, "HDCP"), 1U) << "not written yet";
  EXPECT_EQ(state.stored(value_name::kHdcp), 0U) << "a read must see the value on its way";
  EXPECT_EQ(state.stored_flag(value_name::kHdcp), false);

  // A second value waits until the first is stored: never two changes on their way.
  int completed_when_returned = -1;
  // On a thread of its own because this store_soon() blocks until the first write is done; called
  // here with the gate shut, it would keep the test from reaching open_gate().
  std::thread second([&] {
    state.store_soon("MIC", 5);
    completed_when_returned = gated.completed();
  });
  gated.open_gate();
  second.join();
  // At least 1, not exactly 1: the second write may also be finished before completed() is read.
  // The join makes reading the plain int free of a race.
  EXPECT_GE(completed_when_returned, 1);
  state.flush();
  EXPECT_EQ(gated.memory.dword(kKey, "HDCP"), 0U);
  EXPECT_EQ(gated.memory.dword(kKey, "MIC"), 5U);
  EXPECT_EQ(gated.completed(), 2);
}

TEST(PersistedStateSoon, ClosingAndEndingStoreTheValueOnItsWay) {
  for (const bool close_first : {true, false}) {
    SCOPED_TRACE(close_first ? "close_state_key" : "destructor");
    GatedStore gated;
    // Declared outside the block so that it outlives the state: close or the destructor blocks
    // this thread, and the gate has to be opened from another one.
    std::thread opener;
    {
      PersistedState state(gated);
      ASSERT_TRUE(state.open_box_key(kKey));
      state.store_soon("AUX", 3);
      // Started after the ASSERT above, whose early return would otherwise destroy a thread not
      // yet joined, which ends the program.
      opener = std::thread([&] {
        gated.wait_entered(1);
        gated.open_gate();
      });
      if (close_first) {
        state.close_state_key();
        // Checked before the destructor runs, so it is the close itself that must have waited.
        EXPECT_EQ(gated.memory.dword(kKey, "AUX"), 3U);
      }
    }
    opener.join();
    EXPECT_EQ(gated.memory.dword(kKey, "AUX"), 3U);
  }
}

TEST(PersistedStateSoon, AValueThatCannotBeKeptLeavesTheStoreUsable) {
  sim::MemoryStateStore memory;
  PersistedState state(memory);
  state.store_soon(value_name::kHdcp, 1);  // the key is not open: traced, nothing stored
  // Must return although the value could not be kept; a refused value may not stay pending.
  state.flush();
  EXPECT_FALSE(memory.dword(kKey, "HDCP"));
  ASSERT_TRUE(state.open_box_key(kKey));
  state.store_soon(value_name::kHdcp, 1);
  state.flush();
  EXPECT_EQ(memory.dword(kKey, "HDCP"), 1U);
}

// The values of earlier versions (one key for every box) go to the first box's new key, once,
// and the earlier key stays as it was for an older version run again.
TEST(PersistedStatePerBox, EarlierValuesAreCarriedOverOnceToTheFirstNewBoxKey) {
  sim::MemoryStateStore memory;
  const std::string earlier(sim::MemoryStateStore::kEarlierKey);
  const std::vector<std::pair<std::string, std::uint32_t>> values{
      {"HDCP", 0},    {"HeadPhone", 12}, {"MIC", 3},          {"AUX", 0xFFFFFFFFU},
      {"AUXmute", 1}, {"MICmute", 0},    {"HeadPhonemute", 1}};
  // Fills the earlier key as an older version would have left it.
  for (const auto& [name, value] : values) {
    ASSERT_TRUE((*memory.create(earlier))->write_value(name, value));
  }

  {
    PersistedState first(memory);
    ASSERT_TRUE(first.open_box_key("box-a"));
    for (const auto& [name, value] : values) {
      EXPECT_EQ(memory.dword("box-a", name), value) << name;
    }
    EXPECT_EQ(first.stored_volume(device::AudioChannel::kHeadphone), 12);
    // The raw DWORD is carried over unchanged, yet it reads as no stored volume.
    EXPECT_EQ(first.stored_volume(device::AudioChannel::kAux), std::nullopt);  // 0xFFFFFFFF
    EXPECT_EQ(first.stored_mute(device::AudioChannel::kMicrophone), false);
    // 9 differs from the 3 in the earlier key, so opening box-a again below shows whether the
    // values were carried over a second time.
    ASSERT_TRUE(first.store("MIC", 9));
  }
  for (const auto& [name, value] : values) {
    EXPECT_EQ(memory.dword(earlier, name), value) << "the earlier key is never written";
  }

  // A second box, and the first one's key opened again, take nothing from the earlier key.
  PersistedState later(memory);
  ASSERT_TRUE(later.open_box_key("box-b"));
  EXPECT_EQ(later.stored(value_name::kHdcp), std::nullopt);
  ASSERT_TRUE(later.open_box_key("box-a"));
  EXPECT_EQ(later.stored_volume(device::AudioChannel::kMicrophone), 9);
  EXPECT_EQ(later.key_name(), "box-a");
}

TEST(PersistedStatePerBox, EachBoxKeepsItsOwnValuesAndAValueOnItsWayStaysWithItsBox) {
  sim::MemoryStateStore memory;
  PersistedState state(memory);
  ASSERT_TRUE(state.open_box_key("box-a"));
  state.store_soon("MICmute", 1);
  ASSERT_TRUE(state.open_box_key("box-b"));  // stores box a's value first
  // The pending 1 belongs to box a and must not show up as box b's value.
  EXPECT_EQ(state.stored_mute(device::AudioChannel::kMicrophone), std::nullopt);
  ASSERT_TRUE(state.store("MICmute", 0));
  EXPECT_EQ(memory.dword("box-a", "MICmute"), 1U);
  EXPECT_EQ(memory.dword("box-b", "MICmute"), 0U);
}

// A stored volume beyond its channel's range is no value the user can have chosen.
TEST(PersistedStatePerBox, StoredVolumesOutsideTheirRangeCountAsNone) {
  struct Case {
    const char* name;
    std::uint32_t stored;
    device::AudioChannel channel;
    std::optional<device::Step> expected;
  };
  // The low byte is taken first and then checked against the channel's range: 0x105 gives 5,
  // 0x7FFFFFFF gives 255 and counts as none. 0x1C is 28, too high for the microphone, and 7 is too
  // high for AUX though the headphone takes 27.
  const Case cases[] = {
      {"HeadPhone", 0x105, device::AudioChannel::kHeadphone, 5},  // the low byte counts
      {"HeadPhone", 27, device::AudioChannel::kHeadphone, 27},
      {"HeadPhone", 0x7FFFFFFF, device::AudioChannel::kHeadphone, std::nullopt},
      {"MIC", 0x1C, device::AudioChannel::kMicrophone, std::nullopt},
      {"MIC", 14, device::AudioChannel::kMicrophone, 14},
      {"AUX", 0xFF, device::AudioChannel::kAux, std::nullopt},
      {"AUX", 7, device::AudioChannel::kAux, std::nullopt},
      {"AUX", 0, device::AudioChannel::kAux, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + std::to_string(c.stored));
    sim::MemoryStateStore memory;
    // Written straight into the store, so that only the reading side judges the value.
    ASSERT_TRUE((*memory.create("box"))->write_value(c.name, c.stored));
    PersistedState state(memory);
    ASSERT_TRUE(state.open_box_key("box"));
    EXPECT_EQ(state.stored_volume(c.channel), c.expected);
  }
}

}  // namespace
}  // namespace qorvane::app
