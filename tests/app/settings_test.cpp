/*
 * Writes small settings files and checks how their bytes become a key/value table, and how device
 * identities, the HDCP default and numbers are then derived from it. The SettingsFileTest fixture
 * gives each of its tests a directory of its own: write() stores exact bytes, read() loads them
 * into a Settings, and identities() carries that on into a DeviceIdentityList. Parsing of identity
 * text and of numbers is also tested directly, with no file involved. A helper for the read-only
 * test holds a file immutable for the length of one scope, because root ignores plain permission
 * bits.
 */
#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/c_number_text.h"
#include "app/device_identities.h"
#include "app/settings_file.h"

namespace qorvane::app {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs apart. A parameterised test's name
    // contains a slash, as in EvaluatesEnableHdcpKey/0, so the path may be two levels deep and
    // needs create_directories.
    dir_ = fs::temp_directory_path() /
           ("qorvane_settings_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    path_ = dir_ / "setting.cfg";
  }
  void TearDown() override {
    // A read-only file would stop the removal on Windows.
    std::error_code ec;
    // The error code overload keeps this from throwing in tests that never wrote the file or
    // removed it themselves.
    fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(dir_);
  }

  void write(const std::string& bytes) {
    // Binary mode keeps CR, LF and NUL bytes exactly as given; truncation lets a test replace the
    // file halfway. The stream closes on return, so the bytes are on file before anything reads
    // them.
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  Settings read(const std::string& bytes) {
    write(bytes);
    Settings s(path_);
    // An ASSERT cannot be used here, since it returns without a value and this function has to
    // return one.
    EXPECT_TRUE(s.read_settings_file());
    return s;
  }

  DeviceIdentityList identities(const std::string& bytes) {
    DeviceIdentityList list;
    list.load_device_identities(read(bytes));
    return list;
  }

  fs::path dir_;
  fs::path path_;
};

TEST_F(SettingsFileTest, LinesSplitAtTheFirstEqualsSignByteForByte) {
  const Settings s = read(
      "DevIDNum = 3\n"
      "a=b=c\n"
      "=empty key\n"
      "# comment=not special\n"
      "no equals sign\n"
      "\n"
      "Enable_HDCP_KEY=\n"
      " spaced = value \n"
      "Case=1\ncase=2\n"
      "last=no newline");
  EXPECT_EQ(s.get_setting("DevIDNum "), " 3");
  EXPECT_EQ(s.get_setting("DevIDNum"), "");
  EXPECT_EQ(s.get_setting("a"), "b=c");
  EXPECT_EQ(s.get_setting(""), "empty key");
  EXPECT_EQ(s.get_setting("# comment"), "not special");
  EXPECT_EQ(s.get_setting(" spaced "), " value ");
  EXPECT_EQ(s.get_setting("Case"), "1");
  EXPECT_EQ(s.get_setting("case"), "2");
  EXPECT_EQ(s.get_setting("last"), "no newline");
  // get_setting also gives an empty string for an absent key, so only count() shows that the empty
  // value was not stored.
  EXPECT_EQ(s.table().count("Enable_HDCP_KEY"), 0U);
  // Of the eleven lines, three leave no entry: the one without an equals sign, the blank one and
  // the one with an empty value.
  EXPECT_EQ(s.table().size(), 8U);
}

TEST_F(SettingsFileTest, WindowsLineEndsGiveTheSameTable) {
  const std::string text = "DevIDNum=2\nDevDrvID0=VID_1234&PID_5678\nx=a\rb\n";
  std::string crlf;
  // Only line ends gain a CR; the lone CR inside "a\rb" is copied as it is and must survive in
  // both forms.
  for (const char c : text) {
    if (c == '\n') {
      crlf += '\r';
    }
    crlf += c;
  }
  EXPECT_EQ(read(text).table(), read(crlf).table());
  EXPECT_EQ(read(crlf).get_setting("x"), "a\rb");    // only a CR right before LF is dropped
  EXPECT_EQ(read("k=v\r").get_setting("k"), "v\r");  // no LF follows: the CR stays
}

TEST_F(SettingsFileTest, TheLastOfRepeatedKeysWinsAndOldKeysSurviveARead) {
  write("Enable_HDCP_KEY=1\nEnable_HDCP_KEY=0\nOld=kept\n");
  Settings s(path_);
  EXPECT_TRUE(s.read_settings_file());
  EXPECT_FALSE(s.read_hdcp_default());
  write("Enable_HDCP_KEY=\nNew=1\n");  // the empty value is skipped, so 0 still counts
  // read_hdcp_default reads the file again by itself, which is how New gets into the table without
  // another read_settings_file. A read merges into the table, so Old stays although the file no
  // longer has it.
  EXPECT_FALSE(s.read_hdcp_default());
  EXPECT_EQ(s.get_setting("Old"), "kept");
  EXPECT_EQ(s.get_setting("New"), "1");
}

TEST_F(SettingsFileTest, AReReadAfterTheFileVanishedKeepsTheTable) {
  write("Enable_HDCP_KEY=0\n");
  Settings s(path_);
  EXPECT_TRUE(s.read_settings_file());
  fs::remove(path_);
  // The 0 from the first read still decides; had the table been emptied, the answer would be true,
  // as for a file that was missing from the start.
  EXPECT_FALSE(s.read_hdcp_default());
  EXPECT_EQ(s.get_setting("Enable_HDCP_KEY"), "0");
}

TEST_F(SettingsFileTest, MissingFileGivesOneZeroIdentity) {
  Settings s(dir_ / "absent.cfg");
  EXPECT_TRUE(s.read_settings_file()) << "a missing file is no error";
  EXPECT_TRUE(s.table().empty());
  DeviceIdentityList list;
  list.load_device_identities(s);
  // Without DevIDNum the count is one, and slot 0 without its line still takes a place, as
  // 0000:0000.
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(list[0], (DeviceIdentity{0, 0}));
  EXPECT_TRUE(s.read_hdcp_default());
}

TEST_F(SettingsFileTest, IdentityListFollowsDevIdNum) {
  auto two = identities("DevIDNum=2\nDevDrvID0=VID_1234&PID_5678\nDevDrvID1=x\n");
  ASSERT_EQ(two.size(), 2U);
  EXPECT_EQ(two[0], (DeviceIdentity{0x1234, 0x5678}));
  EXPECT_EQ(two[1], (DeviceIdentity{0, 0}));

  // The space belongs to the key, so DevIDNum itself is absent and the default count of one
  // applies, not 3.
  EXPECT_EQ(identities("DevIDNum = 3\n").size(), 1U);
  // A value that is present but not a positive number gives an empty list, unlike an absent key,
  // which gives one identity.
  for (const char* bad : {"DevIDNum=0\n", "DevIDNum=-4\n", "DevIDNum=abc\n"}) {
    EXPECT_EQ(identities(bad).size(), 0U) << bad;
  }
  EXPECT_EQ(identities("DevIDNum=  +2xyz\n").size(), 2U);
}

TEST_F(SettingsFileTest, NoSlotBeyondTheTwentiethIsEverUsed) {
  std::string text = "DevIDNum=25\n";
  for (int i = 0; i < 25; ++i) {
    // The decimal digits are read back as hex: slot 19 gets VID_1019, hence 0x1019 below.
    text += "DevDrvID" + std::to_string(i) + "=VID_" + std::to_string(1000 + i) + "&PID_0001\n";
  }
  const auto list = identities(text);
  ASSERT_EQ(list.size(), 20U);
  EXPECT_EQ(list[19].vendor_id, 0x1019);
  EXPECT_THROW((void)list[20], std::out_of_range);
  // A count too large for an int is clamped rather than wrapped, so it ends at the limit of 20,
  // and its negative twin at none.
  EXPECT_EQ(identities("DevIDNum=99999999999\n").size(), 20U);
  EXPECT_EQ(identities("DevIDNum=-99999999999\n").size(), 0U);
}

struct FieldCase {
  const char* text;
  std::uint16_t vendor;
  std::uint16_t product;
};

class IdentityFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(IdentityFieldTest, ParsesUpToFourHexCharactersAfterTheMarker) {
  const FieldCase& c = GetParam();
  // Each marker is searched for separately in the same text, so their order does not matter and a
  // missing one gives 0.
  EXPECT_EQ(parse_identity_field(c.text, "VID_"), c.vendor) << c.text;
  EXPECT_EQ(parse_identity_field(c.text, "PID_"), c.product) << c.text;
}

// Reading stops at the fourth character or at the first that cannot belong to the number:
// VID_123456 gives 0x1234, and in VID_12VID_34 the first marker counts and the second V ends it at
// 0x12. A prefix uses up some of the four, as 0x12 does, and -1 wraps to 0xFFFF in 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Examples, IdentityFieldTest,
    ::testing::Values(
        FieldCase{"USB\\VID_1234&PID_5678", 0x1234, 0x5678},
        FieldCase{"VID_12&PID_3", 0x0012, 0x0003}, FieldCase{"PID_00FF VID_1A2B", 0x1A2B, 0x00FF},
        FieldCase{"", 0, 0}, FieldCase{"VID_123456", 0x1234, 0},
        FieldCase{"vid_1234&pid_5678", 0, 0},  // markers are case-sensitive
        FieldCase{"VID_0x12&PID_0X1", 0x12, 0x1}, FieldCase{"VID_ 0x1&PID_\t12", 0x1, 0x12},
        FieldCase{"VID_-1&PID_+ab", 0xFFFF, 0x00AB}, FieldCase{"VID_eb1a&PID_5125", 0xEB1A, 0x5125},
        FieldCase{"VID_0xg1&PID_zz", 0, 0}, FieldCase{"VID_12VID_34", 0x0012, 0}));

struct HdcpCase {
  const char* line;
  bool on;
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's own.
class HdcpDefaultTest : public SettingsFileTest, public ::testing::WithParamInterface<HdcpCase> {};

TEST_P(HdcpDefaultTest, EvaluatesEnableHdcpKey) {
  write(GetParam().line);
  Settings s(path_);
  EXPECT_EQ(s.read_hdcp_default(), GetParam().on) << GetParam().line;
}

// HDCP is off only when the value's leading decimal number is zero: 0x1 stops at the x and counts
// as 0, while off holds no number and leaves the default, on.
INSTANTIATE_TEST_SUITE_P(Values, HdcpDefaultTest,
                         ::testing::Values(HdcpCase{"", true},
                                           HdcpCase{"Enable_HDCP_KEY=0\n", false},
                                           HdcpCase{"Enable_HDCP_KEY=1\n", true},
                                           HdcpCase{"Enable_HDCP_KEY=1abc\n", true},
                                           HdcpCase{"Enable_HDCP_KEY=0x1\n", false},
                                           HdcpCase{"Enable_HDCP_KEY= -0\n", false},
                                           HdcpCase{"Enable_HDCP_KEY=-3\n", true},
                                           HdcpCase{"Enable_HDCP_KEY=99999999999\n", true},
                                           HdcpCase{"Enable_HDCP_KEY=off\n", true}));

TEST_F(SettingsFileTest, OverlongLinesAndBinaryBytesAreHandledWithinBounds) {
  std::string text = "a=1\n";
  text += "long=" + std::string(Settings::kMaxLineBytes + 10, 'x') + "\n";
  // The explicit length of 13 keeps the embedded NUL bytes, at the first of which a plain C string
  // would end.
  text += std::string("bin\0ary=v\0al\n", 13);
  text += "b=2\n";
  const Settings s = read(text);
  EXPECT_EQ(s.get_setting("a"), "1");
  EXPECT_EQ(s.get_setting("b"), "2");
  EXPECT_EQ(s.get_setting("long"), "");
  EXPECT_EQ(s.get_setting(std::string("bin\0ary", 7)), std::string("v\0al", 4));
}

TEST_F(SettingsFileTest, ReadingStopsAtTheSizeBound) {
  std::string text = "first=1\n";
  // The filler ends at most four bytes short of the bound, so no more than "cut=" can lie within
  // it and that line is certain to be incomplete.
  while (text.size() < Settings::kMaxFileBytes - 4) {
    text += "k" + std::to_string(text.size()) + "=v\n";
  }
  text += "cut=half\nafter=1\n";
  const Settings s = read(text);
  EXPECT_EQ(s.get_setting("first"), "1");
  EXPECT_EQ(s.get_setting("cut"), "");  // never stored half
  EXPECT_EQ(s.get_setting("after"), "");
}

#ifdef __linux__
// Makes a file immutable while it lives, where the file system and our rights allow it; an
// immutable file refuses write access even to root.
class ImmutableFile {
 public:
  explicit ImmutableFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY)) {
    if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags_) == 0) {
      // The flags already set are kept, and set_ records whether the change was accepted; without
      // the rights for it the object changes nothing.
      int on = flags_ | FS_IMMUTABLE_FL;
      set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &on) == 0;
    }
  }
  // The old flags must come back before the fixture's TearDown, since an immutable file cannot be
  // deleted. The object is local to the test body, so it is destroyed in time.
  ~ImmutableFile() {
    if (set_) {
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags_);
    }
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;

 private:
  int fd_;
  int flags_ = 0;
  bool set_ = false;
};
#else
// Elsewhere the read-only attribute alone refuses write access.
struct ImmutableFile {
  explicit ImmutableFile(const fs::path&) {}
};
#endif

TEST_F(SettingsFileTest, AFileThatMayNotBeWrittenIsStillRead) {
  write("DevIDNum=1\n");
  fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const ImmutableFile immutable(path_);
  // Tries whether write access is really refused. Where it is still granted, for example to root
  // without the immutable flag, the test would prove nothing and is skipped.
  const int rw = ::open(path_.string().c_str(), O_RDWR);
  if (rw >= 0) {
    ::close(rw);
    GTEST_SKIP() << "cannot make a file unwritable here";
  }
  Settings s(path_);
  EXPECT_TRUE(s.read_settings_file());
  EXPECT_EQ(s.get_setting("DevIDNum"), "1");
}

TEST(CNumberText, DecimalAndHexConversions) {
  EXPECT_EQ(parse_decimal("  -42x")->value, -42);
  EXPECT_FALSE(parse_decimal("+"));
  EXPECT_FALSE(parse_decimal("x1"));
  // One above INT32_MAX is the first value to be clamped, and the result says so; the next line
  // shows the maximum itself coming through.
  EXPECT_TRUE(parse_decimal("2147483648")->clamped);
  EXPECT_EQ(parse_decimal("2147483647")->value, 2147483647);
  EXPECT_EQ(parse_decimal("-2147483649")->value, INT32_MIN);
  EXPECT_EQ(parse_decimal(std::string(500, '9'))->value, INT32_MAX);
  EXPECT_EQ(parse_hex_unsigned("0x"), 0U);
  // A minus sign negates modulo 2^32: 0x100000000 - 0x10 = 0xFFFFFFF0. Nine f digits, by contrast,
  // stop at the maximum instead of losing their top digit.
  EXPECT_EQ(parse_hex_unsigned("-0x10"), 0xFFFFFFF0U);
  EXPECT_EQ(parse_hex_unsigned("fffffffff"), 0xFFFFFFFFU);
}

}  // namespace
}  // namespace qorvane::app
