#include "ui/logic/main_dialog_logic.h"

#include <system_error>
#include <thread>

#include "app/access_advice.h"
#include "sim/boxes/bridge_box.h"
#include "sim/boxes/hid_only_box.h"
#include "tests/ui_logic/logic_fixture.h"

namespace qorvane::ui::testing {
namespace {

using std::chrono::milliseconds;
using Icons = ImageButtonBitmaps;

TEST_F(LogicTest, WithoutABoxTheDialogShowsTheNoDeviceState) {
  start();
  EXPECT_EQ(view.caption, "Qorvane (No device connected)");
  EXPECT_EQ(view.taskbar, "Qorvane");
  EXPECT_FALSE(logic->devicePresent());
  EXPECT_TRUE(view.isChecked(item::kHdcpCheck));
  EXPECT_FALSE(view.isControlEnabled(item::kHdcpCheck));
  EXPECT_FALSE(view.isControlEnabled(item::kSetAsDefault));
  EXPECT_TRUE(view.isChecked(item::kRadioDefault));
  EXPECT_EQ(view.sliderPosition(item::kMicSlider), 6);
  EXPECT_EQ(view.sliderPosition(item::kAuxSlider), 6);
  EXPECT_EQ(view.sliderPosition(item::kHeadphoneSlider), 9);
  EXPECT_EQ(view.imageButtonBitmaps(item::kHeadphoneIcon), (Icons{156, 156, 156}));
  EXPECT_EQ(view.imageButtonBitmaps(item::kMicIcon), (Icons{157, 157, 157}));
  EXPECT_EQ(view.imageButtonBitmaps(item::kAuxIcon), (Icons{158, 158, 158}));
  EXPECT_TRUE(view.isChecked(item::kLegendEnable));
  EXPECT_FALSE(view.isChecked(item::kLegendDisable));
  EXPECT_EQ(view.title_height, 32);
  EXPECT_EQ(view.small_icon, kProgramIcon);
  EXPECT_EQ(view.ranges_[item::kHeadphoneSlider], (std::pair{0, 27}));
  EXPECT_TRUE(view.ticks_[item::kMicSlider]);
  EXPECT_FALSE(view.ticks_[item::kHeadphoneSlider]);
  EXPECT_EQ(view.timers_started, 0);
  EXPECT_TRUE(sim.state().empty());  // nothing opened, nothing stored
  // Nothing of the identity on the bus: the probe did not wait for a box to settle.
  EXPECT_EQ(std::find(clock.sleeps().begin(), clock.sleeps().end(), milliseconds(500)),
            clock.sleeps().end());
}

// A configured box that this user may not open is not "no device": the caption says so and
// its tooltip gives the fix the command line gives; once the box opens, both go.
TEST_F(LogicTest, ABoxThisUserMayNotOpenIsNamedWithItsFix) {
  sim::BoxKit kit = sim::make_box(6, kVendor, kProduct, {});
  for (auto& d : kit.devices) {
    for (auto& hid : d.hid) {
      hid.openable = false;
    }
    ids.push_back(sim.bus().plug(d));
  }
  start();
  EXPECT_EQ(view.caption, "Qorvane (No access to the box)");
  const std::string tip = view.toolTip(item::kCaption);
  EXPECT_NE(tip.find("plugged in, but this user may not open it"), std::string::npos) << tip;
  EXPECT_NE(tip.find(app::access_fix("")), std::string::npos) << tip;
  EXPECT_FALSE(view.isControlEnabled(item::kHdcpCheck));

  unplug_all();
  plug(0);
  ASSERT_TRUE(pump_until([&] { return view.caption == "Qorvane"; }));
  EXPECT_EQ(view.toolTip(item::kCaption), "");
}

// A box that cannot switch HDCP shows its check box off and disabled, and says why.
TEST_F(LogicTest, ABoxWithoutAnHdcpSwitchSaysWhy) {
  for (const int type : {1, 3}) {
    plug(type);
    start();
    EXPECT_FALSE(view.isControlEnabled(item::kHdcpCheck)) << type;
    EXPECT_FALSE(view.isChecked(item::kHdcpCheck)) << type;
    EXPECT_EQ(view.toolTip(item::kHdcpCheck), "This box has no HDCP switch.") << type;
    logic.reset();
    unplug_all();
  }
  plug(0);
  start();
  EXPECT_TRUE(view.isControlEnabled(item::kHdcpCheck));
  EXPECT_EQ(view.toolTip(item::kHdcpCheck), "");
}

TEST_F(LogicTest, TitleStripFollowsTheDisplayResolution) {
  for (const auto& [dpi, height] : {std::pair{96, 32}, {120, 40}, {144, 48}, {192, 64}}) {
    view.dpi = dpi;
    start();
    EXPECT_EQ(view.title_height, height) << dpi;
    logic.reset();
  }
}

// A user who never chose anything: the box keeps what it holds (no mute, no volume written)
// and the dialog shows it.
TEST_F(LogicTest, FirstRunWritesNothingAndShowsWhatTheBoxHolds) {
  auto kit = plug(0);
  std::dynamic_pointer_cast<sim::BridgeBox>(kit.box)->chip()->set_controller_register(0x01A0, 0x80);
  sim::BoxState s = kit.box->state();
  s.headphone_volume = 3;
  s.aux_mute = 1;
  kit.box->set_state(s);
  start();
  EXPECT_EQ(view.caption, "Qorvane");
  EXPECT_EQ(logic->modelCode(), device::ModelCode{0});
  const sim::BoxState after = kit.box->state();
  EXPECT_EQ(after.headphone_volume, 3);
  EXPECT_EQ(after.mic_volume, 6);
  EXPECT_EQ(after.aux_volume, 6);
  EXPECT_EQ(after.headphone_mute, 0);
  EXPECT_EQ(after.mic_mute, 0);
  EXPECT_EQ(after.aux_mute, 1);
  EXPECT_EQ(view.sliderPosition(item::kHeadphoneSlider), 3);
  EXPECT_EQ(view.sliderPosition(item::kMicSlider), 6);
  EXPECT_EQ(view.sliderPosition(item::kAuxSlider), 6);
  EXPECT_TRUE(view.isChecked(item::kHdcpCheck));
  EXPECT_TRUE(view.isChecked(item::kRadioLumora));
  EXPECT_TRUE(view.isControlEnabled(item::kSetAsDefault));
  EXPECT_EQ(view.imageButtonBitmaps(item::kAuxIcon), (Icons{134, 134, 158}));
  EXPECT_FALSE(view.isControlEnabled(item::kAuxSlider));  // muted on the box
  EXPECT_TRUE(logic->mutes()[AudioChannel::kAux].load());
  EXPECT_FALSE(logic->mutes()[AudioChannel::kHeadphone].load());
  EXPECT_TRUE(sim.state().has_key(boxKey()));
  EXPECT_FALSE(stored("HeadPhone"));
  EXPECT_FALSE(stored("HDCP"));
}

// Boxes without an HDCP switch show the check box off and disabled.
class NoHdcpSwitchTest : public LogicTest, public ::testing::WithParamInterface<int> {};

TEST_P(NoHdcpSwitchTest, TheCheckBoxIsOffAndDisabled) {
  auto kit = plug(GetParam());
  start();
  EXPECT_EQ(view.caption, "Qorvane");
  EXPECT_FALSE(view.isChecked(item::kHdcpCheck));
  EXPECT_FALSE(view.isControlEnabled(item::kHdcpCheck));
}

INSTANTIATE_TEST_SUITE_P(Types, NoHdcpSwitchTest, ::testing::Values(1, 3));

TEST_F(LogicTest, StoredValuesAreWrittenAndTheHdcpChoiceGoesToABoxThatDiffers) {
  auto kit = plug(5);
  auto key = sim.state().create(boxKey());
  ASSERT_TRUE(key);
  ASSERT_TRUE((*key)->write_value("HeadPhone", 0x105));  // the low byte counts
  ASSERT_TRUE((*key)->write_value("MIC", 0xFFFFFFFF));   // no stored value
  ASSERT_TRUE((*key)->write_value("AUXmute", 0));
  ASSERT_TRUE((*key)->write_value("HDCP", 7));
  sim::BoxState s = kit.box->state();
  s.hdcp = 0;
  kit.box->set_state(s);
  start();
  EXPECT_EQ(kit.box->state().headphone_volume, 5);
  EXPECT_EQ(kit.box->state().mic_volume, 6);  // as the box held it
  EXPECT_EQ(kit.box->state().aux_volume, 6);
  EXPECT_EQ(kit.box->state().aux_mute, 0);
  EXPECT_TRUE(view.isChecked(item::kHdcpCheck));
  EXPECT_EQ(kit.box->state().hdcp, 1);  // the box held the other state
  EXPECT_EQ(view.sliderPrimaryColor(item::kAuxSlider), kOrange);
  EXPECT_TRUE(view.isControlEnabled(item::kAuxSlider));
}

TEST_F(LogicTest, TheHidOnlyBoxShowsItsOwnValues) {
  auto kit = plug_old_hid_only_box();
  ASSERT_TRUE((*sim.state().create(boxKey()))->write_value("HeadPhone", 3));
  start();
  EXPECT_EQ(logic->modelCode(), device::kHidOnlyModelCode);
  EXPECT_EQ(view.sliderPosition(item::kHeadphoneSlider), 20);
  EXPECT_EQ(kit.box->state().headphone_volume, 20);  // nothing written
  // An old command set: the HDCP key is switched on through the raw report, and the check
  // box shows what the box holds after it.
  EXPECT_TRUE(view.isChecked(item::kHdcpCheck));
  EXPECT_EQ(device.command_set_in_use(), device::CommandSet::kRawOnly);
  EXPECT_EQ(kit.box->state().hdcp, 1);
}

// The Qt dialog starts the probe pass before it makes its controls: the pass runs on a
// thread of its own (the settle wait is not the user-interface thread's) and leaves the
// dialog as a pass made inside initialize() does, without a box and with one.
TEST_F(LogicTest, AProbeStartedEarlyRunsOnItsOwnThreadWithTheSameOutcome) {
  const auto settled_off_this_thread = [&] {
    const auto sleeps = clock.sleeps();
    const auto sleepers = clock.sleepers();
    bool settled = false;
    for (std::size_t i = 0; i < sleeps.size(); ++i) {
      if (sleeps[i] == milliseconds(500)) {
        settled = true;
        if (sleepers[i] == std::this_thread::get_id()) {
          return false;
        }
      }
    }
    return settled;
  };
  start({}, true);
  EXPECT_EQ(view.caption, "Qorvane (No device connected)");
  EXPECT_FALSE(logic->devicePresent());
  EXPECT_FALSE(view.isControlEnabled(item::kHdcpCheck));
  EXPECT_TRUE(clock.sleeps().empty());  // nothing on the bus: nothing to settle

  logic.reset();
  clock.clear();
  auto kit = plug_old_hid_only_box();
  start({}, true);
  EXPECT_EQ(view.caption, "Qorvane");
  EXPECT_TRUE(logic->devicePresent());
  EXPECT_EQ(logic->modelCode(), device::kHidOnlyModelCode);
  EXPECT_EQ(view.sliderPosition(item::kHeadphoneSlider), 20);
  EXPECT_TRUE(view.isChecked(item::kHdcpCheck));  // switched on by the raw report
  EXPECT_TRUE(view.isControlEnabled(item::kHdcpCheck));
  EXPECT_TRUE(settled_off_this_thread());
}

TEST_F(LogicTest, NoHeadsetLeavesHeadphoneAndMicrophoneDisabledInRed) {
  auto kit = plug(0);
  sim::BoxState s = kit.box->state();
  s.headset = 0;
  kit.box->set_state(s);
  start();
  for (const int id : {item::kHeadphoneMute, item::kHeadphoneIcon, item::kHeadphoneSlider,
                       item::kMicMute, item::kMicIcon, item::kMicSlider}) {
    EXPECT_FALSE(view.isControlEnabled(id)) << id;
  }
  EXPECT_EQ(view.imageButtonBitmaps(item::kHeadphoneIcon), (Icons{156, 156, 156}));
  EXPECT_EQ(view.imageButtonBitmaps(item::kMicIcon), (Icons{157, 157, 157}));
  EXPECT_EQ(view.sliderPrimaryColor(item::kMicSlider), kGrey);
}

TEST_F(LogicTest, HdcpControlsWriteTheBoxAndStoreTheChoice) {
  auto kit = plug(0);
  start();
  view.click(item::kHdcpCheck, true);  // unchecks
  EXPECT_EQ(kit.box->state().hdcp, 0);
  EXPECT_EQ(stored("HDCP"), 0U);
  view.click(item::kHdcpCheck, true);
  EXPECT_EQ(kit.box->state().hdcp, 1);
  EXPECT_EQ(stored("HDCP"), 1U);
  view.click(item::kRadioDefault);
  EXPECT_EQ(kit.box->state().hdcp, 0);
  EXPECT_EQ(stored("HDCP"), 0U);
  EXPECT_TRUE(view.isChecked(item::kHdcpCheck));  // the radio buttons leave the check box
  view.click(item::kRadioLumora);
  EXPECT_EQ(stored("HDCP"), 1U);
  // "Set as default" applies Enable_HDCP_KEY=0 but keeps the stored choice.
  view.click(item::kSetAsDefault);
  EXPECT_FALSE(view.isChecked(item::kHdcpCheck));
  EXPECT_EQ(kit.box->state().hdcp, 0);
  EXPECT_EQ(stored("HDCP"), 1U);
  // ... also once the file is gone: the value read earlier still counts.
  std::filesystem::remove(dir / "setting.cfg");
  view.click(item::kHdcpCheck, true);
  view.click(item::kSetAsDefault);
  EXPECT_FALSE(view.isChecked(item::kHdcpCheck));
}

// A system out of threads: the dialog runs without its poll thread, the controls still work
// and it closes cleanly.
TEST_F(LogicTest, WithoutAPollThreadTheDialogStillWorks) {
  auto kit = plug(0);
  start([](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  EXPECT_FALSE(logic->pollThread().running());
  EXPECT_EQ(view.caption, MainDialogLogic::kConnected);
  view.click(item::kHdcpCheck, true);
  EXPECT_EQ(kit.box->state().hdcp, 0);
  EXPECT_EQ(stored("HDCP"), 0U);
  view.click(item::kAuxIcon);  // pauses and resumes the absent thread
  EXPECT_EQ(kit.box->state().aux_mute, 1);
  logic.reset();
}

TEST_F(LogicTest, SaveAndExitSavesOnlyOnTheHidOnlyBox) {
  auto kit = plug(6);
  start();
  view.click(item::kSaveAndExit);
  EXPECT_EQ(std::dynamic_pointer_cast<sim::HidOnlyBox>(kit.box)->saves(), 1);
  EXPECT_EQ(view.destroyed, 1);
  EXPECT_FALSE(logic->pollThread().running());
}

TEST_F(LogicTest, CloseWithoutABoxTouchesNeitherBoxNorStore) {
  start();
  view.click(item::kCloseButton);
  EXPECT_EQ(view.destroyed, 1);
  EXPECT_TRUE(sim.state().empty());
  view.click(item::kMinimizeButton);
  EXPECT_EQ(view.minimized, 1);
}

TEST_F(LogicTest, IconButtonsToggleMuteKeepingEverythingInStep) {
  auto kit = plug(0);
  start();
  ASSERT_FALSE(logic->mutes()[AudioChannel::kAux].load());
  view.click(item::kAuxIcon);
  EXPECT_TRUE(logic->mutes()[AudioChannel::kAux].load());
  EXPECT_EQ(kit.box->state().aux_mute, 1);
  EXPECT_EQ(view.sliderPrimaryColor(item::kAuxSlider), kGrey);
  EXPECT_EQ(stored("AUXmute"), 1U);
  EXPECT_EQ(view.imageButtonBitmaps(item::kAuxIcon), (Icons{134, 134, 158}));
  view.click(item::kAuxIcon);
  EXPECT_FALSE(logic->mutes()[AudioChannel::kAux].load());
  EXPECT_EQ(kit.box->state().aux_mute, 0);
  EXPECT_TRUE(view.isControlEnabled(item::kAuxSlider));
  EXPECT_EQ(view.sliderPrimaryColor(item::kAuxSlider), kOrange);
  EXPECT_EQ(stored("AUXmute"), 0U);
  EXPECT_EQ(view.imageButtonBitmaps(item::kAuxIcon), (Icons{133, 133, 158}));

  const auto before = view.imageButtonBitmaps(item::kHeadphoneIcon);
  view.click(item::kHeadphoneIcon);
  view.click(item::kHeadphoneIcon);
  EXPECT_EQ(view.imageButtonBitmaps(item::kHeadphoneIcon), before);
  EXPECT_FALSE(logic->mutes()[AudioChannel::kHeadphone].load());
}

TEST_F(LogicTest, MuteCheckBoxesWriteAndStoreButLeaveTheMuteState) {
  auto kit = plug(0);
  start();
  const auto icon = view.imageButtonBitmaps(item::kHeadphoneIcon);
  view.click(item::kHeadphoneMute, true);  // checks: muted
  EXPECT_EQ(kit.box->state().headphone_mute, 1);
  EXPECT_EQ(stored("HeadPhonemute"), 1U);
  EXPECT_FALSE(logic->mutes()[AudioChannel::kHeadphone].load());
  EXPECT_EQ(view.imageButtonBitmaps(item::kHeadphoneIcon), icon);

  // The box refuses the auxiliary mute: stored anyway, slider left as it was.
  const bool slider_enabled = view.isControlEnabled(item::kAuxSlider);
  sim.bus().faults().add(sim::FaultRule{"", "", std::nullopt, sim::FaultAction::kFail});
  view.click(item::kAuxMute, true);
  EXPECT_EQ(stored("AUXmute"), view.isChecked(item::kAuxMute) ? 1U : 0U);
  EXPECT_EQ(view.isControlEnabled(item::kAuxSlider), slider_enabled);
}

struct ScrollCase {
  SliderChange code;
  bool sends;
};

class SliderTest : public LogicTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(SliderTest, OnlyStepsAndTheEndOfADragSendTheVolume) {
  auto kit = plug(0);
  start();
  const int before = kit.box->state().mic_volume;
  view.scroll(item::kMicSlider, 13, GetParam().code);
  EXPECT_EQ(kit.box->state().mic_volume, GetParam().sends ? 13 : before);
  EXPECT_EQ(stored("MIC"), GetParam().sends ? std::optional<std::uint32_t>(13) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Codes, SliderTest,
                         ::testing::Values(ScrollCase{SliderChange::kStepDown, true},
                                           ScrollCase{SliderChange::kStepUp, true},
                                           ScrollCase{SliderChange::kPageDown, true},
                                           ScrollCase{SliderChange::kPageUp, true},
                                           ScrollCase{SliderChange::kDragEnded, true},
                                           ScrollCase{SliderChange::kDragging, false},
                                           ScrollCase{SliderChange::kToMinimum, false},
                                           ScrollCase{SliderChange::kToMaximum, false},
                                           ScrollCase{SliderChange::kEnded, false}));

TEST_F(LogicTest, ABoxPluggedInLaterIsRestoredAndItsSettingsAreKept) {
  start();
  ASSERT_EQ(view.caption, "Qorvane (No device connected)");
  auto kit = plug(0);
  ASSERT_TRUE(pump_until([&] { return view.caption == "Qorvane"; }));
  EXPECT_TRUE(view.isControlEnabled(item::kHdcpCheck));
  EXPECT_TRUE(view.isControlEnabled(item::kSetAsDefault));
  EXPECT_TRUE(view.isControlEnabled(item::kAuxSlider));
  // The key is open now: what the user sets is stored.
  view.click(item::kHdcpCheck, true);
  EXPECT_EQ(stored("HDCP"), view.isChecked(item::kHdcpCheck) ? 1U : 0U);
}

TEST_F(LogicTest, UnpluggingWaitsAndThenShowsTheNoDeviceState) {
  plug(0);
  start();
  clock.clear();
  unplug_all();
  ASSERT_TRUE(pump_until([&] { return view.caption == "Qorvane (No device connected)"; }));
  EXPECT_NE(std::find(clock.sleeps().begin(), clock.sleeps().end(), milliseconds(1000)),
            clock.sleeps().end());
  EXPECT_EQ(view.imageButtonBitmaps(item::kHeadphoneIcon), (Icons{156, 156, 156}));
  EXPECT_EQ(view.imageButtonBitmaps(item::kAuxIcon), (Icons{158, 158, 158}));
  for (const int id :
       {item::kAuxSlider, item::kMicSlider, item::kHeadphoneSlider, item::kMicIcon, item::kAuxIcon,
        item::kHeadphoneIcon, item::kSetAsDefault, item::kHdcpCheck}) {
    EXPECT_FALSE(view.isControlEnabled(id)) << id;
  }
  EXPECT_FALSE(logic->devicePresent());
}

TEST_F(LogicTest, AnUnrelatedDeviceReprobesAndRestoresWithoutChangingTheCaption) {
  auto kit = plug(0);
  ASSERT_TRUE((*sim.state().create(boxKey()))->write_value("MIC", 4));
  start();
  sim::BoxState s = kit.box->state();
  s.mic_volume = 1;  // the restore writes the stored value back
  kit.box->set_state(s);
  sim::VirtualUsbDevice mouse;
  mouse.vendor_id = 0x046D;
  mouse.product_id = 0xC077;
  const auto id = sim.bus().plug(mouse);
  ASSERT_TRUE(pump_until([&] { return kit.box->state().mic_volume == 4; }));
  EXPECT_EQ(view.caption, "Qorvane");
  sim.bus().unplug(id);
  view.log.clear();
  ASSERT_TRUE(pump_until([&] { return logic->pollThread().cycles() > 0; }));
  EXPECT_EQ(view.caption, "Qorvane");
  EXPECT_TRUE(logic->devicePresent());
}

}  // namespace
}  // namespace qorvane::ui::testing
