#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/com_apartment.h"
#include "platform/windows/directshow_video_service.h"
#include "platform/windows/ks_filter.h"
#include "platform/windows/win_util.h"

namespace qorvane::windows_platform {
namespace {

// Wine has no capture devices: both categories list nothing, and nothing binds.
TEST(DirectShowVideoServiceTest, EmptyCategoriesListNothingAndBindNothing) {
  ComApartment com;
  com.initialize();
  DirectShowVideoService video;
  for (const Guid& category : {video_category::kVideoInput, video_category::kBdaReceiver}) {
    std::vector<FilterEntry> entries(2, FilterEntry{std::string("stale"), std::nullopt});
    EXPECT_EQ(video.list_category(category, entries), kS_OK);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(video.bind(category, 0), nullptr);
  }
  // A category never listed binds nothing either.
  EXPECT_EQ(video.bind(guid_literal("00000000-0000-0000-0000-000000000001"), 0), nullptr);
  com.uninitialize();
}

TEST(DirectShowVideoServiceTest, WithoutComOnTheThreadTheListingFails) {
  DirectShowVideoService video;
  std::vector<FilterEntry> entries(1);
  HResult hr = kS_OK;
  std::thread([&] { hr = video.list_category(video_category::kVideoInput, entries); }).join();
  EXPECT_TRUE(failed(hr)) << std::hex << hr;
  EXPECT_TRUE(entries.empty());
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
  std::vector<BYTE> last_property;  // the property record as sent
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
    const auto* bytes = reinterpret_cast<const BYTE*>(property);
    last_property.assign(bytes, bytes + length);
    last_data = data;
    last_data_length = data_length;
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
    ASSERT_TRUE(types.has_value());
    EXPECT_EQ(*types, (std::vector<Guid>{from_win(other), kNodeTypeDevSpecific, from_win(other)}));

    ASSERT_NE(filter->create_node_instance(1), nullptr);
    EXPECT_EQ(filter->create_node_instance(7), nullptr);
    EXPECT_EQ(fake.instantiated, (std::vector<DWORD>{1, 7}));
    EXPECT_NE(filter->control(), nullptr);

    fake.topology = false;
    EXPECT_EQ(filter->topology_node_types(), std::nullopt);
    EXPECT_EQ(filter->create_node_instance(1), nullptr);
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
  std::uint32_t returned = 0;
  const KsProperty get{kSet, 26, kKsPropertyTopology | kKsPropertyGet, 2};
  EXPECT_EQ(control->property(get, data, returned), kS_OK);
  EXPECT_EQ(returned, 32U);
  ASSERT_EQ(fake.last_property.size(), 32U) << "a KSP_NODE";
  EXPECT_EQ(from_win(*reinterpret_cast<const GUID*>(fake.last_property.data())), kSet);
  EXPECT_EQ(u32_at(fake.last_property, 16), 26U);
  EXPECT_EQ(u32_at(fake.last_property, 20), 0x10000001U);
  EXPECT_EQ(u32_at(fake.last_property, 24), 2U);
  EXPECT_EQ(u32_at(fake.last_property, 28), 0U);
  EXPECT_EQ(fake.last_data, data.data());
  EXPECT_EQ(fake.last_data_length, 32U);

  // The set-support probe carries no data, and only exactly S_OK finds the unit.
  const KsProperty probe{kSet, 0, kKsPropertyTopology | kKsPropertySetSupport, 0};
  struct Case {
    HRESULT driver;
    HResult seen;
  };
  for (const Case c :
       {Case{S_OK, kS_OK}, Case{S_FALSE, kS_FALSE},
        Case{static_cast<HRESULT>(0x80070490), kE_NOTFOUND}, Case{E_FAIL, kE_FAIL}}) {
    fake.answer = c.driver;
    fake.answer_bytes = 0;
    EXPECT_EQ(control->property(probe, {}, returned), c.seen);
    EXPECT_EQ(u32_at(fake.last_property, 20), 0x10000100U);
    EXPECT_EQ(fake.last_data, nullptr);
    EXPECT_EQ(fake.last_data_length, 0U);
  }

  // Without the topology flag the request is the bare 24-byte property.
  fake.answer = S_OK;
  const KsProperty plain{kSet, 0x1005, kKsPropertySet, 9};
  EXPECT_EQ(control->property(plain, data, returned), kS_OK);
  ASSERT_EQ(fake.last_property.size(), 24U);
  EXPECT_EQ(u32_at(fake.last_property, 20), 2U);
}

}  // namespace
}  // namespace qorvane::windows_platform
