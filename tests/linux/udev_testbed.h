#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// umockdev's header is C and pulls in GLib; it is kept to the test sources.
#include <umockdev.h>

namespace qorvane::testing_linux {

// One fake ioctl target: a device node whose ioctls the test answers. Subclasses run on
// umockdev's worker thread, so they guard their state with mutex_.
class FakeNode {
 public:
  FakeNode() = default;
  FakeNode(const FakeNode&) = delete;
  FakeNode& operator=(const FakeNode&) = delete;
  virtual ~FakeNode() = default;

  // Every following ioctl fails with `error` (0: answer normally).
  void fail_with(int error) {
    std::lock_guard lock(mutex_);
    fail_errno_ = error;
  }
  int ioctl_count() const {
    std::lock_guard lock(mutex_);
    return ioctl_count_;
  }

  // Answers one ioctl: returns the result and sets `error`.
  long handle(unsigned long request, UMockdevIoctlData* arg, int& error);

 protected:
  virtual long answer(unsigned long request, UMockdevIoctlData* arg, int& error) = 0;
  static std::uint8_t* resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t size);

  mutable std::mutex mutex_;
  int fail_errno_ = 0;
  int ioctl_count_ = 0;
};

// A hidraw node: its report descriptor, the reports it answers and the reports it was sent.
class FakeHidraw final : public FakeNode {
 public:
  explicit FakeHidraw(std::vector<std::uint8_t> descriptor) : descriptor_(std::move(descriptor)) {}
  // Orders the destruction after the last ioctl answered on umockdev's thread.
  ~FakeHidraw() override { std::lock_guard lock(mutex_); }

  // The answer to a get of that report (type 'f' feature or 'i' input), id in byte 0.
  void set_report(char type, std::vector<std::uint8_t> report);
  // Answers every get with `missing` bytes fewer than the report holds.
  void shorten_replies(std::size_t missing);
  // Reports the node was sent, each as "f:" or "o:" plus the bytes.
  std::vector<std::pair<char, std::vector<std::uint8_t>>> sent() const;

 protected:
  long answer(unsigned long request, UMockdevIoctlData* arg, int& error) override;

 private:
  std::vector<std::uint8_t> descriptor_;
  std::map<std::pair<char, std::uint8_t>, std::vector<std::uint8_t>> reports_;
  std::vector<std::pair<char, std::vector<std::uint8_t>>> sent_;
  std::size_t missing_ = 0;
};

// A V4L2 node of a UVC device: its capabilities and its extension-unit controls.
class FakeUvcNode final : public FakeNode {
 public:
  struct Control {
    std::vector<std::uint8_t> current;  // its length is the control's length
    std::uint8_t info = 0x03;           // GET and SET
    // The device answers a GET_CUR with only this many bytes; uvcvideo then returns that
    // count from the ioctl instead of failing it.
    std::optional<std::uint16_t> reply_length;
  };
  struct Query {
    std::uint8_t unit = 0;
    std::uint8_t selector = 0;
    std::uint8_t query = 0;
    std::vector<std::uint8_t> data;  // sent by a SET_CUR
  };

  FakeUvcNode(std::string card, std::uint32_t device_caps)
      : card_(std::move(card)), device_caps_(device_caps) {}
  ~FakeUvcNode() override { std::lock_guard lock(mutex_); }

  void add_control(std::uint8_t unit, std::uint8_t selector, Control control);
  std::vector<Query> queries() const;
  Control control(std::uint8_t unit, std::uint8_t selector) const;

 protected:
  long answer(unsigned long request, UMockdevIoctlData* arg, int& error) override;

 private:
  std::string card_;
  std::uint32_t device_caps_;
  std::map<std::pair<std::uint8_t, std::uint8_t>, Control> controls_;
  std::vector<Query> queries_;
};

// A umockdev testbed shaped like a real system: USB devices with their raw descriptors,
// their interfaces, HID devices with hidraw nodes and video4linux nodes, each node answered
// by a FakeNode. The process must run under umockdev-wrapper.
class Testbed {
 public:
  Testbed();
  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;
  ~Testbed();

  std::string add_usb_device(const std::string& port, std::uint16_t vendor, std::uint16_t product,
                             std::uint16_t bcd, const std::string& product_name,
                             const std::vector<std::uint8_t>& descriptors);
  std::string add_usb_interface(const std::string& usb_device, int number, int cls);
  // A HID device under `parent` (an interface) and its hidraw node /dev/hidraw<minor>.
  std::string add_hidraw(const std::string& parent, int minor, const std::string& hid_id,
                         FakeNode* fake);
  // A video4linux node /dev/video<minor> under `parent` (an interface or any device).
  std::string add_video(const std::string& parent, int minor, const std::string& name,
                        FakeNode* fake);
  std::string add_platform_device(const std::string& name);

  void set_attribute_binary(const std::string& syspath, const char* name,
                            const std::vector<std::uint8_t>& value);
  void uevent(const std::string& syspath, const char* action);
  // Removes the device and its children, and their nodes stop answering, as on unplug.
  void remove(const std::string& syspath);
  // Removes only a node (/dev/...): its device stays listed, as for the moment between the
  // kernel's removal of the node and udev's of the device.
  void remove_node(const std::string& devnode);
  std::string root() const;

 private:
  std::string add(const char* subsystem, const std::string& name, const std::string& parent,
                  std::vector<std::string> attributes, std::vector<std::string> properties);
  void attach(const std::string& syspath, const std::string& devnode, FakeNode* fake);

  UMockdevTestbed* testbed_;
  std::vector<UMockdevIoctlBase*> handlers_;
  std::map<std::string, std::string> attached_;  // devnode -> syspath of its device
};

}  // namespace qorvane::testing_linux
