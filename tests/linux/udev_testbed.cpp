/*
 * Answers hidraw and UVC ioctls from in-memory state and builds the fake sysfs devices whose nodes
 * receive them. A test creates the fakes, adds a USB device, its interfaces and then their nodes,
 * passing each returned sysfs path on as the next parent. Attaching a node connects its fake to a
 * umockdev handler; from then on an ioctl reaches FakeNode::handle(), which takes the lock and
 * calls the subclass's answer(). Test code reads the recorded traffic and changes the replies
 * under that same lock. The fakes are held by raw pointer, so they must stay alive while ioctls
 * can still arrive.
 */
#include "tests/linux/udev_testbed.h"

#include <linux/hidraw.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace qorvane::testing_linux {
namespace {

// Bridges umockdev's "handle-ioctl" signal to the fake that attach() passed as user data. TRUE
// tells umockdev that the request has been dealt with, which holds for failures too, since the
// errno has already gone out with the completion.
gboolean on_ioctl(UMockdevIoctlBase* /*base*/, UMockdevIoctlClient* client, gpointer user) {
  auto* fake = static_cast<FakeNode*>(user);
  int error = 0;
  const long result = fake->handle(umockdev_ioctl_client_get_request(client),
                                   umockdev_ioctl_client_get_arg(client), error);
  umockdev_ioctl_client_complete(client, result, error);
  return TRUE;
}

// Zero-padded lowercase hex, as sysfs shows USB ids: 0x0C01 gives "0c01".
std::string hex4(std::uint16_t v) {
  char text[8] = {};
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(v));
  return text;
}

}  // namespace

// The lock is held across answer(), and std::mutex is not recursive, so an answer() must not call
// the locking members such as sent() or queries(). Forced failures are counted as well, but they
// never reach answer() and so leave no trace in the recorded traffic.
long FakeNode::handle(unsigned long request, UMockdevIoctlData* arg, int& error) {
  std::lock_guard lock(mutex_);
  ++ioctl_count_;
  if (fail_errno_ != 0) {
    error = fail_errno_;
    return -1;
  }
  return answer(request, arg, error);
}

// Turns umockdev's GError into a null pointer, so callers have one thing to test. The pointer
// refers to umockdev's copy of the client's memory; what is written there is what the client gets
// back.
std::uint8_t* FakeNode::resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t size) {
  GError* error = nullptr;
  UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, size, &error);
  if (error != nullptr) {
    g_error_free(error);
    return nullptr;
  }
  return resolved != nullptr ? resolved->data : nullptr;
}

// The map key is the type plus byte 0, so an empty report throws std::out_of_range from at().
// std::move is only a cast here: at(0) still reads the full report before the assignment takes it.
// A second report with the same type and id replaces the first.
void FakeHidraw::set_report(char type, std::vector<std::uint8_t> report) {
  std::lock_guard lock(mutex_);
  reports_[{type, report.at(0)}] = std::move(report);
}

void FakeHidraw::shorten_replies(std::size_t missing) {
  std::lock_guard lock(mutex_);
  missing_ = missing;
}

std::vector<std::pair<char, std::vector<std::uint8_t>>> FakeHidraw::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

long FakeHidraw::answer(unsigned long request, UMockdevIoctlData* arg, int& error) {
  if (request == HIDIOCGRDESCSIZE) {
    auto* size = resolve(arg, 0, sizeof(int));
    const auto n = static_cast<int>(descriptor_.size());
    std::memcpy(size, &n, sizeof n);
    return 0;
  }
  if (request == HIDIOCGRDESC) {
    auto* rd = resolve(arg, 0, sizeof(hidraw_report_descriptor));
    std::uint32_t asked = 0;
    std::memcpy(&asked, rd, sizeof asked);
    // The caller puts the length it wants in the struct's leading size field. Asking for less than
    // the descriptor holds yields a prefix, asking for more is refused, so the copy below stays
    // inside descriptor_.
    if (asked > descriptor_.size()) {
      error = EINVAL;
      return -1;
    }
    std::memcpy(rd + offsetof(hidraw_report_descriptor, value), descriptor_.data(), asked);
    return 0;
  }
  if (_IOC_TYPE(request) != 'H') {
    error = ENOTTY;
    return -1;
  }
  // The get and set report requests carry the buffer length inside the request code, so they
  // cannot be compared with one constant as above. The length is taken out here and the switch
  // looks at the command number alone.
  const std::size_t length = _IOC_SIZE(request);
  auto* buffer = resolve(arg, 0, length);
  if (buffer == nullptr || length == 0) {
    error = EINVAL;
    return -1;
  }
  switch (_IOC_NR(request)) {
    case 0x06:  // set feature
    case 0x0B:  // set output
      sent_.emplace_back(_IOC_NR(request) == 0x06 ? 'f' : 'o',
                         std::vector<std::uint8_t>(buffer, buffer + length));
      return static_cast<long>(length);
    case 0x07:    // get feature
    case 0x0A: {  // get input
      const char type = _IOC_NR(request) == 0x07 ? 'f' : 'i';
      // The caller names the report it wants by putting its id in byte 0 of the buffer, which the
      // reply then overwrites.
      const auto it = reports_.find({type, buffer[0]});
      if (it == reports_.end()) {
        error = EPIPE;  // the device stalls an unknown report
        return -1;
      }
      // The inner min keeps the unsigned subtraction from wrapping. With a 64-byte report and a
      // 64-byte buffer, missing_ = 4 returns 60 bytes and missing_ = 100 returns 0; a 32-byte
      // buffer with nothing missing gets 32.
      const std::size_t n =
          std::min(length, it->second.size() - std::min(missing_, it->second.size()));
      std::memcpy(buffer, it->second.data(), n);
      return static_cast<long>(n);
    }
    default:
      error = ENOTTY;
      return -1;
  }
}

void FakeUvcNode::add_control(std::uint8_t unit, std::uint8_t selector, Control control) {
  std::lock_guard lock(mutex_);
  controls_[{unit, selector}] = std::move(control);
}

std::vector<FakeUvcNode::Query> FakeUvcNode::queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

// Returns a copy, so a test can inspect it while ioctls go on. An unknown control comes back as a
// default Control, recognisable by its empty current.
FakeUvcNode::Control FakeUvcNode::control(std::uint8_t unit, std::uint8_t selector) const {
  std::lock_guard lock(mutex_);
  const auto it = controls_.find({unit, selector});
  return it == controls_.end() ? Control{} : it->second;
}

long FakeUvcNode::answer(unsigned long request, UMockdevIoctlData* arg, int& error) {
  if (request == VIDIOC_QUERYCAP) {
    auto* raw = resolve(arg, 0, sizeof(v4l2_capability));
    v4l2_capability cap{};
    std::memcpy(cap.driver, "uvcvideo", 8);
    // cap starts zeroed and at most size - 1 bytes are copied, so a long card name is cut but
    // still ends in a NUL.
    std::memcpy(cap.card, card_.data(), std::min(card_.size(), sizeof cap.card - 1));
    cap.device_caps = device_caps_;
    // capabilities describes the whole device, device_caps this node alone. A metadata node
    // therefore also shows V4L2_CAP_VIDEO_CAPTURE here, and code under test has to read
    // device_caps to tell the nodes apart.
    cap.capabilities =
        device_caps_ | V4L2_CAP_DEVICE_CAPS | V4L2_CAP_META_CAPTURE | V4L2_CAP_VIDEO_CAPTURE;
    std::memcpy(raw, &cap, sizeof cap);
    return 0;
  }
  if (request != UVCIOC_CTRL_QUERY) {
    error = ENOTTY;
    return -1;
  }
  auto* raw = resolve(arg, 0, sizeof(uvc_xu_control_query));
  uvc_xu_control_query q{};
  std::memcpy(&q, raw, sizeof q);
  // The payload sits behind a pointer inside the struct, so it takes two steps: resolve the
  // struct, then follow its data member for q.size bytes.
  auto* data = resolve(umockdev_ioctl_data_resolve(arg, 0, sizeof q, nullptr),
                       offsetof(uvc_xu_control_query, data), q.size);
  // Queries for unknown controls and queries that succeed are logged; those refused below with
  // EINVAL, ENOBUFS or EBADRQC are not.
  Query logged{q.unit, q.selector, q.query, {}};
  const auto it = controls_.find({q.unit, q.selector});
  if (it == controls_.end()) {
    queries_.push_back(logged);
    error = ENOENT;  // what the driver says for a control it does not know
    return -1;
  }
  Control& control = it->second;
  const auto length = static_cast<std::uint16_t>(control.current.size());
  // As uvcvideo: a buffer of the wrong size is ENOBUFS and a request the control's info
  // does not allow is EBADRQC, both without a transfer.
  const bool get = q.query == UVC_GET_CUR;
  // For a 60-byte control, GET_LEN needs a 2-byte buffer, GET_INFO 1 byte, and GET_CUR and SET_CUR
  // exactly 60.
  const std::uint16_t expected = q.query == UVC_GET_LEN ? 2 : q.query == UVC_GET_INFO ? 1 : length;
  if (q.query != UVC_GET_LEN && q.query != UVC_GET_INFO && !get && q.query != UVC_SET_CUR) {
    error = EINVAL;
    return -1;
  }
  if (q.size != expected || data == nullptr) {
    error = ENOBUFS;
    return -1;
  }
  // Bit 0 of info permits GET and bit 1 permits SET, so info 0x01 makes a read-only control.
  if ((get && (control.info & 0x01) == 0) ||
      (q.query == UVC_SET_CUR && (control.info & 0x02) == 0)) {
    error = EBADRQC;
    return -1;
  }
  long result = 0;
  switch (q.query) {
    case UVC_GET_LEN:
      // Low byte first: a length of 300 (0x012C) is sent as 0x2C, 0x01.
      data[0] = static_cast<std::uint8_t>(length & 0xFF);
      data[1] = static_cast<std::uint8_t>(length >> 8);
      break;
    case UVC_GET_INFO:
      data[0] = control.info;
      break;
    case UVC_GET_CUR: {
      // A reply_length above the control's length is clamped and counts as complete. For a 60-byte
      // control, a reply_length of 10 copies 10 bytes and returns 10.
      const std::uint16_t n = std::min(control.reply_length.value_or(length), length);
      std::memcpy(data, control.current.data(), n);
      // A complete transfer gives 0; a short one the byte count, not an error.
      result = n == length ? 0 : n;
      break;
    }
    default:  // UVC_SET_CUR
      logged.data.assign(data, data + length);
      control.current = logged.data;
      break;
  }
  queries_.push_back(std::move(logged));
  return result;
}

Testbed::Testbed() : testbed_(umockdev_testbed_new()) {}

// Drops the references taken when the handlers and the testbed were created. The fakes belong to
// the test and are not deleted.
Testbed::~Testbed() {
  for (UMockdevIoctlBase* handler : handlers_) {
    g_object_unref(handler);
  }
  g_object_unref(testbed_);
}

std::string Testbed::root() const {
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  std::string result(root);
  g_free(root);
  return result;
}

// Both lists are flat key, value, key, value sequences, which the C API wants as null-terminated
// arrays of mutable strings. Taking the vectors by value provides that mutable storage and keeps
// the pointers valid through the call. An empty parent makes a top-level device; a failed add
// returns "".
std::string Testbed::add(const char* subsystem, const std::string& name, const std::string& parent,
                         std::vector<std::string> attributes, std::vector<std::string> properties) {
  std::vector<gchar*> attrs;
  for (auto& a : attributes) {
    attrs.push_back(a.data());
  }
  attrs.push_back(nullptr);
  std::vector<gchar*> props;
  for (auto& p : properties) {
    props.push_back(p.data());
  }
  props.push_back(nullptr);
  gchar* path = umockdev_testbed_add_devicev(testbed_, subsystem, name.c_str(),
                                             parent.empty() ? nullptr : parent.c_str(),
                                             attrs.data(), props.data());
  std::string result = path != nullptr ? path : "";
  g_free(path);
  return result;
}

std::string Testbed::add_usb_device(const std::string& port, std::uint16_t vendor,
                                    std::uint16_t product, std::uint16_t bcd,
                                    const std::string& product_name,
                                    const std::vector<std::uint8_t>& descriptors) {
  char product_prop[32] = {};
  // PRODUCT uses unpadded hex, unlike the id attributes: 0x0C01 appears as "c01" here and as
  // "0c01" in idProduct.
  std::snprintf(product_prop, sizeof product_prop, "%x/%x/%x", static_cast<unsigned>(vendor),
                static_cast<unsigned>(product), static_cast<unsigned>(bcd));
  const std::string path = add("usb", port, "",
                               {"idVendor", hex4(vendor), "idProduct", hex4(product), "bcdDevice",
                                hex4(bcd), "product", product_name, "bConfigurationValue", "1"},
                               {"DEVTYPE", "usb_device", "PRODUCT", product_prop});
  // Raw descriptors contain zero bytes, which would end a C string, so they go in separately with
  // an explicit length.
  set_attribute_binary(path, "descriptors", descriptors);
  return path;
}

// The name is the device's last path component plus configuration and interface: port "1-2" with
// number 0 becomes "1-2:1.0". The fixed 1 matches the bConfigurationValue set in add_usb_device().
std::string Testbed::add_usb_interface(const std::string& usb_device, int number, int cls) {
  const auto slash = usb_device.rfind('/');
  char nn[8] = {};
  std::snprintf(nn, sizeof nn, "%02x", number);
  char cc[8] = {};
  std::snprintf(cc, sizeof cc, "%02x", cls);
  return add("usb", usb_device.substr(slash + 1) + ":1." + std::to_string(number), usb_device,
             {"bInterfaceNumber", nn, "bInterfaceClass", cc}, {"DEVTYPE", "usb_interface"});
}

// Creates two levels, the HID device and the hidraw node below it, and returns the path of the
// hidraw node.
std::string Testbed::add_hidraw(const std::string& parent, int minor, const std::string& hid_id,
                                FakeNode* fake) {
  const std::string hid =
      add("hid", hid_id + "." + std::to_string(minor + 1), parent, {}, {"HID_ID", hid_id});
  const std::string name = "hidraw" + std::to_string(minor);
  const std::string node = "/dev/" + name;
  const std::string path = add("hidraw", name, hid, {"dev", "241:" + std::to_string(minor)},
                               {"DEVNAME", node, "MAJOR", "241", "MINOR", std::to_string(minor)});
  attach(path, node, fake);
  return path;
}

std::string Testbed::add_video(const std::string& parent, int minor, const std::string& name,
                               FakeNode* fake) {
  const std::string sysname = "video" + std::to_string(minor);
  const std::string node = "/dev/" + sysname;
  const std::string path =
      add("video4linux", sysname, parent, {"dev", "81:" + std::to_string(minor), "name", name},
          {"DEVNAME", node, "MAJOR", "81", "MINOR", std::to_string(minor)});
  attach(path, node, fake);
  return path;
}

std::string Testbed::add_platform_device(const std::string& name) {
  return add("platform", name, "", {}, {});
}

// A null fake leaves just the file, with no ioctl handler behind it. Otherwise the node is also
// entered in attached_, which the remove functions use to find what to detach.
void Testbed::attach(const std::string& syspath, const std::string& devnode, FakeNode* fake) {
  // The node must exist as a file for the preload library to redirect to it.
  std::ofstream(root() + devnode).put('\0');
  if (fake == nullptr) {
    return;
  }
  UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
  g_signal_connect_data(handler, "handle-ioctl", reinterpret_cast<GCallback>(&on_ioctl), fake,
                        nullptr, GConnectFlags{});
  GError* error = nullptr;
  umockdev_testbed_attach_ioctl(testbed_, devnode.c_str(), handler, &error);
  if (error != nullptr) {
    g_error_free(error);
  }
  handlers_.push_back(handler);
  attached_[devnode] = syspath;
}

void Testbed::set_attribute_binary(const std::string& syspath, const char* name,
                                   const std::vector<std::uint8_t>& value) {
  std::vector<guint8> copy(value.begin(), value.end());  // the C API takes a mutable buffer
  umockdev_testbed_set_attribute_binary(testbed_, syspath.c_str(), name, copy.data(),
                                        static_cast<gint>(copy.size()));
}

void Testbed::uevent(const std::string& syspath, const char* action) {
  umockdev_testbed_uevent(testbed_, syspath.c_str(), action);
}

void Testbed::remove(const std::string& syspath) {
  for (auto it = attached_.begin(); it != attached_.end();) {
    // A prefix test on the sysfs path: children live below their parent's path, so removing a USB
    // device also takes down the hidraw and video nodes of its interfaces.
    if (it->second.rfind(syspath, 0) == 0) {
      umockdev_testbed_detach_ioctl(testbed_, it->first.c_str(), nullptr);
      std::remove((root() + it->first).c_str());
      it = attached_.erase(it);
    } else {
      ++it;
    }
  }
  umockdev_testbed_remove_device(testbed_, syspath.c_str());
}

void Testbed::remove_node(const std::string& devnode) {
  // Erasing the entry means a later remove() of the device will not detach this node a second
  // time.
  if (attached_.erase(devnode) != 0) {
    umockdev_testbed_detach_ioctl(testbed_, devnode.c_str(), nullptr);
  }
  std::remove((root() + devnode).c_str());
}

}  // namespace qorvane::testing_linux
