/*
 * Lists the present HID interfaces and opens one as a device object that answers identity,
 * capability and report requests. An opened handle belongs to the device object, and its four
 * report methods go through transfer(), which sizes the driver's buffer with report_length(). That
 * length comes from the description that describe() reads from the platform parser and described()
 * keeps. mutex_ guards this kept description; the report calls themselves run outside the lock.
 */
#include "platform/windows/hid_class_service.h"

#include "platform/windows/win_util.h"

extern "C" {
#include <hidsdi.h>
// hidsdi.h must come first.
#include <hidpi.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

namespace qorvane::windows_platform {
namespace {

// HIDP_STATUS_SUCCESS, spelled out: the header's macro is a cast the warnings refuse.
constexpr NTSTATUS kHidpSuccess = 0x00110000;

// Owns the parser's data block for one device. The block must outlive each HidP call that takes
// get(), so describe() keeps the object alive until it returns.
class PreparsedData {
 public:
  explicit PreparsedData(HANDLE device) {
    // A failed read leaves a null pointer, which the caller checks through get() and the
    // destructor skips.
    if (!HidD_GetPreparsedData(device, &data_)) {
      data_ = nullptr;
    }
  }
  // A copy would hold the same block and free it a second time.
  PreparsedData(const PreparsedData&) = delete;
  PreparsedData& operator=(const PreparsedData&) = delete;
  ~PreparsedData() {
    if (data_ != nullptr) {
      HidD_FreePreparsedData(data_);
    }
  }
  PHIDP_PREPARSED_DATA get() const { return data_; }

 private:
  PHIDP_PREPARSED_DATA data_ = nullptr;
};

HIDP_REPORT_TYPE win_type(HidReportType type) {
  switch (type) {
    case HidReportType::kInput:
      return HidP_Input;
    case HidReportType::kOutput:
      return HidP_Output;
    // Feature leaves the switch for the final return, so the function has a result on each path.
    case HidReportType::kFeature:
      break;
  }
  return HidP_Feature;
}

// What button and value caps have in common.
template <typename Caps>
HidItemCaps common_caps(const Caps& x) {
  HidItemCaps c;
  c.usage_page = x.UsagePage;
  c.report_id = x.ReportID;
  c.link_collection = x.LinkCollection;
  c.is_range = x.IsRange != FALSE;
  c.is_absolute = x.IsAbsolute != FALSE;
  // Range and NotRange share storage in the Windows structures, so the flag decides which of them
  // may be read.
  if (x.IsRange) {
    c.usage_min = x.Range.UsageMin;
    c.usage_max = x.Range.UsageMax;
    c.data_index_min = x.Range.DataIndexMin;
    c.data_index_max = x.Range.DataIndexMax;
  } else {
    // A single usage is stored as a range of one: usage 0x30 gives usage_min and usage_max 0x30,
    // so a reader of the result can treat both forms alike.
    c.usage_min = c.usage_max = x.NotRange.Usage;
    c.data_index_min = c.data_index_max = x.NotRange.DataIndex;
  }
  return c;
}

HidItemCaps from_button(const HIDP_BUTTON_CAPS& b) {
  HidItemCaps c = common_caps(b);
  // A button is one bit wide. The logical limits are not set here and keep the defaults of
  // HidItemCaps.
  c.bit_size = 1;
  // Newer parsers put the report count in the first 16 bits of the reserved words.
  std::uint16_t count = 0;
  // Copied as bytes because the reserved words are wider than 16 bits. If the parser leaves them
  // zero, report_count is 0.
  std::memcpy(&count, &b.Reserved[0], sizeof count);
  c.report_count = count;
  return c;
}

HidItemCaps from_value(const HIDP_VALUE_CAPS& v) {
  HidItemCaps c = common_caps(v);
  c.bit_size = v.BitSize;
  c.report_count = v.ReportCount;
  c.logical_min = v.LogicalMin;
  c.logical_max = v.LogicalMax;
  return c;
}

// The button and value caps of one report type, as many as the summary announces.
bool read_caps(PHIDP_PREPARSED_DATA pp, HidReportType type, std::uint16_t buttons,
               std::uint16_t values, std::vector<HidItemCaps>& button_out,
               std::vector<HidItemCaps>& value_out) {
  // With nothing announced the parser is not called: the list stays empty and this still counts as
  // success.
  if (buttons != 0) {
    std::vector<HIDP_BUTTON_CAPS> caps(buttons);
    // Goes in as the capacity of the array and comes back as the number of entries filled in.
    USHORT n = buttons;
    if (HidP_GetButtonCaps(win_type(type), caps.data(), &n, pp) != kHidpSuccess) {
      return false;
    }
    // Bounded by both counts: with 5 announced and 3 returned, 3 entries are taken, and a larger
    // returned count could not run past the array.
    for (USHORT i = 0; i < n && i < buttons; ++i) {
      button_out.push_back(from_button(caps[i]));
    }
  }
  if (values != 0) {
    std::vector<HIDP_VALUE_CAPS> caps(values);
    USHORT n = values;
    if (HidP_GetValueCaps(win_type(type), caps.data(), &n, pp) != kHidpSuccess) {
      // Button entries may already be in button_out at this point; describe() drops the whole
      // description on failure, so no partial one gets out.
      return false;
    }
    for (USHORT i = 0; i < n && i < values; ++i) {
      value_out.push_back(from_value(caps[i]));
    }
  }
  return true;
}

// Builds the full description or an error: the summary first, because its counts size the arrays
// that read_caps() hands to the parser.
Result<HidDescription> describe(HANDLE device, const std::string& path) {
  const PreparsedData pp(device);
  if (pp.get() == nullptr) {
    return last_error("HidD_GetPreparsedData on " + path);
  }
  HIDP_CAPS w{};
  if (HidP_GetCaps(pp.get(), &w) != kHidpSuccess) {
    // HidP functions report through their returned status, not the thread's last error, hence
    // make_error here and last_error above.
    return make_error(ErrorKind::kDeviceRefused, "HidP_GetCaps on " + path);
  }
  HidDescription d;
  HidCaps& c = d.caps;
  c.usage = w.Usage;
  c.usage_page = w.UsagePage;
  c.input_report_byte_length = w.InputReportByteLength;
  c.output_report_byte_length = w.OutputReportByteLength;
  c.feature_report_byte_length = w.FeatureReportByteLength;
  c.number_link_collection_nodes = w.NumberLinkCollectionNodes;
  c.number_input_button_caps = w.NumberInputButtonCaps;
  c.number_input_value_caps = w.NumberInputValueCaps;
  c.number_input_data_indices = w.NumberInputDataIndices;
  c.number_output_button_caps = w.NumberOutputButtonCaps;
  c.number_output_value_caps = w.NumberOutputValueCaps;
  c.number_output_data_indices = w.NumberOutputDataIndices;
  c.number_feature_button_caps = w.NumberFeatureButtonCaps;
  c.number_feature_value_caps = w.NumberFeatureValueCaps;
  c.number_feature_data_indices = w.NumberFeatureDataIndices;
  // Stops at the first report type whose tables cannot be read.
  if (!read_caps(pp.get(), HidReportType::kInput, c.number_input_button_caps,
                 c.number_input_value_caps, d.input_button_caps, d.input_value_caps) ||
      !read_caps(pp.get(), HidReportType::kOutput, c.number_output_button_caps,
                 c.number_output_value_caps, d.output_button_caps, d.output_value_caps) ||
      !read_caps(pp.get(), HidReportType::kFeature, c.number_feature_button_caps,
                 c.number_feature_value_caps, d.feature_button_caps, d.feature_value_caps)) {
    return make_error(ErrorKind::kDeviceRefused, "HidP capability tables of " + path);
  }
  return d;
}

using SendCall = BOOLEAN(__stdcall*)(HANDLE, PVOID, ULONG);

class HidClassDevice final : public HidDevice {
 public:
  HidClassDevice(std::string path, UniqueHandle handle)
      : path_(std::move(path)), handle_(std::move(handle)) {}

  const std::string& path() const override { return path_; }

  Result<HidAttributes> attributes() override {
    HIDD_ATTRIBUTES a{};
    // The caller must set the structure's size before the call.
    a.Size = sizeof a;
    if (!HidD_GetAttributes(handle_.get(), &a)) {
      return last_error("HidD_GetAttributes on " + path_);
    }
    return HidAttributes{a.VendorID, a.ProductID, a.VersionNumber};
  }

  Result<HidDescription> description() override {
    // The result is returned by value, so the copy is made while the lock still keeps described()
    // from replacing it.
    std::lock_guard lock(mutex_);
    return described();
  }

  Result<void> set_feature(std::span<const std::uint8_t> report) override {
    // The empty answer span means nothing is copied back after a set call.
    return transfer(HidD_SetFeature, "HidD_SetFeature", HidReportType::kFeature, report, {});
  }
  Result<void> get_feature(std::span<std::uint8_t> report) override {
    // The same span is request and answer: its first byte selects the report id, then the driver's
    // bytes overwrite it.
    return transfer(HidD_GetFeature, "HidD_GetFeature", HidReportType::kFeature, report, report);
  }
  Result<void> set_output(std::span<const std::uint8_t> report) override {
    return transfer(HidD_SetOutputReport, "HidD_SetOutputReport", HidReportType::kOutput, report,
                    {});
  }
  Result<void> get_input(std::span<std::uint8_t> report) override {
    return transfer(HidD_GetInputReport, "HidD_GetInputReport", HidReportType::kInput, report,
                    report);
  }

 private:
  // The interface's report length for `type` (report id included); 0 when unknown.
  std::size_t report_length(HidReportType type) {
    // Takes mutex_ itself, and std::mutex is not recursive, so a caller must not already hold it.
    std::lock_guard lock(mutex_);
    const auto& d = described();
    if (!d.ok()) {
      // With 0, transfer() falls back to the size of the caller's report.
      return 0;
    }
    switch (type) {
      case HidReportType::kInput:
        return d->caps.input_report_byte_length;
      case HidReportType::kOutput:
        return d->caps.output_report_byte_length;
      case HidReportType::kFeature:
        break;
    }
    return d->caps.feature_report_byte_length;
  }

  // Runs one class-driver call on a buffer of at least the report length, filled with
  // `report`; the bytes the driver left in it are copied into `answer` as far as it reaches.
  Result<void> transfer(SendCall call, const char* name, HidReportType type,
                        std::span<const std::uint8_t> report, std::span<std::uint8_t> answer) {
    // The first byte is the report id, so an empty span names no report to move.
    if (report.empty()) {
      return make_error(ErrorKind::kInvalidRequest,
                        std::string(name) + " on " + path_ + ": empty report");
    }
    // A 3-byte report for a 65-byte interface gets a 65-byte buffer with bytes 3 to 64 zero; an
    // 80-byte report keeps its 80 bytes.
    std::vector<std::uint8_t> buffer(std::max(report.size(), report_length(type)), 0);
    std::copy(report.begin(), report.end(), buffer.begin());
    if (!call(handle_.get(), buffer.data(), static_cast<ULONG>(buffer.size()))) {
      return last_error(std::string(name) + "(" + std::to_string(buffer.size()) + ") on " + path_);
    }
    // The smaller size wins: a 3-byte answer span takes the first 3 of 65 bytes. After a failed
    // call the caller's span is left untouched.
    std::copy_n(buffer.begin(), std::min(answer.size(), buffer.size()), answer.begin());
    return ok();
  }

  // The description, read once when it could be read (the device never changes it); mutex_
  // held.
  const Result<HidDescription>& described() {
    // A stored error does not stick: the next request tries again, while a successful description
    // is reused.
    if (!description_ || !description_->ok()) {
      // This replaces the stored object, so a reference returned earlier is valid only while
      // mutex_ stays held.
      description_.emplace(describe(handle_.get(), path_));
    }
    return *description_;
  }

  const std::string path_;
  const UniqueHandle handle_;
  std::mutex mutex_;
  // Empty until first needed, then the last outcome, which may be an error. Touch it only with
  // mutex_ held.
  std::optional<Result<HidDescription>> description_;
};

}  // namespace

// Opens no device. The strings it returns are paths in the form open() widens again, and an empty
// list is a success.
Result<std::vector<std::string>> HidClassService::enumerate() {
  GUID hid{};
  HidD_GetHidGuid(&hid);
  const auto paths = present_interface_paths(hid);
  if (!paths) {
    return last_error("SetupDiGetClassDevs(HID)");
  }
  std::vector<std::string> out;
  out.reserve(paths->size());
  for (const auto& p : *paths) {
    out.push_back(narrow(p));
  }
  return out;
}

Result<std::unique_ptr<HidDevice>> HidClassService::open(const std::string& path,
                                                         HidAccess access) {
  const std::wstring wide = widen(path);
  // An empty result stands for failed conversion, so an empty path is refused with the same error.
  if (wide.empty()) {
    return make_error(ErrorKind::kInvalidRequest, "open: path is not UTF-8 text");
  }
  // Identity and capability queries need no access rights, so kQuery can work on an interface that
  // refuses to be opened for reading and writing. Moving reports needs the other mode.
  const DWORD rights = access == HidAccess::kQuery ? 0 : GENERIC_READ | GENERIC_WRITE;
  UniqueHandle handle = open_device(wide, rights, 0);
  if (!handle.valid()) {
    return last_error("CreateFile " + path);
  }
  return std::unique_ptr<HidDevice>(std::make_unique<HidClassDevice>(path, std::move(handle)));
}

}  // namespace qorvane::windows_platform
