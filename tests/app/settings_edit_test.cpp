#include "app/settings_edit.h"

#include <string>

#include <gtest/gtest.h>

namespace qorvane::app {
namespace {

using Outcome = IdentityAddition::Outcome;

constexpr DeviceIdentity kNew{0x1B3F, 0x2248};

// Twenty identities, the most that are read.
std::string twenty() {
  std::string text = "DevIDNum=20\n";
  for (int i = 0; i < DeviceIdentityList::kSlots; ++i) {
    text +=
        "DevDrvID" + std::to_string(i) + "=USB\\VID_1111&PID_" + std::to_string(1000 + i) + "\n";
  }
  return text;
}

struct AddCase {
  const char* name;
  std::string before;
  Outcome outcome;
  std::string after;  // the whole file afterwards
  std::size_t slot;
};

std::ostream& operator<<(std::ostream& os, const AddCase& c) { return os << c.name; }

const AddCase kAdds[] = {
    {"NewFile", "", Outcome::kAdded, "DevIDNum=1\nDevDrvID0=USB\\VID_1B3F&PID_2248\n", 0},
    {"SampleGetsTheNextSlotAndItsCountRaised",
     "DevIDNum=1\nDevDrvID0=USB\\VID_2E7A&PID_0C01\nEnable_HDCP_KEY=1\n", Outcome::kAdded,
     "DevIDNum=2\nDevDrvID0=USB\\VID_2E7A&PID_0C01\nEnable_HDCP_KEY=1\n"
     "DevDrvID1=USB\\VID_1B3F&PID_2248\n",
     1},
    // Every other byte stays: comments, CR LF endings, a last line without its ending.
    {"OtherLinesAndCrLfStay",
     "# my boxes\r\nDevIDNum=1\r\nDevDrvID0=USB\\VID_2E7A&PID_0C01\r\nEnable_HDCP_KEY=0",
     Outcome::kAdded,
     "# my boxes\r\nDevIDNum=2\r\nDevDrvID0=USB\\VID_2E7A&PID_0C01\r\nEnable_HDCP_KEY=0\r\n"
     "DevDrvID1=USB\\VID_1B3F&PID_2248\r\n",
     1},
    // The reader keeps the last DevIDNum with a value: that line is the one rewritten.
    {"TheCountInEffectIsRewritten",
     "DevIDNum=5\nDevDrvID0=USB\\VID_2E7A&PID_0C01\nDevIDNum=1\nDevIDNum=\n", Outcome::kAdded,
     "DevIDNum=5\nDevDrvID0=USB\\VID_2E7A&PID_0C01\nDevIDNum=2\nDevIDNum=\n"
     "DevDrvID1=USB\\VID_1B3F&PID_2248\n",
     1},
    {"WithoutACountLineTheDefaultOneIsRaised", "DevDrvID0=USB\\VID_2E7A&PID_0C01\n",
     Outcome::kAdded,
     "DevDrvID0=USB\\VID_2E7A&PID_0C01\nDevIDNum=2\nDevDrvID1=USB\\VID_1B3F&PID_2248\n", 1},
    {"ACountThatIsNotANumberBecomesOne", "DevIDNum=one\n", Outcome::kAdded,
     "DevIDNum=1\nDevDrvID0=USB\\VID_1B3F&PID_2248\n", 0},
    // A slot in use whose identity matches no box is taken; its old line stays, read over.
    {"ASlotThatMatchesNoBoxIsTaken",
     "DevIDNum=2\nDevDrvID0=1b3f:2248\nDevDrvID1=USB\\VID_2E7A&PID_0C01\n", Outcome::kAdded,
     "DevIDNum=2\nDevDrvID0=1b3f:2248\nDevDrvID1=USB\\VID_2E7A&PID_0C01\n"
     "DevDrvID0=USB\\VID_1B3F&PID_2248\n",
     0},
    {"AnIdentityAlreadyThereInAnyFormIsRefused",
     "DevIDNum=2\nDevDrvID0=USB\\VID_2E7A&PID_0C01\nDevDrvID1=VID_1b3f&PID_2248\n",
     Outcome::kAlreadyConfigured,
     "DevIDNum=2\nDevDrvID0=USB\\VID_2E7A&PID_0C01\nDevDrvID1=VID_1b3f&PID_2248\n", 1},
    {"TwentyIdentitiesAreFull", twenty(), Outcome::kFull, twenty(), 0},
};

class AddIdentityTest : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddIdentityTest, WritesTheFilesOwnFormAndKeepsEveryOtherLine) {
  const AddCase& c = GetParam();
  const IdentityAddition a = add_identity(c.before, kNew);
  EXPECT_EQ(a.outcome, c.outcome);
  EXPECT_EQ(a.text, c.after);
  EXPECT_EQ(a.slot, c.slot);
  if (a.outcome != Outcome::kAdded) {
    return;
  }
  // What the programs read from the new file: the identity in its slot, the others kept.
  Settings before;
  before.read_settings_text(c.before);
  Settings after;
  after.read_settings_text(a.text);
  DeviceIdentityList old_list;
  old_list.load_device_identities(before);
  DeviceIdentityList list;
  list.load_device_identities(after);
  ASSERT_EQ(list.size(), a.count);
  EXPECT_EQ(list[a.slot], kNew);
  for (std::size_t i = 0; i < old_list.size(); ++i) {
    if (i != a.slot) {
      EXPECT_EQ(list[i], old_list[i]) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AddIdentityTest, ::testing::ValuesIn(kAdds),
                         [](const auto& p) { return std::string(p.param.name); });

// A user's new file carries what the file in use configured: boxes that can match and the
// HDCP default, no slot that matches nothing.
TEST(SettingsTextFrom, KeepsTheBoxesAndTheHdcpDefault) {
  Settings in_use;
  in_use.read_settings_text(
      "DevIDNum=3\nDevDrvID0=USB\\VID_2E7A&PID_0C01\nDevDrvID1=2e7a:0c01\n"
      "DevDrvID2=VID_1111&PID_2222\nEnable_HDCP_KEY=0\nOther=1\n");
  EXPECT_EQ(settings_text_from(in_use),
            "DevIDNum=2\nDevDrvID0=USB\\VID_2E7A&PID_0C01\nDevDrvID1=USB\\VID_1111&PID_2222\n"
            "Enable_HDCP_KEY=0\n");
}

struct WordsCase {
  const char* text;
  std::optional<DeviceIdentity> id;
};

TEST(ParseIdentityWords, TakesTheFormsPeopleWriteAndNothingElse) {
  const WordsCase cases[] = {
      {"1b3f:2248", kNew},
      {"1B3F:2248", kNew},
      {"0x1b3f:0X2248", kNew},
      {"VID_1b3f&PID_2248", kNew},
      {"usb\\vid_1B3F&pid_2248", kNew},
      {"USB\\VID_1B3F&PID_2248", kNew},
      {"2e7a:c01", DeviceIdentity{0x2E7A, 0x0C01}},
      {"0000:2248", std::nullopt},  // vendor 0 matches no box
      {"1b3f:0", std::nullopt},
      {"1b3f2:2248", std::nullopt},  // five digits
      {"1b3g:2248", std::nullopt},
      {"1b3f:", std::nullopt},
      {"1b3f", std::nullopt},
      {"PID_2248&VID_1b3f", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_identity_words(c.text);
    EXPECT_EQ(got.has_value(), c.id.has_value()) << c.text;
    if (got && c.id) {
      EXPECT_EQ(*got, *c.id) << c.text;
    }
  }
}

}  // namespace
}  // namespace qorvane::app
