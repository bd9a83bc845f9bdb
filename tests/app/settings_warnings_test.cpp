/*
 * Feeds whole settings files to settings_warnings and checks which keys it complains about, in
 * which order and with what words. Each case in the table holds the file's bytes and the full list
 * of warnings expected from them. The single test writes the bytes, loads them through Settings,
 * asks for the warnings and compares them one by one. It also checks that asking for warnings
 * leaves the loaded table as it was.
 */
#include "app/settings_warnings.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qorvane::app {
namespace {

namespace fs = std::filesystem;

struct WarningCase {
  const char* name;
  const char* text;  // the file's bytes
  // Each warning, in order, as the key it names and a part of its message.
  std::vector<std::pair<std::string, std::string>> expected;
};

// Lets a failing test print the case's short name instead of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const WarningCase& c) { return os << c.name; }

// A case must list every warning it causes, because the count is compared too, and an empty list
// means that none may appear. MoreThanTwentyIdentities, for example, fills slots 0 to 20:
// DevDrvID20 is warned about first, being past the limit, and then DevIDNum=21 for asking for more
// than 20.
const WarningCase kWarnings[] = {
    {"SampleFileIsClean", "DevIDNum=1\nDevDrvID0=USB\\VID_2E7A&PID_0C01\nEnable_HDCP_KEY=1\n", {}},
    {"CrLfAndTwentyIdentitiesAreClean",
     "DevIDNum=2\r\nDevDrvID0=VID_2E7A&PID_0C01\r\nDevDrvID1=VID_1111&PID_2222\r\n",
     {}},
    {"SpacesAroundTheEqualsSignMakeUnknownKeys",
     "DevIDNum = 1\nDevDrvID0=VID_2E7A&PID_0C01\nEnable_HDCP_KEY = 0\n",
     {{"DevIDNum ", "\"DevIDNum \" is not a key"}, {"Enable_HDCP_KEY ", "spaces around"}}},
    {"LsusbStyleIdentity",
     "DevIDNum=1\nDevDrvID0=2e7a:0c01\n",
     {{"DevDrvID0", "DevDrvID0=2e7a:0c01 gives the identity 0000:0000"}}},
    // A form people write identities in is given back as the user's own identity in the
    // file's form; one that names no identity gets the form with places to fill in.
    {"LsusbStyleIdentitySuggestsItsOwnId",
     "DevDrvID0=1b3f:2248\n",
     {{"DevDrvID0", "write it as DevDrvID0=USB\\VID_1B3F&PID_2248."}}},
    {"HexPrefixedIdentitySuggestsItsOwnId",
     "DevDrvID0=0x1b3f:0X2248\n",
     {{"DevDrvID0", "write it as DevDrvID0=USB\\VID_1B3F&PID_2248."}}},
    {"LowerCaseMarkersSuggestTheirOwnId",
     "DevDrvID0=usb\\vid_1b3f&pid_2248\n",
     {{"DevDrvID0",
       "identity 0000:0000, which matches no box; write it as "
       "DevDrvID0=USB\\VID_1B3F&PID_2248."}}},
    {"ProductMissing",
     "DevDrvID0=VID_2E7A\n",
     {{"DevDrvID0",
       "identity 2E7A:0000, which matches no box; write it as "
       "DevDrvID0=USB\\VID_vvvv&PID_pppp"}}},
    {"VendorMissing", "DevDrvID0=PID_0C01\n", {{"DevDrvID0", "identity 0000:0C01"}}},
    {"SlotInUseWithoutItsLine",
     "DevIDNum=2\nDevDrvID0=VID_2E7A&PID_0C01\n",
     {{"DevDrvID1", "DevDrvID1 is missing"}}},
    {"IdentityBeyondTheDefaultCount",
     "DevDrvID0=VID_2E7A&PID_0C01\nDevDrvID1=VID_1111&PID_2222\n",
     {{"DevDrvID1", "beyond DevIDNum=1 (the default)"}}},
    {"IdentityBeyondTheGivenCount",
     "DevIDNum=1\nDevDrvID0=VID_2E7A&PID_0C01\nDevDrvID5=VID_1111&PID_2222\n",
     {{"DevDrvID5", "beyond DevIDNum=1."}}},
    {"MoreThanTwentyIdentities",
     "DevIDNum=21\nDevDrvID0=VID_1&PID_1\nDevDrvID1=VID_1&PID_1\nDevDrvID2=VID_1&PID_1\n"
     "DevDrvID3=VID_1&PID_1\nDevDrvID4=VID_1&PID_1\nDevDrvID5=VID_1&PID_1\n"
     "DevDrvID6=VID_1&PID_1\nDevDrvID7=VID_1&PID_1\nDevDrvID8=VID_1&PID_1\n"
     "DevDrvID9=VID_1&PID_1\nDevDrvID10=VID_1&PID_1\nDevDrvID11=VID_1&PID_1\n"
     "DevDrvID12=VID_1&PID_1\nDevDrvID13=VID_1&PID_1\nDevDrvID14=VID_1&PID_1\n"
     "DevDrvID15=VID_1&PID_1\nDevDrvID16=VID_1&PID_1\nDevDrvID17=VID_1&PID_1\n"
     "DevDrvID18=VID_1&PID_1\nDevDrvID19=VID_1&PID_1\nDevDrvID20=VID_1&PID_1\n",
     {{"DevDrvID20", "at most 20 identities"}, {"DevIDNum", "only the first 20"}}},
    {"CountNotANumber", "DevIDNum=one\n", {{"DevIDNum", "DevIDNum=one is not a number"}}},
    {"LeadingZeroIsNotTheSlot",
     "DevDrvID00=VID_2E7A&PID_0C01\nDevDrvID0=VID_2E7A&PID_0C01\n",
     {{"DevDrvID00", "is not a key"}}},
    // The reading rules decide what is in the table: no "=", an empty value and a comment
    // never reach it and so are not warned about; the last of repeated keys counts.
    {"OnlyWhatReachesTheTableCounts",
     "# boxes\nDevIDNum=\nDevDrvID0=2e7a:0c01\nDevDrvID0=VID_2E7A&PID_0C01\n",
     {}},
    {"ControlBytesInAKeyAreShownEscaped",
     "Dev\tID=1\n",
     {{"Dev\\x09ID", "\"Dev\\x09ID\""}, {"DevDrvID0", "DevDrvID0 is missing"}}},
};

class SettingsWarningsTest : public ::testing::TestWithParam<WarningCase> {
 protected:
  void TearDown() override { fs::remove(path_); }
  // The name holds the process id but not the case, so the cases of one process share this path.
  // That works because they run one after another and TearDown removes the file each time.
  fs::path path_ =
      fs::temp_directory_path() / ("qorvane_warnings_" + std::to_string(::getpid()) + ".cfg");
};

TEST_P(SettingsWarningsTest, SaysWhichLinesAreIgnoredAndWhy) {
  const WarningCase& c = GetParam();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Settings opens it.
  std::ofstream(path_, std::ios::binary) << c.text;
  Settings settings(path_);
  ASSERT_TRUE(settings.read_settings_file());
  // A copy, not a reference, so that the last check compares against the state before the warnings
  // were made.
  const auto table_before = settings.table();
  const std::vector<SettingsWarning> got = settings_warnings(settings);
  // This has to be an ASSERT: the loop below indexes expected by positions in got and would run
  // past its end if there were more warnings than expected.
  ASSERT_EQ(got.size(), c.expected.size()) << (got.empty() ? "" : got.front().message);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].key, c.expected[i].first);
    // Only a part of the message is matched, so the rest of its wording may change without
    // breaking the case.
    EXPECT_NE(got[i].message.find(c.expected[i].second), std::string::npos) << got[i].message;
  }
  EXPECT_EQ(settings.table(), table_before) << "warning changes nothing that is read";
}

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsWarningsTest, ::testing::ValuesIn(kWarnings),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qorvane::app
