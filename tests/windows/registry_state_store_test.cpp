#include "platform/windows/registry_state_store.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/windows/process.h"

namespace qorvane::windows_platform {
namespace {

using testing_windows::unique_name;

// Each test works on a scratch key of its own under HKCU\Software, removed afterwards.
class RegistryStateStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    wide_ = L"Software\\" + unique_name(L"QorvaneTest");
    key_.assign(wide_.begin(), wide_.end());
    RegDeleteTreeW(HKEY_CURRENT_USER, wide_.c_str());
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, wide_.c_str()); }

  // Stores raw bytes of any type, as another program might.
  void put_raw(const wchar_t* name, DWORD type, std::vector<BYTE> bytes) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wide_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }

  // The type and size the registry holds for a value.
  std::pair<DWORD, DWORD> stored_kind(const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, wide_.c_str(), name, RRF_RT_ANY, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
      return {0, 0};
    }
    return {type, size};
  }

  // The key opened or created; nullptr when it cannot be.
  std::unique_ptr<StateKey> opened() {
    auto key = store_.open(key_);
    return key ? std::move(key).value() : nullptr;
  }
  std::unique_ptr<StateKey> created() {
    auto key = store_.create(key_);
    return key ? std::move(key).value() : nullptr;
  }

  std::wstring wide_;
  std::string key_;
  RegistryStateStore store_;
};

TEST_F(RegistryStateStoreTest, MissingKeyIsNotFoundUntilCreated) {
  auto missing = store_.open(key_);
  ASSERT_TRUE(missing) << missing.error().describe();
  EXPECT_EQ(*missing, nullptr);

  ASSERT_NE(created(), nullptr);
  EXPECT_NE(opened(), nullptr);
  // Creating an existing key opens it, with its values.
  ASSERT_TRUE(opened()->write_value("HDCP", 1));
  EXPECT_EQ(created()->read_value("HDCP"), 1U);
}

TEST_F(RegistryStateStoreTest, ValuesAreDwordsThatReadBackAndLeaveOthersAlone) {
  auto key = created();
  ASSERT_NE(key, nullptr);
  for (const std::uint32_t v : {0U, 1U, 0x105U, 0xFFFFFFFFU, 0x12345678U}) {
    ASSERT_TRUE(key->write_value("HeadPhone", v));
    EXPECT_EQ(key->read_value("HeadPhone"), v);
  }
  EXPECT_EQ(stored_kind(L"HeadPhone"), std::make_pair(DWORD{REG_DWORD}, DWORD{4}));

  ASSERT_TRUE(key->write_value("MIC", 8));
  ASSERT_TRUE(key->write_value("AUX", 2));
  EXPECT_EQ(key->read_value("HeadPhone"), 0x12345678U);
  EXPECT_EQ(key->read_value("MIC"), 8U);
  EXPECT_EQ(key->read_value("AUX"), 2U);

  // A second handle on the key sees the same values, and its writes reach the first.
  auto other = opened();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->read_value("MIC"), 8U);
  ASSERT_TRUE(other->write_value("MIC", 9));
  EXPECT_EQ(key->read_value("MIC"), 9U);
  EXPECT_EQ(key->read_value("AUX"), 2U);
}

// A value counts when exactly 4 bytes come back, whatever type it was stored with.
TEST_F(RegistryStateStoreTest, ReadingRules) {
  struct Case {
    const wchar_t* name;
    DWORD type;
    std::vector<BYTE> bytes;
    std::optional<std::uint32_t> expected;
  };
  const std::vector<Case> cases = {
      {L"dword", REG_DWORD, {0x05, 0x01, 0x00, 0x00}, 0x105U},
      {L"binary4", REG_BINARY, {0x01, 0x02, 0x03, 0x04}, 0x04030201U},
      {L"bigendian", REG_DWORD_BIG_ENDIAN, {0x00, 0x00, 0x00, 0x07}, 0x07000000U},
      {L"binary2", REG_BINARY, {0x01, 0x02}, std::nullopt},
      {L"empty", REG_BINARY, {}, std::nullopt},
      {L"qword", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
      {L"text", REG_SZ, {'1', 0, '2', 0, 0, 0}, std::nullopt},
  };
  auto key = created();
  ASSERT_NE(key, nullptr);
  for (const auto& c : cases) {
    put_raw(c.name, c.type, c.bytes);
  }
  for (const auto& c : cases) {
    const std::string name(c.name, c.name + wcslen(c.name));
    EXPECT_EQ(key->read_value(name), c.expected) << name;
  }
  EXPECT_EQ(key->read_value("missing"), std::nullopt);
  // Rewriting a value of the wrong type makes it a proper double word.
  ASSERT_TRUE(key->write_value("qword", 3));
  EXPECT_EQ(key->read_value("qword"), 3U);
  EXPECT_EQ(stored_kind(L"qword"), std::make_pair(DWORD{REG_DWORD}, DWORD{4}));
}

TEST_F(RegistryStateStoreTest, KeyThatIsGoneFailsQuietly) {
  auto key = created();
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->write_value("HDCP", 1));
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, wide_.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(key->read_value("HDCP"), std::nullopt);
  const auto written = key->write_value("HDCP", 0);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().context.find(key_), std::string::npos) << written.error().context;
}

}  // namespace
}  // namespace qorvane::windows_platform
