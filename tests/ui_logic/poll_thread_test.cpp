#include "ui/logic/poll_thread.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge/vireo_transport.h"
#include "tests/ui_logic/logic_fixture.h"

namespace qorvane::ui::testing {
namespace {

using std::chrono::milliseconds;
using Icons = ImageButtonBitmaps;

class PollTest : public LogicTest {
 protected:
  void set(const std::function<void(sim::BoxState&)>& change) {
    sim::BoxState s = kit.box->state();
    change(s);
    kit.box->set_state(s);
  }
  sim::BoxKit kit;
};

TEST_F(PollTest, HeadsetOutAndInFollowsTheJack) {
  kit = plug(5);
  start();
  cycles(2);
  set([](sim::BoxState& s) { s.headset = 0; });
  ASSERT_TRUE(pump_until([&] {
    return view.imageButtonBitmaps(item::kHeadphoneIcon) == Icons{156, 156, 156};
  }));
  EXPECT_EQ(view.imageButtonBitmaps(item::kMicIcon), (Icons{157, 157, 157}));
  EXPECT_FALSE(view.isControlEnabled(item::kHeadphoneIcon));
  EXPECT_FALSE(view.isControlEnabled(item::kMicSlider));
  EXPECT_EQ(view.sliderPrimaryColor(item::kHeadphoneSlider), kGrey);

  set([](sim::BoxState& s) {
    s.headset = 1;
    s.headphone_mute = 0;
    s.mic_mute = 1;
  });
  ASSERT_TRUE(pump_until([&] { return view.isControlEnabled(item::kHeadphoneIcon); }));
  cycles(1);
  EXPECT_FALSE(logic->mutes()[AudioChannel::kHeadphone].load());  // read back from the box
  EXPECT_EQ(view.imageButtonBitmaps(item::kHeadphoneIcon), (Icons{135, 135, 156}));
  EXPECT_EQ(view.imageButtonBitmaps(item::kMicIcon), (Icons{138, 138, 157}));
  EXPECT_TRUE(view.isControlEnabled(item::kHeadphoneSlider));
  EXPECT_EQ(view.sliderPrimaryColor(item::kHeadphoneSlider), kOrange);
  EXPECT_FALSE(view.isControlEnabled(item::kMicSlider));
  EXPECT_EQ(view.sliderPrimaryColor(item::kMicSlider), kGrey);
}

// A cycle whose update fails (a control that fails on the user-interface thread) leaves the
// rest of it undone, but the jack states it read are not taken as shown: a later cycle brings
// the controls into line, the auxiliary input's included.
TEST_F(PollTest, AJackChangeWhoseUpdateFailedIsShownByALaterCycle) {
  kit = plug(0);
  start();
  cycles(2);
  for (const int id : {item::kHeadphoneIcon, item::kMicIcon, item::kAuxIcon}) {
    ASSERT_TRUE(view.isControlEnabled(id)) << id;
  }
  // Unplugging the headset disables the headphone icon first, then its slider and the
  // microphone's and auxiliary input's controls. The first of these fails.
  view.failNextEnable(item::kHeadphoneIcon);
  set([](sim::BoxState& s) {
    s.headset = 0;
    s.aux = 0;
    s.aux_fallback = 0;
  });
  ASSERT_TRUE(pump_until([&] { return !view.enableFailurePending(); }));  // never on this thread
  ASSERT_TRUE(pump_until([&] {
    return !view.isControlEnabled(item::kHeadphoneIcon) && !view.isControlEnabled(item::kMicIcon) &&
           !view.isControlEnabled(item::kMicSlider) && !view.isControlEnabled(item::kAuxIcon) &&
           !view.isControlEnabled(item::kAuxSlider);
  })) << "the failed update's jack changes were never shown";

  // The thread still follows the jacks.
  set([](sim::BoxState& s) { s.headset = 1; });
  ASSERT_TRUE(pump_until([&] { return view.isControlEnabled(item::kHeadphoneIcon); }));
  EXPECT_TRUE(view.isControlEnabled(item::kMicIcon));
}

// A pause that lands while a cycle is under way (here: the box is pulled while the cycle
// retries a jack read) ends that cycle: what it read before the box went away never reaches
// the controls after the look without a box.
TEST_F(PollTest, ACycleInterruptedByAPausePostsNothingItReadBeforeIt) {
  const auto waited = [&](Clock::Duration d) {
    const auto waits = clock.waits();
    return std::find(waits.begin(), waits.end(), d) != waits.end();
  };
  // The video-class audio box reads the headset and retries the auxiliary read it does not
  // have five times, 100 ms apart: a wide gap after the headset read.
  kit = plug(1);
  set([](sim::BoxState& s) { s.headset = 0; });
  start();
  cycles(2);
  ASSERT_FALSE(view.isControlEnabled(item::kHeadphoneIcon));
  // Between two cycles, the headset is plugged in; the next cycle reads it, then retries.
  clock.clear();
  ASSERT_TRUE(pump_until([&] { return waited(PollThread::kPeriod); }));
  set([](sim::BoxState& s) { s.headset = 1; });
  clock.clear();
  ASSERT_TRUE(pump_until([&] { return waited(PollThread::kRetryWait); }));

  unplug_all();
  ASSERT_TRUE(pump_until([&] { return view.caption == "Qorvane (No device connected)"; }));
  const std::size_t removal_shown = view.log.size();
  cycles(3);
  for (std::size_t i = removal_shown; i < view.log.size(); ++i) {
    for (const int id : {item::kHeadphoneIcon, item::kMicIcon, item::kHeadphoneSlider}) {
      EXPECT_NE(view.log[i], std::to_string(id) + ":enable=1") << "after the removal look";
    }
  }
  for (const int id : {item::kHeadphoneIcon, item::kMicIcon, item::kHeadphoneSlider}) {
    EXPECT_FALSE(view.isControlEnabled(id)) << id;
  }
}

TEST_F(PollTest, QuietCyclesCostOnlyReadsAndChangeNoControl) {
  kit = plug(0);
  start();
  cycles(2);  // the first cycle acts on the start-up reads
  view.log.clear();
  sim.wire().clear();
  cycles(3);
  EXPECT_TRUE(view.log.empty()) << view.log.front();
  // Custom reads (selector 29) only, never a write (selector 30): the jack registers 0x0116
  // and 0x0117 (the fallback's 0x010C only while the aux jack is empty), HDCP at 0x010E and
  // the volumes and mutes at 0x0110 to 0x0115.
  std::set<int> read;
  for (const auto& r : sim.wire().records()) {
    EXPECT_NE(r.sel, bridge::vireo::kCustomWrite) << "a write";
    if (r.op == "xu.set" && r.sel == 29U && r.data.size() >= 2) {
      const int reg = r.data[0] | (r.data[1] << 8);
      read.insert(reg);
    }
  }
  EXPECT_EQ(read, (std::set<int>{0x010E, 0x0110, 0x0111, 0x0112, 0x0113, 0x0114, 0x0115, 0x0116,
                                 0x0117}));
}

TEST_F(PollTest, ACycleBringsItsChangesToTheControlsInOneRoundTrip) {
  kit = plug(5);
  start();
  cycles(2);
  const int quiet = view.posts();
  cycles(2);
  EXPECT_EQ(view.posts(), quiet);  // quiet cycles post nothing
  view.log.clear();
  set([](sim::BoxState& s) { s.headset = 0; });
  ASSERT_TRUE(pump_until([&] {
    return view.imageButtonBitmaps(item::kMicIcon) == Icons{157, 157, 157};
  }));
  cycles(2);
  // Two icons, two colours and four enabled states, in one task.
  EXPECT_EQ(view.posts(), quiet + 1);
  EXPECT_EQ(view.log.size(), 8U);
}

TEST_F(PollTest, WithoutADeviceOnlyTheFirstCycleAfterAStartOrAPauseMakesARoundTrip) {
  start();
  cycles(3);
  const int posts = view.posts();
  EXPECT_GE(posts, 1);
  cycles(3);
  EXPECT_EQ(view.posts(), posts) << "idle cycles without a box must not wake the UI thread";

  // A pause (the user-interface thread handling a device change) lets the next cycle bring
  // the controls into line again.
  view.enableControl(item::kHeadphoneSlider, true);
  logic->pollThread().pausePollThread();
  logic->pollThread().resumePollThread();
  ASSERT_TRUE(pump_until([&] { return !view.isControlEnabled(item::kHeadphoneSlider); }));
  cycles(3);
  EXPECT_EQ(view.posts(), posts + 1);
}

TEST_F(PollTest, AuxOutWithFallbackKeepsTheControlsAndShowsTheMuteIcon) {
  kit = plug(0);
  set([](sim::BoxState& s) {
    s.aux_mute = 0;
    s.aux_fallback = 1;
  });
  ASSERT_TRUE((*sim.state().create(boxKey()))->write_value("AUXmute", 0));
  start();
  cycles(2);
  view.log.clear();
  set([](sim::BoxState& s) { s.aux = 0; });
  ASSERT_TRUE(pump_until([&] { return !view.log.empty(); }));
  cycles(1);
  EXPECT_EQ(view.imageButtonBitmaps(item::kAuxIcon), (Icons{133, 133, 158}));
  EXPECT_TRUE(view.isControlEnabled(item::kAuxIcon));
  EXPECT_TRUE(view.isControlEnabled(item::kAuxSlider));

  // The fallback goes away while the aux jack stays empty: now the channel is unavailable.
  set([](sim::BoxState& s) { s.aux_fallback = 0; });
  ASSERT_TRUE(pump_until([&] {
    return view.imageButtonBitmaps(item::kAuxIcon) == Icons{158, 158, 158};
  }));
  EXPECT_FALSE(view.isControlEnabled(item::kAuxSlider));
  EXPECT_FALSE(view.isControlEnabled(item::kAuxIcon));
  // ... and comes back: the mute state is read and the available look returns.
  set([](sim::BoxState& s) { s.aux_fallback = 1; });
  ASSERT_TRUE(pump_until([&] { return view.isControlEnabled(item::kAuxSlider); }));
  EXPECT_EQ(view.imageButtonBitmaps(item::kAuxIcon), (Icons{133, 133, 158}));
}

TEST_F(PollTest, WithoutADeviceEachCycleDisablesHeadphoneAndMicrophoneOnly) {
  start();
  view.enableControl(item::kHeadphoneSlider, true);
  view.enableControl(item::kAuxSlider, true);
  cycles(2);
  EXPECT_FALSE(view.isControlEnabled(item::kHeadphoneSlider));
  EXPECT_FALSE(view.isControlEnabled(item::kMicIcon));
  EXPECT_TRUE(view.isControlEnabled(item::kAuxSlider));
}

TEST_F(PollTest, UnsupportedJackReadsAreRetriedFiveTimesWithPauses) {
  kit = plug(2);  // no jack-state reads on this type
  start();
  clock.clear();
  cycles(2);
  const auto waits = clock.waits();
  const auto count = [&](int ms) {
    return std::count(waits.begin(), waits.end(), milliseconds(ms));
  };
  EXPECT_GE(count(100), 10);  // 5 for the headset and 5 for the aux read, per cycle
  EXPECT_GE(count(50), 1);
  EXPECT_GE(count(1000), 1);
}

TEST_F(PollTest, PausesNestAndParkTheThreadWhileTheUiKeepsServing) {
  kit = plug(0);
  start();
  PollThread& poll = logic->pollThread();
  cycles(1);
  poll.pausePollThread();  // on this (the user-interface) thread; serves the thread's changes
  EXPECT_TRUE(poll.parked());
  poll.pausePollThread();
  poll.resumePollThread();
  const int parked_at = poll.cycles();
  std::this_thread::sleep_for(milliseconds(300));
  view.pump();
  EXPECT_EQ(poll.cycles(), parked_at);  // still paused: one pause is left
  poll.resumePollThread();
  cycles(1);
}

TEST_F(PollTest, PauseWhileTheThreadWaitsForAControlChangeReturnsOnceParked) {
  kit = plug(5);
  start();
  cycles(1);
  set([](sim::BoxState& s) { s.headset = 0; });
  // Do not pump: the thread soon waits for its control changes. The pause serves them.
  std::this_thread::sleep_for(milliseconds(400));
  logic->pollThread().pausePollThread();
  EXPECT_TRUE(logic->pollThread().parked());
  logic->pollThread().resumePollThread();
  ASSERT_TRUE(pump_until([&] {
    return view.imageButtonBitmaps(item::kHeadphoneIcon) == Icons{156, 156, 156};
  }));
}

TEST_F(PollTest, StoppingForGoodLeavesTheControlsAlone) {
  kit = plug(5);
  start();
  cycles(1);
  logic->pollThread().stop();
  EXPECT_FALSE(logic->pollThread().running());
  view.log.clear();
  set([](sim::BoxState& s) { s.headset = 0; });
  std::this_thread::sleep_for(milliseconds(300));
  view.pump();
  EXPECT_TRUE(view.log.empty());
}

// A transfer that sends: its operation, selector and bytes.
using Sent = std::set<std::pair<std::string, std::vector<std::uint8_t>>>;
std::pair<std::string, std::vector<std::uint8_t>> sending(const WireRecord& r) {
  return {r.op + ":" + std::to_string(r.sel.value_or(0)), r.data};
}
bool isGet(const WireRecord& r) {
  return r.op.find("get") != std::string::npos || (r.flags && (*r.flags & kPropertyGet) != 0);
}

// What the cycles since the wire was cleared sent; gets answer and send nothing.
Sent sent(sim::SimPlatform& sim) {
  Sent out;
  for (const WireRecord& r : sim.wire().records()) {
    if (!isGet(r)) {
      out.insert(sending(r));
    }
  }
  return out;
}

// The writes among the transfers since the wire was cleared: a property set, a custom write,
// or anything else a quiet cycle's reads (`reads`) never send.
std::vector<std::string> writes(sim::SimPlatform& sim, const Sent& reads) {
  std::vector<std::string> out;
  for (const WireRecord& r : sim.wire().records()) {
    const bool property_set = r.flags && (*r.flags & kPropertySet) != 0;
    const bool custom_write = r.op == "xu.set" && r.sel == bridge::vireo::kCustomWrite;
    if (property_set || custom_write || (!isGet(r) && reads.count(sending(r)) == 0)) {
      out.push_back(sending(r).first);
    }
  }
  return out;
}

struct FollowCase {
  int type;
  bool hdcp;  // the type's HDCP state can be read and switched
};
class FollowTest : public PollTest, public ::testing::WithParamInterface<FollowCase> {};

// Another program (the command line, as the user types) changes the box's HDCP state, a
// volume and a mute while the dialog runs: the next whole cycle shows the box's values,
// icons and mute states included, and sends nothing a quiet cycle does not send (its reads).

TEST_P(FollowTest, ValuesAnotherProgramChangedAreShownAfterOneCycleWithoutAWrite) {
  const FollowCase c = GetParam();
  {
    kit = c.type == 6 ? plug_old_hid_only_box() : plug(c.type);
    set([](sim::BoxState& s) {
      s.hdcp = 1;
      s.headphone_volume = 9;
      s.mic_mute = 0;
    });
    start();
    cycles(2);
    ASSERT_EQ(view.sliderPosition(item::kHeadphoneSlider), 9);
    ASSERT_FALSE(view.isChecked(item::kMicMute));
    sim.wire().clear();
    cycles(2);  // quiet: what a cycle reads
    const auto reads = sent(sim);
    const int posts = view.posts();
    EXPECT_EQ(posts, view.posts());

    set([](sim::BoxState& s) {
      s.hdcp = 0;
      s.headphone_volume = 4;
      s.mic_mute = 1;
    });
    sim.wire().clear();
    cycles(2);  // the second begins once a whole cycle ran after the change
    EXPECT_EQ(view.sliderPosition(item::kHeadphoneSlider), 4);
    EXPECT_TRUE(view.isChecked(item::kMicMute));
    EXPECT_TRUE(logic->mutes()[AudioChannel::kMicrophone].load());
    EXPECT_EQ(view.imageButtonBitmaps(item::kMicIcon), (Icons{138, 138, 157}));
    EXPECT_FALSE(view.isControlEnabled(item::kMicSlider));
    EXPECT_EQ(view.sliderPrimaryColor(item::kMicSlider), kGrey);
    if (c.hdcp) {
      EXPECT_FALSE(view.isChecked(item::kHdcpCheck));
      EXPECT_TRUE(view.isChecked(item::kRadioDefault));
    }
    EXPECT_EQ(view.posts(), posts + 1);  // in one task
    EXPECT_EQ(writes(sim, reads), std::vector<std::string>{});
    // The box keeps what the other program left; the dialog stores nothing.
    const sim::BoxState now = kit.box->state();
    EXPECT_EQ(now.headphone_volume, 4);
    EXPECT_EQ(now.mic_mute, 1);
    EXPECT_FALSE(stored("HeadPhone").has_value());
    EXPECT_FALSE(stored("MICmute").has_value());

    // Once shown, the values cost no further update.
    cycles(2);
    EXPECT_EQ(view.posts(), posts + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(DeviceTypes, FollowTest,
                         ::testing::Values(FollowCase{0, true}, FollowCase{5, true},
                                           FollowCase{6, true}, FollowCase{1, false}),
                         [](const ::testing::TestParamInfo<FollowCase>& param) {
                           return "Type" + std::to_string(param.param.type);
                         });

// The muted auxiliary channel unmuted elsewhere: icon, colour and slider follow; a mute that
// changes on an unplugged headset changes only the check box.
TEST_F(PollTest, AMuteChangedElsewhereFollowsTheChannelsAvailability) {
  kit = plug(0);
  set([](sim::BoxState& s) {
    s.aux_mute = 1;
    s.headset = 0;
    s.headphone_mute = 0;
  });
  start();
  cycles(2);
  ASSERT_FALSE(view.isControlEnabled(item::kAuxSlider));
  set([](sim::BoxState& s) {
    s.aux_mute = 0;
    s.headphone_mute = 1;
  });
  cycles(2);
  EXPECT_EQ(view.imageButtonBitmaps(item::kAuxIcon), (Icons{133, 133, 158}));
  EXPECT_TRUE(view.isControlEnabled(item::kAuxSlider));
  EXPECT_EQ(view.sliderPrimaryColor(item::kAuxSlider), kOrange);
  EXPECT_FALSE(view.isChecked(item::kAuxMute));
  EXPECT_TRUE(view.isChecked(item::kHeadphoneMute));
  EXPECT_EQ(view.imageButtonBitmaps(item::kHeadphoneIcon), (Icons{156, 156, 156}));
  EXPECT_FALSE(view.isControlEnabled(item::kHeadphoneIcon));
}

// While the user drags a slider, the cycles leave the values alone; once the drag ends, the
// user's value goes to the box and stays on screen.
TEST_F(PollTest, ASliderUnderTheUsersHandIsNotMoved) {
  kit = plug(0);
  start();
  cycles(2);
  logic->onScroll(item::kHeadphoneSlider, SliderChange::kDragging);
  set([](sim::BoxState& s) { s.headphone_volume = 2; });
  sim.wire().clear();
  cycles(3);
  EXPECT_EQ(view.sliderPosition(item::kHeadphoneSlider), 9);
  view.setSliderPosition(item::kHeadphoneSlider, 12);
  logic->onScroll(item::kHeadphoneSlider, SliderChange::kDragEnded);
  cycles(2);
  EXPECT_EQ(view.sliderPosition(item::kHeadphoneSlider), 12);
  EXPECT_EQ(kit.box->state().headphone_volume, 12);
}

}  // namespace
}  // namespace qorvane::ui::testing
