// The HID-only box on its own, as a real box's firmware takes reports: only a whole report
// of the length its descriptor gives, whether a kernel or the simulator's bus brings it.

#include "sim/boxes/hid_only_box.h"

#include <vector>

#include <gtest/gtest.h>

namespace qorvane::sim {
namespace {

struct WholeReportCase {
  const char* name;
  bool report_ids;
  std::size_t length;  // of the volume write sent, id byte included
  bool taken;
};

class HidOnlyBoxReports : public ::testing::TestWithParam<WholeReportCase> {};

TEST_P(HidOnlyBoxReports, OnlyWholeReportsAreTaken) {
  const WholeReportCase& c = GetParam();
  HidOnlyBox box(HidOnlyBoxOptions{.report_ids = c.report_ids});
  const std::uint8_t id = c.report_ids ? HidOnlyBox::kCommandReportId : 0;
  std::vector<std::uint8_t> write(c.length, 0);
  const std::uint8_t head[] = {id, 0x06, 0x06, 0x1A, 0x02, 0x10, 0x04};
  std::copy(std::begin(head), std::end(head), write.begin());
  EXPECT_EQ(box.set_output(write), c.taken);
  EXPECT_EQ(box.state().headphone_volume, c.taken ? 4 : BoxState{}.headphone_volume);

  // Its answer comes back in the input report of the same length.
  std::vector<std::uint8_t> input(box.report_length(HidReportType::kInput, id), 0xEE);
  input[0] = id;
  EXPECT_EQ(box.get_input(input), c.taken) << "an answer only to a report it took";
}

INSTANTIATE_TEST_SUITE_P(
    Sim, HidOnlyBoxReports,
    ::testing::Values(WholeReportCase{"CommandReportWithIds", true, 64, true},
                      WholeReportCase{"LongerWithIds", true, 102, false},
                      WholeReportCase{"WholeReportWithoutIds", false, 102, true},
                      WholeReportCase{"CommandFieldAloneWithoutIds", false, 64, false},
                      WholeReportCase{"LongerWithoutIds", false, 103, false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qorvane::sim
