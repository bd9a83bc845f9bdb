// Runs inside the test machine: plugs one simulated box as a real USB device (gadgetfs on
// the dummy host controller), lets the kernel's own drivers bind to it, and checks the real
// qorvane-cli and the Linux backends against those drivers. Prints one "CHECK <name> ok" or
// "CHECK <name> FAIL: <why>" line per check and "RESULT pass" or "RESULT fail" at the end.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_library.h"
#include "device/device_control.h"
#include "platform/linux/hidraw_service.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/v4l2_video_service.h"
#include "sim/boxes/bridge_box.h"
#include "sim/boxes/hid_only_box.h"
#include "tests/kernel/kernel_box.h"

namespace qorvane::kernel_tests {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kVendor = 0x2E7A;
constexpr std::uint16_t kProduct = 0x0C01;
const Guid kVireo = guid_literal("5A215226-3289-4156-894A-5C557CDF9664");

int g_failures = 0;

void check(const std::string& name, bool ok, const std::string& detail = {}) {
  if (ok) {
    std::printf("CHECK %s ok\n", name.c_str());
  } else {
    ++g_failures;
    std::printf("CHECK %s FAIL: %s\n", name.c_str(), detail.c_str());
  }
  std::fflush(stdout);
}

void note(const std::string& text) {
  std::printf("NOTE %s\n", text.c_str());
  std::fflush(stdout);
}

std::string errno_name(int e) {
  switch (e) {
    case 0:
      return "0";
    case EPIPE:
      return "EPIPE";
    case ENOENT:
      return "ENOENT";
    case ENOBUFS:
      return "ENOBUFS";
    case ENODEV:
      return "ENODEV";
    case EIO:
      return "EIO";
    case ETIMEDOUT:
      return "ETIMEDOUT";
    case ERANGE:
      return "ERANGE";
    case EINVAL:
      return "EINVAL";
    case EPROTO:
      return "EPROTO";
    default:
      return std::to_string(e) + " (" + std::strerror(e) + ")";
  }
}

// "ok", or the error with its kind and operating system code.
template <typename T>
std::string outcome(const Result<T>& result) {
  if (result) {
    return "ok";
  }
  return result.error().describe() + " [os " + std::to_string(result.error().os_code) + "]";
}

// Whether `result` failed with `kind`.
template <typename T>
bool failed_as(const Result<T>& result, ErrorKind kind) {
  return !result && result.error().kind == kind;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool wait_for(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
  std::string text() const { return "exit " + std::to_string(status) + ", out: " + out + err; }
  Json json() const { return Json::parse(out, nullptr, false); }
};

class Cli {
 public:
  Cli(std::string path, std::string config) : path_(std::move(path)), config_(std::move(config)) {}

  CliRun run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {path_, "--config", config_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (auto& a : argv) {
      argp.push_back(a.data());
    }
    argp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int out = ::open("/tmp/cli.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open("/tmp/cli.err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
        ::_exit(126);
      }
      ::execv(argp[0], argp.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    CliRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp("/tmp/cli.out");
    r.err = slurp("/tmp/cli.err");
    return r;
  }

 private:
  std::string path_;
  std::string config_;
};

// The last requests that reached the box, for the message of a failed check.
std::string recent_requests(KernelBox& kbox) {
  const auto all = kbox.gadget().requests();
  std::string text = "; last requests at the box:";
  for (std::size_t i = all.size() > 12 ? all.size() - 12 : 0; i < all.size(); ++i) {
    text += " [" + all[i] + "]";
  }
  return text;
}

struct Scenario {
  std::string name;
  Transport transport;
  int type;
  bool hdcp;
  bool volume;
};

// The real qorvane-cli, no simulation: classifies the box, switches HDCP, sets a volume and
// reads both back; the box itself must hold the new values.
void cli_checks(const Cli& cli, const Scenario& s, KernelBox& kbox) {
  const sim::BoxState before = kbox.box().state();
  const CliRun list = cli.run({"--json", "list"});
  const Json l = list.json();
  check("cli.list.classifies",
        list.status == 0 && l.is_object() && l["boxes"].is_array() && l["boxes"].size() == 1 &&
            l["boxes"][0]["type"] == s.type && l["boxes"][0]["bus"].is_string() &&
            !l["boxes"][0]["nodes"].empty(),
        "expected device type " + std::to_string(s.type) + "; " + list.text() +
            recent_requests(kbox));

  const CliRun hdcp = cli.run({"hdcp", "off"});
  const sim::BoxState after_hdcp = kbox.box().state();
  check("cli.hdcp_off.reaches_the_box",
        hdcp.status == (s.hdcp ? 0 : 1) && after_hdcp.hdcp == (s.hdcp ? 0 : before.hdcp),
        "box hdcp " + std::to_string(after_hdcp.hdcp) + "; " + hdcp.text() + recent_requests(kbox));

  const CliRun volume = cli.run({"volume", "headphone", "5"});
  const sim::BoxState after_volume = kbox.box().state();
  check("cli.volume.reaches_the_box",
        volume.status == (s.volume ? 0 : 1) &&
            after_volume.headphone_volume == (s.volume ? 5 : before.headphone_volume),
        "box headphone volume " + std::to_string(after_volume.headphone_volume) + "; " +
            volume.text() + recent_requests(kbox));

  const CliRun status = cli.run({"--json", "status"});
  const Json j = status.json();
  check("cli.status.reads_back",
        status.status == 0 && j.is_object() && j["device"].is_object() &&
            j["device"]["type"] == s.type && j["hdcp"] == (s.hdcp ? Json(false) : Json(nullptr)) &&
            j["volume"]["headphone"] == (s.volume ? Json(5) : Json(nullptr)),
        status.text() + recent_requests(kbox));

  // Only the HID-only box is told to keep its settings.
  if (const auto* hid_only = dynamic_cast<const sim::HidOnlyBox*>(&kbox.box())) {
    const int saves = hid_only->saves();
    const CliRun save = cli.run({"save"});
    check("cli.save.reaches_the_box", save.status == 0 && hid_only->saves() == saves + 1,
          "box saves " + std::to_string(hid_only->saves()) + "; " + save.text() +
              recent_requests(kbox));
  }
}

std::string hidraw_node() {
  for (const auto& e : fs::directory_iterator("/sys/class/hidraw")) {
    return "/dev/" + e.path().filename().string();
  }
  return {};
}

// A raw hidraw ioctl, to see what the kernel itself answers.
struct Raw {
  int result;
  int error;
};
Raw raw_ioctl(int fd, unsigned long request, void* arg) {
  const int r = ::ioctl(fd, request, arg);
  return {r, r < 0 ? errno : 0};
}

// The whole device layer on the real drivers, as the programs build it.
class DeviceLayer {
 public:
  DeviceLayer() {
    for (const char* dir : {"/tmp/run/device-layer", "/tmp/config/device-layer"}) {
      ::mkdir(dir, 0700);
    }
  }

  // Opens the box as the probe pass would; the HID-only box through its reports alone.
  Result<device::DeviceType> open(int type) {
    const device::UsbId id{kVendor, kProduct};
    return type == 6 ? control_.open_hid_box(id) : control_.open_bridge_box(id);
  }
  device::DeviceControl& control() { return control_; }

 private:
  linux_platform::LinuxPlatform linux_{system_clock(), "/tmp/run/device-layer",
                                       "/tmp/config/device-layer"};
  Platform platform_ = linux_.platform();
  bridge::BridgeLibrary library_{platform_};
  device::DeviceControl control_{platform_, library_};
};

// A box pulled out while the device layer has it open: the next command reaches the caller
// as "no device", with the kernel's code kept. (The audio unit of type 1 counts its requests
// as done once issued, so it has nothing to report.)
void device_layer_unplug_check(DeviceLayer& layer, int type) {
  if (type == 1) {
    return;
  }
  const Result<void> written = layer.control().write_volume(device::AudioChannel::kHeadphone, 4);
  check("unplug.device_layer_says_no_device",
        failed_as(written, ErrorKind::kNoDevice) && written.error().os_code == ENODEV,
        outcome(written));
}

// The box goes away mid-session: the open handle fails with ENODEV, the device layer says
// the device is gone and the next run of the program reports that no box is connected.
void unplug_checks(const Cli& cli, KernelBox& kbox, const std::function<bool()>& transfer,
                   int raw_fd, unsigned long raw_request, void* raw_arg, const std::string& node,
                   int type) {
  DeviceLayer layer;
  const auto opened = layer.open(type);
  check("device.opens_before_the_unplug", opened.ok(), outcome(opened));
  kbox.unplug();
  const bool gone = wait_for([&] { return !fs::exists(node); }, 10000);
  check("unplug.node_removed", gone, node + " still present 10 s after the unplug");
  const Raw raw = raw_ioctl(raw_fd, raw_request, raw_arg);
  check("unplug.kernel_says_enodev", raw.result < 0 && raw.error == ENODEV,
        "ioctl gave " + std::to_string(raw.result) + " errno " + errno_name(raw.error));
  check("unplug.backend_fails_the_transfer", !transfer(), "a transfer on the pulled box worked");
  if (opened) {
    device_layer_unplug_check(layer, type);
  }
  const CliRun status = cli.run({"status"});
  check(
      "unplug.cli_says_no_device",
      status.status == 3 && (status.out + status.err).find("o configured box") != std::string::npos,
      status.text());
}

// A box whose reports carry no ids, on usbhid: the command bytes a caller hands the backend
// alone (the command field, 64 bytes with the id byte) go out as the whole 101-byte report,
// padded, which the box takes; the answer comes back through HIDIOCGINPUT with the id byte
// 0 in front of the report and counted.
void idless_checks(HidDevice& device, int fd, KernelBox& kbox) {
  auto state = kbox.box().state();
  state.mic_volume = 11;
  kbox.box().set_state(state);
  std::vector<std::uint8_t> read_mic(64, 0);
  const std::uint8_t head[] = {0x00, 0x06, 0x07, 0x1A, 0x01, 0x11, 0x01};
  std::copy(std::begin(head), std::end(head), read_mic.begin());
  kbox.gadget().clear_requests();
  const auto sent = device.set_output(read_mic);
  const auto requests = kbox.gadget().requests();
  check("hid.idless_short_report_goes_out_whole",
        sent.ok() && requests.size() == 1 && requests[0] == "21 09 0200 0000 101",
        outcome(sent) + recent_requests(kbox));

  std::vector<std::uint8_t> answer(102, 0xEE);
  answer[0] = 0x00;
  kbox.gadget().clear_requests();
  const Raw got = raw_ioctl(fd, HIDIOCGINPUT(102), answer.data());
  const auto asked = kbox.gadget().requests();
  check("hid.idless_kernel_keeps_the_id_byte",
        got.result == 102 && answer[0] == 0x00 && answer[1] == 11 && answer[2] == 0 &&
            asked.size() == 1 && asked[0] == "a1 01 0100 0000 101",
        "ioctl gave " + std::to_string(got.result) + " errno " + errno_name(got.error) +
            ", bytes " + std::to_string(answer[0]) + " " + std::to_string(answer[1]) +
            recent_requests(kbox));
}

void hid_checks(const Cli& cli, const Scenario& s, KernelBox& kbox) {
  const std::string node = hidraw_node();
  linux_platform::HidrawService service;
  auto opened = service.open(node, HidAccess::kReadWrite);
  check("hid.backend_opens", opened.ok(), outcome(opened));
  if (!opened) {
    return;
  }
  const auto device = std::move(*opened);
  const auto attributes = device->attributes();
  check("hid.identity_from_the_usb_parent",
        attributes && attributes->vendor_id == kVendor && attributes->product_id == kProduct,
        "attributes missing or wrong");
  const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);

  // A buffer shorter than the report: the kernel would hand back a truncated report as a
  // success, so the backend must refuse it before anything is sent.
  const bool bridge = s.transport == Transport::kHidBridge;
  const bool idless = s.transport == Transport::kHidOnlyWithoutIds;
  const std::uint8_t id = bridge ? 0x93 : idless ? 0x00 : 0x03;
  // The reports' lengths with the id byte: without ids the box's one report of each type.
  const std::size_t got_length = bridge ? 41 : idless ? 102 : 64;
  const std::size_t set_length = bridge ? 5 : idless ? 102 : 64;
  const unsigned long get_short = bridge ? HIDIOCGFEATURE(8) : HIDIOCGINPUT(8);
  std::uint8_t small[8] = {id};
  kbox.gadget().clear_requests();
  const Raw raw_short = raw_ioctl(fd, get_short, small);
  note("kernel: an 8-byte get of a " + std::to_string(got_length) + "-byte report returns " +
       std::to_string(raw_short.result) + " errno " + errno_name(raw_short.error));
  kbox.gadget().clear_requests();
  std::vector<std::uint8_t> shortbuf(8, 0);
  shortbuf[0] = id;
  const bool short_ok = (bridge ? device->get_feature(shortbuf) : device->get_input(shortbuf)).ok();
  check("hid.too_small_buffer_refused_without_transfer",
        !short_ok && kbox.gadget().requests().empty(),
        std::string(short_ok ? "taken" : "refused") + ", " +
            std::to_string(kbox.gadget().requests().size()) + " requests reached the box");

  // A report the box stalls: the kernel says EPIPE, the backend reports failure.
  std::uint8_t unknown[41] = {0x42};
  const Raw stalled = raw_ioctl(fd, HIDIOCGFEATURE(41), unknown);
  check("hid.stalled_request_is_epipe", stalled.result < 0 && stalled.error == EPIPE,
        "ioctl gave " + std::to_string(stalled.result) + " errno " + errno_name(stalled.error));

  if (idless) {
    idless_checks(*device, fd, kbox);
  }

  if (!bridge) {
    // A request the box never answers: the kernel gives up after its control timeout (it
    // says ETIMEDOUT) and the backend reports the failure then. This leaves the device side
    // stuck, so it comes last before the unplug.
    kbox.faults().silent = true;
    std::vector<std::uint8_t> input(got_length, 0);
    input[0] = id;
    const auto start = Clock::now();
    const auto got = device->get_input(input);
    const bool answered = got.ok();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    note("kernel: an unanswered GET_REPORT failed after " + std::to_string(ms) + " ms");
    check("hid.unanswered_request_fails_after_the_timeout", !answered && ms >= 4000 && ms < 8000,
          std::string(answered ? "answered" : "failed") + " after " + std::to_string(ms) + " ms");
    check("hid.unanswered_request_is_timed_out", failed_as(got, ErrorKind::kTimedOut),
          outcome(got));
  }

  std::vector<std::uint8_t> report(set_length, 0);
  report[0] = bridge ? 0x87 : id;
  std::vector<std::uint8_t> raw_report = report;
  unplug_checks(
      cli, kbox,
      [&] { return (bridge ? device->set_feature(report) : device->set_output(report)).ok(); }, fd,
      bridge ? HIDIOCSFEATURE(5) : HIDIOCSOUTPUT(set_length), raw_report.data(), node, s.type);
  ::close(fd);
}

Result<std::uint32_t> xu(const std::shared_ptr<PropertyControl>& control, bool get,
                         std::uint8_t selector, std::span<std::uint8_t> data) {
  const PropertyRequest p{kVireo, selector, (get ? kPropertyGet : kPropertySet) | kPropertyOnNode,
                          kUnitNode};
  return control->property(p, data);
}

Raw xu_raw(int fd, std::uint8_t unit, std::uint8_t selector, std::uint8_t query,
           std::span<std::uint8_t> data) {
  uvc_xu_control_query q{};
  q.unit = unit;
  q.selector = selector;
  q.query = query;
  q.size = static_cast<std::uint16_t>(data.size());
  q.data = data.data();
  return raw_ioctl(fd, UVCIOC_CTRL_QUERY, &q);
}

void uvc_checks(const Cli& cli, KernelBox& kbox) {
  linux_platform::V4l2VideoService service;
  const auto listed = service.list_category(video_category::kVideoInput);
  const auto entries = listed.value_or({});
  check("uvc.backend_lists_one_capture_node", listed.ok() && entries.size() == 1,
        std::to_string(entries.size()) + " entries, " + outcome(listed));
  if (entries.empty()) {
    return;
  }
  note("capture entry " + entries[0].device_path.value_or("(none)"));
  const auto bound = service.bind(video_category::kVideoInput, entries[0]);
  const std::shared_ptr<CaptureFilter> filter = bound.value_or(nullptr);
  std::optional<std::vector<Guid>> types;
  if (filter) {
    if (auto nodes = filter->topology_node_types()) {
      types = std::move(*nodes);
    }
  }
  check("uvc.topology_from_the_usb_descriptors",
        types && types->size() == 2 && (*types)[kUnitNode] == kNodeTypeDevSpecific,
        types ? std::to_string(types->size()) + " nodes" : "no topology");
  if (!filter || !types) {
    return;
  }
  const auto instance = filter->create_node_instance(kUnitNode);
  check("uvc.node_instance", instance.ok(), outcome(instance));
  if (!instance) {
    return;
  }
  const auto control = *instance;
  const int fd = ::open("/dev/video0", O_RDWR | O_CLOEXEC | O_NONBLOCK);
  std::vector<std::uint8_t> data(32, 0);

  // The custom-command read control works through the driver.
  const auto got = xu(control, true, 29, data);
  check("uvc.get_cur_through_the_driver", got.ok() && *got == 32, outcome(got));

  // A size other than the control's: the driver refuses it without a transfer.
  kbox.gadget().clear_requests();
  std::vector<std::uint8_t> wrong(31, 0);
  const Raw raw_wrong = xu_raw(fd, kUnitId, 29, UVC_GET_CUR, wrong);
  check("uvc.kernel_wrong_size_is_enobufs_without_transfer",
        raw_wrong.result < 0 && raw_wrong.error == ENOBUFS && kbox.gadget().requests().empty(),
        "errno " + errno_name(raw_wrong.error) + ", " +
            std::to_string(kbox.gadget().requests().size()) + " requests");
  std::vector<std::uint8_t> len2(3, 0);
  const Raw raw_len = xu_raw(fd, kUnitId, 29, UVC_GET_LEN, len2);
  note("kernel: GET_LEN with a 3-byte buffer gives errno " + errno_name(raw_len.error));
  const auto wrong_size = xu(control, true, 29, wrong);
  check("uvc.backend_wrong_size_is_invalid_argument",
        failed_as(wrong_size, ErrorKind::kInvalidRequest) && kbox.gadget().requests().empty(),
        outcome(wrong_size));

  // Units and selectors the descriptors do not declare.
  kbox.gadget().clear_requests();
  const Raw raw_unit = xu_raw(fd, 9, 29, UVC_GET_CUR, data);
  check("uvc.kernel_unknown_unit_is_enoent",
        raw_unit.result < 0 && raw_unit.error == ENOENT && kbox.gadget().requests().empty(),
        "errno " + errno_name(raw_unit.error) + recent_requests(kbox));
  const Raw raw_selector = xu_raw(fd, kUnitId, 31, UVC_GET_CUR, data);
  check("uvc.kernel_undeclared_selector_is_enoent",
        raw_selector.result < 0 && raw_selector.error == ENOENT && kbox.gadget().requests().empty(),
        "errno " + errno_name(raw_selector.error) + recent_requests(kbox));
  const auto undeclared = xu(control, true, 31, data);
  check("uvc.backend_undeclared_selector_is_not_found",
        failed_as(undeclared, ErrorKind::kNotSupported) && undeclared.error().os_code == ENOENT,
        outcome(undeclared));

  // A control whose length follows the box's XU_DATA_LEN (selector 1): the driver took its
  // length at its first query (the wide-chip test's 3-byte SET) and holds every later
  // transfer to it, whatever the box now says its length is.
  std::vector<std::uint8_t> data_len = {4};
  const Raw set_len = xu_raw(fd, kUnitId, 1, UVC_SET_CUR, data_len);
  std::vector<std::uint8_t> length(2, 0);
  const Raw got_len = xu_raw(fd, kUnitId, 10, UVC_GET_LEN, length);
  kbox.gadget().clear_requests();
  std::vector<std::uint8_t> four(4, 0);
  const Raw get_four = xu_raw(fd, kUnitId, 10, UVC_GET_CUR, four);
  check("uvc.kernel_keeps_a_controls_first_length",
        set_len.result == 0 && got_len.result == 0 && length[0] == 4 && get_four.result < 0 &&
            get_four.error == ENOBUFS && kbox.gadget().requests().empty(),
        "box length " + std::to_string(length[0]) + ", 4-byte GET_CUR errno " +
            errno_name(get_four.error) + recent_requests(kbox));
  data_len[0] = 1;
  xu_raw(fd, kUnitId, 1, UVC_SET_CUR, data_len);

  // A short reply: the driver hands back the byte count instead of an error.
  kbox.faults().short_reply_selector = 29;
  const Raw raw_short = xu_raw(fd, kUnitId, 29, UVC_GET_CUR, data);
  note("kernel: a 16-byte reply to a 32-byte GET_CUR returns " + std::to_string(raw_short.result) +
       " errno " + errno_name(raw_short.error));
  const auto short_reply = xu(control, true, 29, data);
  check("uvc.backend_short_reply_fails", failed_as(short_reply, ErrorKind::kDeviceRefused),
        outcome(short_reply));
  kbox.faults().short_reply_selector = -1;

  // A stalled control, with and without the request error code control.
  kbox.faults().stall_selector = 29;
  const Raw raw_stall = xu_raw(fd, kUnitId, 29, UVC_GET_CUR, data);
  check("uvc.kernel_stall_is_epipe", raw_stall.result < 0 && raw_stall.error == EPIPE,
        "errno " + errno_name(raw_stall.error));
  const auto stall = xu(control, true, 29, data);
  check("uvc.backend_stall_fails",
        failed_as(stall, ErrorKind::kDeviceRefused) && stall.error().os_code == EPIPE,
        outcome(stall));
  kbox.faults().error_code = 4;  // out of range
  const Raw raw_range = xu_raw(fd, kUnitId, 29, UVC_GET_CUR, data);
  check("uvc.kernel_out_of_range_is_erange", raw_range.result < 0 && raw_range.error == ERANGE,
        "errno " + errno_name(raw_range.error));
  const auto range = xu(control, true, 29, data);
  check("uvc.backend_out_of_range_is_invalid_argument",
        failed_as(range, ErrorKind::kInvalidRequest) && range.error().os_code == ERANGE,
        outcome(range));
  kbox.faults().stall_selector = -1;
  kbox.faults().error_code = -1;
  const auto again = xu(control, true, 29, data);
  check("uvc.control_works_again_after_faults", again.ok(), outcome(again));

  std::vector<std::uint8_t> raw_data(32, 0);
  uvc_xu_control_query q{};
  q.unit = kUnitId;
  q.selector = 29;
  q.query = UVC_GET_CUR;
  q.size = 32;
  q.data = raw_data.data();
  unplug_checks(
      cli, kbox, [&] { return xu(control, true, 29, data).ok(); }, fd, UVCIOC_CTRL_QUERY, &q,
      "/dev/video0", 0);
  const auto gone = xu(control, true, 29, data);
  check("unplug.backend_says_device_gone",
        failed_as(gone, ErrorKind::kNoDevice) && gone.error().os_code != 0, outcome(gone));
  ::close(fd);
}

// The bridge library on the real driver takes a Vireo chip's address width from the chip
// (uvcvideo refuses the XDATA control's 4-byte answer after its 3-byte request, so the
// identifier comes through the 32-byte extended control): a narrow chip's EEPROM read swaps
// its two sub-address bytes, a wide chip's does not. A register above 0xFF is written and
// read back through the unit.
void vireo_width_checks(KernelBox& kbox) {
  auto* bridge_box = dynamic_cast<sim::BridgeBox*>(&kbox.box());
  if (bridge_box == nullptr || bridge_box->device_type() == 4 || bridge_box->device_type() == 5) {
    return;  // no Vireo unit
  }
  const auto chip = bridge_box->chip();
  const bool wide = chip->wide_over_video();
  for (const char* dir : {"/tmp/run/bridge-width", "/tmp/config/bridge-width"}) {
    ::mkdir(dir, 0700);
  }
  linux_platform::LinuxPlatform linux_platform{system_clock(), "/tmp/run/bridge-width",
                                               "/tmp/config/bridge-width"};
  bridge::BridgeLibrary library{linux_platform.platform()};
  const auto opened = library.open(bridge::DeviceClass::kVideo);
  check("bridge.opens_the_vireo_unit", opened.ok(), outcome(opened) + recent_requests(kbox));
  if (!opened) {
    return;
  }
  chip->add_i2c_device(0xA0);
  const std::uint8_t control = chip->register_value(0x06);
  const std::uint8_t sub[2] = {0x01, 0x02};
  std::uint8_t byte = 0;
  const auto eeprom = library.read_i2c(0xA0, sub, std::span<std::uint8_t>(&byte, 1));
  std::vector<std::uint8_t> sent;
  for (const auto& t : chip->i2c_log()) {
    if (t.write && t.slave == 0xA0) {
      sent = t.bytes;
    }
  }
  const std::vector<std::uint8_t> expected =
      wide ? std::vector<std::uint8_t>{0x01, 0x02} : std::vector<std::uint8_t>{0x02, 0x01};
  char id[8];
  std::snprintf(id, sizeof id, "0x%02X", static_cast<unsigned>(chip->chip_id()));
  std::string sent_text;
  for (const auto b : sent) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>(b));
    sent_text += hex;
  }
  check(std::string("bridge.vireo_chip_taken_as_") + (wide ? "wide" : "narrow"),
        eeprom.ok() && sent == expected,
        std::string("chip identifier ") + id + ", EEPROM read " + outcome(eeprom) +
            ", sub-address sent" + sent_text + recent_requests(kbox));
  chip->remove_i2c_device(0xA0);
  chip->set_register(0x06, control);

  const std::uint16_t address = 0x0140;
  const auto written = library.write_register(address, 2, 0xBEEF);
  const auto read = library.read_register(address, 2);
  check("bridge.sixteen_bit_register_access_reaches_the_chip",
        written.ok() && read.ok() && *read == 0xBEEF && chip->register_value(address) == 0xEF &&
            chip->register_value(address + 1) == 0xBE,
        "write " + outcome(written) + ", read " + outcome(read) + recent_requests(kbox));
}

std::string usb_summary() {
  std::ostringstream s;
  for (const auto& e : fs::directory_iterator("/sys/bus/usb/devices")) {
    s << e.path().filename().string();
    if (fs::exists(e.path() / "driver")) {
      s << "->" << fs::read_symlink(e.path() / "driver").filename().string();
    }
    s << ' ';
  }
  return s.str();
}

int run(const std::string& scenario_name, const std::string& cli_path) {
  const Scenario scenarios[] = {
      {"hid-only", Transport::kHidOnly, 6, true, true},
      {"hid-only-idless", Transport::kHidOnlyWithoutIds, 6, true, true},
      {"hid-bridge", Transport::kHidBridge, 2, true, true},
      {"uvc", Transport::kUvc, 0, true, true},
      {"uvc-audio", Transport::kUvc, 1, false, true},
      {"uvc-osprey", Transport::kUvc, 5, true, true},
      {"uvc-codec", Transport::kUvc, 2, true, true},
  };
  const Scenario* s = nullptr;
  for (const auto& candidate : scenarios) {
    if (candidate.name == scenario_name) {
      s = &candidate;
    }
  }
  if (s == nullptr) {
    std::fprintf(stderr, "unknown scenario %s\n", scenario_name.c_str());
    return 2;
  }
  for (const char* dir : {"/tmp/run", "/tmp/config"}) {
    ::mkdir(dir, 0700);
  }
  ::setenv("XDG_RUNTIME_DIR", "/tmp/run", 1);
  ::setenv("XDG_CONFIG_HOME", "/tmp/config", 1);
  ::setenv("HOME", "/tmp", 1);
  std::ofstream("/tmp/setting.cfg")
      << "DevIDNum=1\nDevDrvID0=USB\\VID_2E7A&PID_0C01\nEnable_HDCP_KEY=1\n";
  const Cli cli(cli_path, "/tmp/setting.cfg");

  KernelBox kbox(s->transport, s->type, kVendor, kProduct);
  std::string error;
  const bool plugged = kbox.plug(error);
  check("box.plugged", plugged, error);
  if (!plugged) {
    return 1;
  }
  check("box.enumerated", kbox.gadget().wait_configured(20000),
        "not configured by the host; usb: " + usb_summary());
  const bool uvc = s->transport == Transport::kUvc;
  const bool bound = wait_for(
      [&] {
        return uvc ? fs::exists("/dev/video0")
                   : fs::exists("/sys/class/hidraw") && !hidraw_node().empty() &&
                         fs::exists(hidraw_node());
      },
      20000);
  check(uvc ? "box.uvcvideo_bound" : "box.usbhid_bound", bound, "usb: " + usb_summary());
  if (!bound) {
    std::string requests;
    for (const auto& r : kbox.gadget().requests()) {
      requests += r + "; ";
    }
    note("requests: " + requests);
    return 1;
  }
  cli_checks(cli, *s, kbox);
  if (uvc) {
    vireo_width_checks(kbox);
  }
  if (uvc && s->type != 0) {
    DeviceLayer layer;
    const auto opened = layer.open(s->type);
    check("device.opens_before_the_unplug", opened.ok(), outcome(opened));
    kbox.unplug();
    check("unplug.node_removed", wait_for([] { return !fs::exists("/dev/video0"); }, 10000),
          "/dev/video0 still present 10 s after the unplug");
    if (opened) {
      device_layer_unplug_check(layer, s->type);
    }
    const CliRun status = cli.run({"status"});
    check("unplug.cli_says_no_device", status.status == 3, status.text());
  } else if (uvc) {
    uvc_checks(cli, kbox);
  } else {
    hid_checks(cli, *s, kbox);
  }
  return g_failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace qorvane::kernel_tests

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: %s hid-only|hid-only-idless|hid-bridge|uvc|uvc-audio|uvc-osprey|uvc-codec "
                 "QORVANE_CLI\n",
                 argv[0]);
    return 2;
  }
  const int rc = qorvane::kernel_tests::run(argv[1], argv[2]);
  std::printf("RESULT %s\n", rc == 0 ? "pass" : "fail");
  std::fflush(stdout);
  return rc;
}
