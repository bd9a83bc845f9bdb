#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/vendor_property_transport.h"
#include "platform/windows/directshow_video_service.h"
#include "platform/windows/ks_filter.h"
#include "platform/windows/win_util.h"
#include "tests/windows/apartment_probe.h"

namespace qorvane::windows_platform {
namespace {

constexpr const char* kBoxPath =
    R"(\\?\usb#vid_2e7a&pid_0c01&mi_00#6&abc&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\global)";

// Wine has no capture devices: both categories list nothing, and nothing binds.
TEST(DirectShowVideoServiceTest, EmptyCategoriesListNothingAndBindNothing) {
  DirectShowVideoService video;
  const FilterEntry box{"Capture Box", std::string(kBoxPath), std::nullopt, {}};
  for (const Guid& category : {video_category::kVideoInput, video_category::kBdaReceiver}) {
    const auto entries = video.list_category(category);
    ASSERT_TRUE(entries) << entries.error().describe();
    EXPECT_TRUE(entries->empty());
    EXPECT_EQ(video.bind(category, box).error().kind, ErrorKind::kNoDevice);
  }
  // A category never listed binds nothing either.
  EXPECT_EQ(video.bind(guid_literal("00000000-0000-0000-0000-000000000001"), box).error().kind,
            ErrorKind::kNoDevice);
}

// The service works from any thread, whatever apartment the thread was in, and the thread
// ends in the apartment it had: none stays none, its own one stays its own until it leaves it.
TEST(DirectShowVideoServiceTest, ListingWorksFromAnyThreadAndLeavesItsApartmentAsItWas) {
  using testing::Apartment;
  struct Case {
    const char* thread;
    std::optional<DWORD> own;  // the model the thread enters itself; nullopt: none
    Apartment during;          // what the listing leaves the thread in until the thread ends
  };
  DirectShowVideoService video;
  const FilterEntry box{"Capture Box", std::string(kBoxPath), std::nullopt, {}};
  for (const Case c :
       {Case{"fresh", std::nullopt, Apartment::kSingleThreaded},
        Case{"single-threaded", COINIT_APARTMENTTHREADED, Apartment::kSingleThreaded},
        Case{"multithreaded", COINIT_MULTITHREADED, Apartment::kMultithreaded}}) {
    const Apartment left = testing::apartment_left_behind([&] {
      if (c.own) {
        ASSERT_EQ(CoInitializeEx(nullptr, *c.own), S_OK);
      }
      const auto listed = video.list_category(video_category::kVideoInput);
      ASSERT_TRUE(listed) << c.thread << ": " << listed.error().describe();
      EXPECT_TRUE(listed->empty());
      EXPECT_EQ(video.bind(video_category::kVideoInput, box).error().kind, ErrorKind::kNoDevice);
      EXPECT_EQ(testing::apartment_of_this_thread(), c.during) << c.thread;
      if (c.own) {
        CoUninitialize();
        EXPECT_EQ(testing::apartment_of_this_thread(), Apartment::kNone)
            << c.thread << ": the thread's own apartment ended with its owner";
      }
    });
    EXPECT_EQ(left, Apartment::kNone) << c.thread;
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// A filter object that answers topology and property requests from tables and records the
// requests it receives.
class FakeFilter final : public IKsTopologyInfo, public IKsControl {
 public:
  std::vector<GUID> nodes;
  bool topology = true;
  HRESULT answer = S_OK;
  ULONG answer_bytes = 0;
  ULONG min_property = 0;  // shorter properties are refused, as a driver would
  int calls = 0;
  std::vector<BYTE> last_property;  // the property record as sent
  const void* last_property_at = nullptr;
  void* last_data = nullptr;
  ULONG last_data_length = 0;
  std::vector<DWORD> instantiated;
  std::atomic<ULONG> refs{1};

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIidKsControl)) {
      *out = static_cast<IKsControl*>(this);
    } else if (topology && IsEqualIID(iid, kIidKsTopologyInfo)) {
      *out = static_cast<IKsTopologyInfo*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }

  // IKsTopologyInfo
  HRESULT STDMETHODCALLTYPE get_NumCategories(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Category(DWORD, GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NumConnections(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ConnectionInfo(DWORD, KSTOPOLOGY_CONNECTION*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_NodeName(DWORD, WCHAR*, DWORD, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_NumNodes(DWORD* count) override {
    *count = static_cast<DWORD>(nodes.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NodeType(DWORD node, GUID* type) override {
    if (node >= nodes.size()) {
      return E_INVALIDARG;
    }
    *type = nodes[node];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateNodeInstance(DWORD node, REFIID iid, void** out) override {
    instantiated.push_back(node);
    if (node >= nodes.size() || !IsEqualIID(iid, kIidKsControl)) {
      *out = nullptr;
      return E_INVALIDARG;
    }
    return QueryInterface(iid, out);
  }

  // IKsControl
  HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG length, void* data,
                                       ULONG data_length, ULONG* returned) override {
    ++calls;
    const auto* bytes = reinterpret_cast<const BYTE*>(property);
    last_property.assign(bytes, bytes + length);
    last_property_at = property;
    last_data = data;
    last_data_length = data_length;
    if (length < min_property) {
      *returned = 0;
      return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    *returned = answer_bytes;
    return answer;
  }
  HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD, ULONG, void*, ULONG, ULONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT, ULONG, void*, ULONG, ULONG*) override {
    return E_NOTIMPL;
  }
};

#pragma GCC diagnostic pop

std::uint32_t u32_at(const std::vector<BYTE>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8U | b[at + 2] << 16U) |
         static_cast<std::uint32_t>(b[at + 3]) << 24U;
}

ComPtr<IUnknown> unknown_of(FakeFilter& f) {
  f.AddRef();
  return ComPtr<IUnknown>(static_cast<IKsControl*>(&f));
}

const Guid kSet = guid_literal("5A215226-3289-4156-894A-5C557CDF9664");

TEST(KsFilterTest, TopologyNodesComeInNodeOrder) {
  FakeFilter fake;
  const GUID other{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  fake.nodes = {other, to_win(kNodeTypeDevSpecific), other};
  {
    const auto filter = make_capture_filter(unknown_of(fake));
    ASSERT_NE(filter, nullptr);
    const auto types = filter->topology_node_types();
    ASSERT_TRUE(types.ok());
    EXPECT_EQ(*types, (std::vector<Guid>{from_win(other), kNodeTypeDevSpecific, from_win(other)}));

    ASSERT_TRUE(filter->create_node_instance(1));
    EXPECT_FALSE(filter->create_node_instance(7));
    EXPECT_EQ(fake.instantiated, (std::vector<DWORD>{1, 7}));
    EXPECT_NE(filter->control(), nullptr);

    fake.topology = false;
    EXPECT_EQ(filter->topology_node_types().error().kind, ErrorKind::kNotSupported);
    EXPECT_FALSE(filter->create_node_instance(1));
  }
  EXPECT_EQ(fake.refs.load(), 1U) << "every reference taken was given back";
}

// The request as the driver receives it, and its status as the core sees it.
TEST(KsFilterTest, PropertyRequestsGoAsNodeOrPlainPropertiesWithTheStatusUnchanged) {
  FakeFilter fake;
  fake.nodes = {to_win(kNodeTypeDevSpecific)};
  const auto control = make_capture_filter(unknown_of(fake))->control();
  ASSERT_NE(control, nullptr);

  std::array<std::uint8_t, 32> data{};
  fake.answer_bytes = 32;
  const PropertyRequest get{kSet, 26, kPropertyOnNode | kPropertyGet, 2};
  const auto got = control->property(get, data);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 32U);
  ASSERT_EQ(fake.last_property.size(), 32U) << "a KSP_NODE";
  EXPECT_EQ(from_win(*reinterpret_cast<const GUID*>(fake.last_property.data())), kSet);
  EXPECT_EQ(u32_at(fake.last_property, 16), 26U);
  EXPECT_EQ(u32_at(fake.last_property, 20), 0x10000001U);
  EXPECT_EQ(u32_at(fake.last_property, 24), 2U);
  EXPECT_EQ(u32_at(fake.last_property, 28), 0U);
  EXPECT_EQ(fake.last_data, data.data());
  EXPECT_EQ(fake.last_data_length, 32U);

  // The set-support probe carries no data, and only exactly S_OK finds the unit; any other
  // status, S_FALSE included, is an error that keeps the driver's code.
  const PropertyRequest probe{kSet, 0, kPropertyOnNode | kPropertySupportQuery, 0};
  struct Case {
    HRESULT driver;
    std::optional<ErrorKind> kind;  // nullopt: success
  };
  for (const Case c : {Case{S_OK, std::nullopt}, Case{S_FALSE, ErrorKind::kFailed},
                       Case{static_cast<HRESULT>(0x80070490), ErrorKind::kNotSupported},
                       Case{static_cast<HRESULT>(0x8007048F), ErrorKind::kNoDevice},
                       Case{static_cast<HRESULT>(0x8007001F), ErrorKind::kDeviceRefused},
                       Case{E_FAIL, ErrorKind::kFailed}}) {
    fake.answer = c.driver;
    fake.answer_bytes = 0;
    const auto answer = control->property(probe, {});
    EXPECT_EQ(answer.ok(), !c.kind) << std::hex << c.driver;
    if (!answer) {
      EXPECT_EQ(answer.error().kind, *c.kind) << std::hex << c.driver;
      EXPECT_EQ(answer.error().os_code, static_cast<std::uint32_t>(c.driver));
    }
    EXPECT_EQ(u32_at(fake.last_property, 20), 0x10000100U);
    EXPECT_EQ(fake.last_data, nullptr);
    EXPECT_EQ(fake.last_data_length, 0U);
  }

  // Without the topology flag the request is the bare 24-byte property.
  fake.answer = S_OK;
  const PropertyRequest plain{kSet, 0x1005, kPropertySet, 9};
  EXPECT_TRUE(control->property(plain, data));
  ASSERT_EQ(fake.last_property.size(), 24U);
  EXPECT_EQ(u32_at(fake.last_property, 20), 2U);
}

// A request whose buffer carries its own header: the buffer itself is the property, its
// whole length the property's length, and the same buffer is the data.
TEST(KsFilterTest, ARequestWhoseDataCarriesItsHeaderGoesAsOneBuffer) {
  FakeFilter fake;
  const auto control = make_capture_filter(unknown_of(fake))->control();
  ASSERT_NE(control, nullptr);

  std::array<std::uint8_t, 40> buffer{};
  const auto set = kSet.to_bytes();
  std::copy(set.begin(), set.end(), buffer.begin());
  buffer[16] = 0x36;  // id 0x1036
  buffer[17] = 0x10;
  buffer[20] = 0x01;  // get
  buffer[24] = 0xFF;  // the request's own fields follow
  PropertyRequest request{kSet, 0x1036, kPropertyGet, 0};
  request.header_in_data = true;
  fake.answer_bytes = 40;
  const auto got = control->property(request, buffer);
  ASSERT_TRUE(got) << got.error().describe();
  EXPECT_EQ(*got, 40U);
  EXPECT_EQ(fake.last_property_at, buffer.data());
  EXPECT_EQ(fake.last_property, std::vector<BYTE>(buffer.begin(), buffer.end()));
  EXPECT_EQ(fake.last_data, buffer.data());
  EXPECT_EQ(fake.last_data_length, 40U);

  // Shorter than its header: nothing goes to the driver.
  const int before = fake.calls;
  std::array<std::uint8_t, 23> short_buffer{};
  const auto refused = control->property(request, short_buffer);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::kInvalidRequest);
  EXPECT_EQ(fake.calls, before);
}

// The vendor property sets through this backend, to a driver that refuses a property shorter
// than the set's short form: every request of a register write gets through whole.
TEST(KsFilterTest, VendorPropertyRequestsReachADriverThatChecksThePropertyLength) {
  FakeFilter fake;
  fake.min_property = bridge::vendor_prop::kShortLength;
  const auto control = make_capture_filter(unknown_of(fake))->control();
  ASSERT_NE(control, nullptr);
  const auto written = bridge::vendor_write_register(*control, {0x41, 1, 0xAB});
  ASSERT_TRUE(written) << written.error().describe();
  EXPECT_EQ(fake.calls, 2) << "select, then the value";
  ASSERT_EQ(fake.last_property.size(), bridge::vendor_prop::kShortLength);
  EXPECT_EQ(fake.last_property_at, fake.last_data);
  EXPECT_EQ(fake.last_data_length, bridge::vendor_prop::kShortLength);
  EXPECT_EQ(from_win(*reinterpret_cast<const GUID*>(fake.last_property.data())),
            bridge::kVendorVideoSet);
  EXPECT_EQ(u32_at(fake.last_property, 16), bridge::vendor_prop::kRegValue);
  EXPECT_EQ(u32_at(fake.last_property, 24), 0xABU);
}

}  // namespace
}  // namespace qorvane::windows_platform
