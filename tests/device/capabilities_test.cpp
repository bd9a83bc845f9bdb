// What capabilities_of claims for each device type, checked against what the simulated box of
// that type does: a claimed command must reach the box and change (or read) its state; an
// unclaimed one must be refused before anything is sent.
#include <gtest/gtest.h>

#include "device/device_types.h"
#include "tests/device/device_fixture.h"

namespace qorvane::device::testing {
namespace {

class CapabilitiesOfEveryType : public DeviceFixture, public ::testing::WithParamInterface<int> {
 protected:
  // Runs `op`; when unclaimed it must fail as not supported with nothing on the wire.
  template <typename Op>
  void expect_refused_unsent(const char* what, Op&& op) {
    sim.wire().clear();
    const Result<void> r = op();
    ASSERT_FALSE(r.ok()) << what << " is not claimed, but went through";
    EXPECT_EQ(r.error().kind, ErrorKind::kNotSupported) << what;
    EXPECT_TRUE(wire().empty()) << what << " sent something";
  }
};

std::uint8_t& volume_in(sim::BoxState& s, AudioChannel c) {
  return c == AudioChannel::kHeadphone    ? s.headphone_volume
         : c == AudioChannel::kMicrophone ? s.mic_volume
                                          : s.aux_volume;
}
std::uint8_t& mute_in(sim::BoxState& s, AudioChannel c) {
  return c == AudioChannel::kHeadphone    ? s.headphone_mute
         : c == AudioChannel::kMicrophone ? s.mic_mute
                                          : s.aux_mute;
}
std::uint8_t& jack_in(sim::BoxState& s, Jack j) {
  return j == Jack::kHeadset ? s.headset : j == Jack::kAux ? s.aux : s.aux_fallback;
}

TEST_P(CapabilitiesOfEveryType, MatchWhatTheBoxTakes) {
  const auto type = static_cast<DeviceType>(GetParam());
  auto box = open(GetParam());
  const DeviceCapabilities caps = capabilities_of(type);
  if (type == DeviceType::kHidOnly) {
    control.use_command_set(control.command_set().value_or(CommandSet::kRawOnly));
  }

  // HDCP: a claimed write switches the box's key, a claimed read sees it.
  ASSERT_EQ(box->state().hdcp, 1);
  if (caps.hdcp_write) {
    ASSERT_TRUE(control.write_hdcp(false).ok());
    EXPECT_EQ(box->state().hdcp, 0);
  } else {
    expect_refused_unsent("HDCP write", [&] { return control.write_hdcp(false); });
    EXPECT_EQ(box->state().hdcp, 1);
  }
  if (caps.hdcp_read) {
    const ByteView hdcp = control.read_hdcp();
    ASSERT_TRUE(hdcp.ok());
    EXPECT_EQ(hdcp.value_or(9), box->state().hdcp);
  } else {
    expect_refused_unsent("HDCP read", [&] { return ByteView(control.read_hdcp()).status; });
  }

  if (caps.save) {
    EXPECT_TRUE(control.save_settings().ok());
  } else {
    expect_refused_unsent("save", [&] { return control.save_settings(); });
  }

  for (const AudioChannel ch :
       {AudioChannel::kHeadphone, AudioChannel::kMicrophone, AudioChannel::kAux}) {
    SCOPED_TRACE(static_cast<int>(ch));
    const ChannelCapabilities& cc = caps.channel(ch);
    if (cc.volume) {
      // Both ends of the claimed range reach the box and read back.
      for (const int step : {cc.volume->max, cc.volume->min}) {
        ASSERT_TRUE(control.write_volume(ch, static_cast<std::uint8_t>(step)).ok()) << step;
        sim::BoxState s = box->state();
        EXPECT_EQ(volume_in(s, ch), step);
        const ByteView read = control.read_volume(ch);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read.value_or(99), step);
      }
    } else {
      expect_refused_unsent("volume write", [&] { return control.write_volume(ch, 1); });
      expect_refused_unsent("volume read", [&] { return control.read_volume(ch).status; });
    }
    if (cc.mute) {
      ASSERT_TRUE(control.write_mute(ch, true).ok());
      sim::BoxState s = box->state();
      EXPECT_EQ(mute_in(s, ch), 1);
      const ByteView read = control.read_mute(ch);
      ASSERT_TRUE(read.ok());
      EXPECT_EQ(read.value_or(0), 1);
    } else {
      expect_refused_unsent("mute write", [&] { return control.write_mute(ch, true); });
    }
  }

  // Jacks: a claimed read follows the box's jack, both ways.
  const std::pair<Jack, bool> jacks[] = {{Jack::kHeadset, caps.headset_jack},
                                         {Jack::kAux, caps.aux_jack},
                                         {Jack::kAuxFallback, caps.aux_fallback}};
  for (const auto& [jack, claimed] : jacks) {
    SCOPED_TRACE(static_cast<int>(jack));
    if (!claimed) {
      expect_refused_unsent("jack read", [&, j = jack] { return control.read_jack(j).status; });
      continue;
    }
    for (const int plugged : {1, 0}) {
      sim::BoxState s = box->state();
      jack_in(s, jack) = static_cast<std::uint8_t>(plugged);
      box->set_state(s);
      const ByteView read = control.read_jack(jack);
      ASSERT_TRUE(read.ok());
      EXPECT_EQ(read.value_or(7) != 0, plugged != 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, CapabilitiesOfEveryType, ::testing::Range(0, 7));

}  // namespace
}  // namespace qorvane::device::testing
