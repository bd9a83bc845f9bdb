/*
 * Walks a HID report descriptor item by item and turns it into capability lists, data index counts
 * and report lengths. run() cuts the bytes into items and apply() routes them by type: global
 * items change a state that lasts, local items collect usages, and main items combine the two into
 * caps or collections and then discard the usages. Bit counts, index counts and caps are kept
 * apart per report type. A refused item ends the parse with nullopt; otherwise finish() builds the
 * layout after the last byte, so no partial result gets out.
 */
#include "platform/linux/hid_report_descriptor.h"

#include <algorithm>
#include <vector>

namespace qorvane {
namespace {

// Item tags, as the HID class definition numbers them.
enum class ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2, kReserved = 3 };

namespace main_tag {
constexpr std::uint8_t kInput = 0x8;
constexpr std::uint8_t kOutput = 0x9;
constexpr std::uint8_t kCollection = 0xA;
constexpr std::uint8_t kFeature = 0xB;
constexpr std::uint8_t kEndCollection = 0xC;
}  // namespace main_tag

namespace global_tag {
constexpr std::uint8_t kUsagePage = 0x0;
constexpr std::uint8_t kLogicalMin = 0x1;
constexpr std::uint8_t kLogicalMax = 0x2;
constexpr std::uint8_t kReportSize = 0x7;
constexpr std::uint8_t kReportId = 0x8;
constexpr std::uint8_t kReportCount = 0x9;
constexpr std::uint8_t kPush = 0xA;
constexpr std::uint8_t kPop = 0xB;
}  // namespace global_tag

namespace local_tag {
constexpr std::uint8_t kUsage = 0x0;
constexpr std::uint8_t kUsageMin = 0x1;
constexpr std::uint8_t kUsageMax = 0x2;
constexpr std::uint8_t kDelimiter = 0xA;
}  // namespace local_tag

// Has to be tested before the short item decoding, which would read 0xFE as a reserved item with
// two data bytes and lose its place in the stream.
constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::uint32_t kFlagVariable = 0x02;
constexpr std::uint32_t kFlagRelative = 0x04;

// Bounds that keep a hostile descriptor from costing more than its own size suggests.
constexpr std::size_t kMaxPushDepth = 32;
constexpr std::size_t kMaxCollectionDepth = 64;
// Counts entries, not usages: a range from 0 to 0xFFFF takes one.
constexpr std::size_t kMaxUsagesPerItem = 256;
constexpr std::uint32_t kMax16 = 0xFFFF;

// The state that Push saves and Pop restores as a whole. Main items read it without clearing it,
// so one report size can serve many items.
struct Globals {
  std::uint16_t usage_page = 0;
  std::int32_t logical_min = 0;
  std::int32_t logical_max = 0;
  std::uint32_t report_size = 0;
  std::uint8_t report_id = 0;
  std::uint32_t report_count = 0;
};

// A usage or a range of usages. A single usage has min equal to max, so code that needs only the
// numbers can treat both alike.
struct Usage {
  std::uint16_t page = 0;
  std::uint16_t min = 0;
  std::uint16_t max = 0;
  bool is_range = false;
  bool has_min = false;  // ranges only: which end has been declared so far
  bool has_max = false;
};

// is_button decides in finish() which list the caps go to; until then buttons and values share one
// list per report type.
struct Cap {
  HidItemCaps caps;
  bool is_button = false;
};

// A decoded short item. The data is kept in both readings because only the tag tells which
// applies: the single byte 0xFF is 255 in value and -1 in signed_value.
struct Item {
  std::uint8_t tag = 0;
  ItemType type = ItemType::kMain;
  std::uint32_t value = 0;
  std::int32_t signed_value = 0;
  std::size_t size = 0;
};

// Good for one run() only: nothing resets the collected state between runs.
class Parser {
 public:
  std::optional<HidReportLayout> run(std::span<const std::uint8_t> d) {
    std::size_t pos = 0;
    while (pos < d.size()) {
      if (d[pos] == kLongItemPrefix) {
        // Long items carry their own length and mean nothing to the capability tables.
        if (d.size() - pos < 3) {
          return std::nullopt;
        }
        // A long item is the prefix, a data size byte and a tag byte, then the data; the size byte
        // does not count the first three.
        const std::size_t data_size = d[pos + 1];
        if (d.size() - pos - 3 < data_size) {
          return std::nullopt;
        }
        pos += 3 + data_size;
        continue;
      }
      Item item;
      const std::uint8_t prefix = d[pos];
      // The low two bits code the data size as 0, 1, 2 or 4 bytes. Prefix 0x05 gives size 1, type
      // 1 (global), tag 0: a usage page with one data byte.
      item.size = (prefix & 0x3U) == 3 ? 4 : (prefix & 0x3U);
      // Compares with what is left instead of adding to pos; pos is below d.size() here, so the
      // subtraction cannot wrap.
      if (d.size() - pos - 1 < item.size) {
        return std::nullopt;
      }
      item.type = static_cast<ItemType>((prefix >> 2) & 0x3U);
      item.tag = static_cast<std::uint8_t>(prefix >> 4);
      for (std::size_t i = 0; i < item.size; ++i) {
        // Data bytes come lowest first: 0x34 0x12 becomes 0x1234.
        item.value |= static_cast<std::uint32_t>(d[pos + 1 + i]) << (8 * i);
      }
      item.signed_value = sign_extend(item.value, item.size);
      pos += 1 + item.size;
      if (!apply(item)) {
        return std::nullopt;
      }
    }
    return finish();
  }

 private:
  static std::int32_t sign_extend(std::uint32_t value, std::size_t size) {
    switch (size) {
      case 1:
        return static_cast<std::int8_t>(value & 0xFFU);
      case 2:
        return static_cast<std::int16_t>(value & 0xFFFFU);
      case 4:
        return static_cast<std::int32_t>(value);
      default:
        return 0;
    }
  }

  // False means the descriptor is refused. run() stops at once, so a handler may return false with
  // its state half updated.
  bool apply(const Item& item) {
    switch (item.type) {
      case ItemType::kMain:
        return apply_main(item);
      case ItemType::kGlobal:
        return apply_global(item);
      case ItemType::kLocal:
        return apply_local(item);
      case ItemType::kReserved:
        break;
    }
    return true;
  }

  bool apply_global(const Item& item) {
    switch (item.tag) {
      case global_tag::kUsagePage:
        if (item.value > kMax16) {
          return false;
        }
        globals_.usage_page = static_cast<std::uint16_t>(item.value);
        break;
      case global_tag::kLogicalMin:
        globals_.logical_min = item.signed_value;
        break;
      case global_tag::kLogicalMax:
        globals_.logical_max = item.signed_value;
        break;
      case global_tag::kReportSize:
        if (item.value > kMax16) {
          return false;
        }
        globals_.report_size = item.value;
        break;
      case global_tag::kReportId:
        // Id 0 is refused because report_id 0 in Globals stands for an interface that declares no
        // ids.
        if (item.value == 0 || item.value > 0xFF) {
          return false;
        }
        globals_.report_id = static_cast<std::uint8_t>(item.value);
        break;
      case global_tag::kReportCount:
        if (item.value > kMax16) {
          return false;
        }
        globals_.report_count = item.value;
        break;
      case global_tag::kPush:
        if (pushed_.size() >= kMaxPushDepth) {
          return false;
        }
        // Saves a copy; the current values stay in force until later items change them.
        pushed_.push_back(globals_);
        break;
      case global_tag::kPop:
        if (pushed_.empty()) {
          return false;
        }
        globals_ = pushed_.back();
        pushed_.pop_back();
        break;
      default:
        break;  // physical range, units: not part of the tables we keep
    }
    return true;
  }

  bool apply_local(const Item& item) {
    if (item.tag == local_tag::kDelimiter) {
      if (item.value == 1) {
        delimiter_open_ = true;
        // Remembers where the set begins in usages_, since usages declared before the delimiter
        // stay valid beside it.
        delimiter_start_ = usages_.size();
      } else {
        delimiter_open_ = false;
      }
      return true;
    }
    if (item.tag != local_tag::kUsage && item.tag != local_tag::kUsageMin &&
        item.tag != local_tag::kUsageMax) {
      return true;  // designators and strings are not kept
    }
    // Within a delimited set only the first alternative names the control.
    if (delimiter_open_ && usages_.size() > delimiter_start_ &&
        complete(usages_[delimiter_start_])) {
      // Skipping starts only once the first alternative is complete. One given as a range takes
      // two items, and the second must still get through.
      return true;
    }
    // A four-byte usage carries its own page in the high half.
    std::uint16_t page = globals_.usage_page;
    // For example 0x000C00E9 in four bytes gives page 0x0C and usage 0xE9, whatever the global
    // page is.
    if (item.size == 4 && (item.value >> 16) != 0) {
      page = static_cast<std::uint16_t>(item.value >> 16);
    }
    const auto id = static_cast<std::uint16_t>(item.value & 0xFFFFU);

    if (item.tag == local_tag::kUsage) {
      return add_usage(Usage{page, id, id, false, false, false});
    }
    // The ends of a range may come in either order. Minimum 1 then maximum 5 makes one entry 1 to
    // 5, while a second minimum before any maximum starts a new entry. The range keeps the page of
    // the end that came first.
    const bool is_min = item.tag == local_tag::kUsageMin;
    if (!usages_.empty() && usages_.back().is_range && !complete(usages_.back()) &&
        (is_min ? !usages_.back().has_min : !usages_.back().has_max)) {
      Usage& open = usages_.back();
      (is_min ? open.min : open.max) = id;
      (is_min ? open.has_min : open.has_max) = true;
      return true;
    }
    Usage range{page, 0, 0, true, false, false};
    (is_min ? range.min : range.max) = id;
    (is_min ? range.has_min : range.has_max) = true;
    return add_usage(range);
  }

  static bool complete(const Usage& u) { return !u.is_range || (u.has_min && u.has_max); }

  bool add_usage(const Usage& u) {
    if (usages_.size() >= kMaxUsagesPerItem) {
      return false;
    }
    usages_.push_back(u);
    return true;
  }

  // Local items hold for the next main item only, so every main item that is accepted ends up
  // here, unknown tags included.
  void reset_locals() {
    usages_.clear();
    delimiter_open_ = false;
    delimiter_start_ = 0;
  }

  bool apply_main(const Item& item) {
    switch (item.tag) {
      case main_tag::kInput:
        return add_main_item(HidReportType::kInput, item.value);
      case main_tag::kOutput:
        return add_main_item(HidReportType::kOutput, item.value);
      case main_tag::kFeature:
        return add_main_item(HidReportType::kFeature, item.value);
      case main_tag::kCollection:
        return open_collection();
      case main_tag::kEndCollection:
        if (collections_.empty()) {
          return false;
        }
        collections_.pop_back();
        reset_locals();
        return true;
      default:
        reset_locals();
        return true;
    }
  }

  // Nodes are numbered in order of opening and a number is not reused after its End Collection: a
  // collection, one inside it and a later sibling of that one get 0, 1 and 2.
  bool open_collection() {
    if (collections_.size() >= kMaxCollectionDepth || node_count_ >= kMax16) {
      return false;
    }
    if (node_count_ == 0) {
      // The first collection names the interface.
      if (!usages_.empty()) {
        top_usage_page_ = usages_.front().page;
        top_usage_ = usages_.front().min;
      } else {
        top_usage_page_ = globals_.usage_page;
      }
    }
    // The back of this stack is the innermost open collection, which add_main_item() records in
    // its caps.
    collections_.push_back(static_cast<std::uint16_t>(node_count_));
    ++node_count_;
    reset_locals();
    return true;
  }

  // Reserves the item's bits first, then takes the usages and makes one cap from each that is
  // kept. The bits count even when no cap follows.
  bool add_main_item(HidReportType type, std::uint32_t flags) {
    const auto t = static_cast<std::size_t>(type);
    const std::uint8_t id = globals_.report_id;

    // Room in the report, whether or not the item has usages.
    std::uint32_t& bits = bits_[t][id];
    // Zero bits means this report has had no item yet. A first item of two 8-bit fields gives 8 +
    // 16 = 24. The sum is 64 bits wide because size times count can come close to the 32-bit
    // limit, and the earlier bits could push it over.
    const std::uint64_t total = std::uint64_t{bits == 0 ? 8U : bits} +
                                std::uint64_t{globals_.report_size} * globals_.report_count;
    if (total > std::uint64_t{kMax16} * 8) {
      return false;  // the byte length would not fit 16 bits
    }
    bits = static_cast<std::uint32_t>(total);  // 8 bits for the report id byte come first

    std::vector<Usage> usages;
    for (const Usage& u : usages_) {
      if (!complete(u)) {
        // A range that lacks one end counts from or to 0, as the platform parser does.
        usages.push_back(Usage{u.page, u.has_min ? u.min : std::uint16_t{0},
                               u.has_max ? u.max : std::uint16_t{0}, true, true, true});
      } else {
        usages.push_back(u);
      }
    }
    // Must follow the copy above and precede the return below, or the usages would be lost, or
    // leak from an item with count 0 into the next one.
    reset_locals();
    const std::uint32_t count = globals_.report_count;
    if (count == 0 || usages.empty()) {
      return true;  // padding, or nothing to report
    }

    const bool is_array = (flags & kFlagVariable) == 0;
    const bool is_button = is_array || globals_.report_size == 1;
    // Leaves at most count usages, which keeps count - (k - 1) below at 1 or more. An array keeps
    // them all: its count is the number of slots, not of usages.
    if (!is_array && usages.size() > count) {
      usages.resize(count);  // surplus usages name no field
    }
    const std::size_t k = usages.size();

    std::vector<Cap> made(k);
    // With usages A, B, C a variable item lists C, B, A and gives C the lowest data index. An
    // array item lists C, B, A too, but A gets the lowest index, so its slots are filled from the
    // back.
    for (std::size_t i = 0; i < k; ++i) {
      // Variable items: the last usage comes first and takes the remaining fields.
      // Array items: caps are listed in reverse, data indices run in declaration order.
      const Usage& u = is_array ? usages[i] : usages[k - 1 - i];
      Cap& cap = is_array ? made[k - 1 - i] : made[i];
      HidItemCaps& c = cap.caps;
      cap.is_button = is_button;
      c.usage_page = u.page;
      c.report_id = id;
      // Outside any collection this is 0, the same number as the first node.
      c.link_collection = collections_.empty() ? std::uint16_t{0} : collections_.back();
      c.is_range = u.is_range;
      c.is_absolute = (flags & kFlagRelative) == 0;
      c.bit_size = static_cast<std::uint16_t>(globals_.report_size);
      // A variable item with count 5 and three usages gives the last one 5 - 2 = 3 fields and the
      // others 1 each, so the counts add up to 5 again.
      c.report_count =
          static_cast<std::uint16_t>(is_array ? count : (i == 0 ? count - (k - 1) : 1));
      c.logical_min = globals_.logical_min;
      c.logical_max = globals_.logical_max;
      c.usage_min = u.min;
      c.usage_max = u.max;
      // The number of indices beyond the first: range 1 to 5 gives 4, so the next cap starts 5
      // further on. A range whose maximum is below its minimum takes a single index.
      const std::uint32_t span = u.is_range && u.max >= u.min ? u.max - u.min : 0;
      const std::uint32_t first = data_count_[t];
      if (first + span >= kMax16) {
        return false;  // the count of data indices would not fit 16 bits
      }
      c.data_index_min = static_cast<std::uint16_t>(first);
      c.data_index_max = static_cast<std::uint16_t>(first + span);
      data_count_[t] = first + span + 1;
    }
    auto& list = caps_[t];
    if (list.size() + made.size() > kMax16) {
      return false;
    }
    list.insert(list.end(), made.begin(), made.end());
    return true;
  }

  // Needs at least one collection, since the first one supplies the top-level usage.
  std::optional<HidReportLayout> finish() {
    if (node_count_ == 0) {
      return std::nullopt;
    }
    HidReportLayout layout;
    HidDescription& d = layout.description;
    HidCaps& caps = d.caps;
    caps.usage_page = top_usage_page_;
    caps.usage = top_usage_;
    caps.number_link_collection_nodes = static_cast<std::uint16_t>(node_count_);

    std::array<std::uint16_t, 3> longest{};
    for (std::size_t t = 0; t < 3; ++t) {
      for (std::size_t id = 0; id < 256; ++id) {
        // Rounds up to whole bytes: 11 bits, id byte included, make 2, and a report without items
        // stays at 0. The limit in add_main_item() keeps the result within 16 bits.
        const auto bytes = static_cast<std::uint16_t>((bits_[t][id] + 7) / 8);
        layout.lengths[t][id] = bytes;
        longest[t] = std::max(longest[t], bytes);
      }
    }
    caps.input_report_byte_length = longest[0];
    caps.output_report_byte_length = longest[1];
    caps.feature_report_byte_length = longest[2];

    const auto split = [this](std::size_t t, std::vector<HidItemCaps>& buttons,
                              std::vector<HidItemCaps>& values) {
      for (const Cap& cap : caps_[t]) {
        (cap.is_button ? buttons : values).push_back(cap.caps);
      }
    };
    // Positions 0, 1 and 2 must agree with the values of HidReportType, because add_main_item()
    // uses those as the index.
    split(0, d.input_button_caps, d.input_value_caps);
    split(1, d.output_button_caps, d.output_value_caps);
    split(2, d.feature_button_caps, d.feature_value_caps);

    caps.number_input_button_caps = static_cast<std::uint16_t>(d.input_button_caps.size());
    caps.number_input_value_caps = static_cast<std::uint16_t>(d.input_value_caps.size());
    // Counts indices, not caps: a range of five usages is one cap but adds five here.
    caps.number_input_data_indices = static_cast<std::uint16_t>(data_count_[0]);
    caps.number_output_button_caps = static_cast<std::uint16_t>(d.output_button_caps.size());
    caps.number_output_value_caps = static_cast<std::uint16_t>(d.output_value_caps.size());
    caps.number_output_data_indices = static_cast<std::uint16_t>(data_count_[1]);
    caps.number_feature_button_caps = static_cast<std::uint16_t>(d.feature_button_caps.size());
    caps.number_feature_value_caps = static_cast<std::uint16_t>(d.feature_value_caps.size());
    caps.number_feature_data_indices = static_cast<std::uint16_t>(data_count_[2]);
    return layout;
  }

  Globals globals_;
  std::vector<Globals> pushed_;
  std::vector<Usage> usages_;
  bool delimiter_open_ = false;
  std::size_t delimiter_start_ = 0;
  // Node numbers of the open collections, outermost first.
  std::vector<std::uint16_t> collections_;
  std::uint32_t node_count_ = 0;
  std::uint16_t top_usage_page_ = 0;
  std::uint16_t top_usage_ = 0;
  // Bits per report type and report id; 0 marks a report that does not exist.
  std::array<std::array<std::uint32_t, 256>, 3> bits_{};
  // The next free data index per report type, and so also the number used.
  std::array<std::uint32_t, 3> data_count_{};
  std::array<std::vector<Cap>, 3> caps_;
};

}  // namespace

std::optional<HidReportLayout> parse_hid_report_descriptor(
    std::span<const std::uint8_t> descriptor) {
  Parser parser;
  return parser.run(descriptor);
}

}  // namespace qorvane
