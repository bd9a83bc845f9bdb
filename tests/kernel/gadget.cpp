#include "tests/kernel/gadget.h"

#include <fcntl.h>
#include <linux/usb/gadgetfs.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace qorvane::kernel_tests {
namespace {

constexpr const char* kGadgetDir = "/dev/gadget/";
constexpr const char* kController = "dummy_udc";

bool write_all(int fd, const Bytes& bytes) {
  const ssize_t n = ::write(fd, bytes.data(), bytes.size());
  return n == static_cast<ssize_t>(bytes.size());
}

}  // namespace

void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(b, static_cast<std::uint16_t>(v >> 16));
}

Bytes configuration(std::uint8_t interfaces, const Bytes& body) {
  Bytes b = {9, USB_DT_CONFIG};
  put16(b, static_cast<std::uint16_t>(9 + body.size()));
  b.insert(b.end(), {interfaces, 1, 0, 0x80, 50});  // bus powered, 100 mA
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes device_descriptor(std::uint16_t vendor, std::uint16_t product, std::uint8_t device_class,
                        std::uint8_t sub_class, std::uint8_t protocol) {
  Bytes b = {18, USB_DT_DEVICE};
  put16(b, 0x0200);
  b.insert(b.end(), {device_class, sub_class, protocol, 64});
  put16(b, vendor);
  put16(b, product);
  put16(b, 0x0100);
  b.insert(b.end(), {1, 2, 0, 1});  // manufacturer, product, no serial; one configuration
  return b;
}

Bytes endpoint_descriptor(std::uint8_t address, std::uint8_t attributes, std::uint16_t max_packet,
                          std::uint8_t interval) {
  Bytes b = {7, USB_DT_ENDPOINT, address, attributes};
  put16(b, max_packet);
  b.push_back(interval);
  return b;
}

Bytes string_descriptor(std::uint8_t index, const std::string& text) {
  if (index == 0) {
    return {4, USB_DT_STRING, 0x09, 0x04};  // English (US)
  }
  Bytes b = {static_cast<std::uint8_t>(2 + 2 * text.size()), USB_DT_STRING};
  for (const char c : text) {
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(0);
  }
  return b;
}

Gadget::~Gadget() { unplug(); }

bool Gadget::plug(const GadgetDescriptors& descriptors, SetupHandler handler, std::string& error) {
  descriptors_ = descriptors;
  handler_ = std::move(handler);
  ep0_ = ::open((std::string(kGadgetDir) + kController).c_str(), O_RDWR | O_CLOEXEC);
  if (ep0_ < 0) {
    error = std::string("open /dev/gadget/dummy_udc: ") + std::strerror(errno);
    return false;
  }
  Bytes config;
  put32(config, 0);  // format tag
  config.insert(config.end(), descriptors_.full_speed_config.begin(),
                descriptors_.full_speed_config.end());
  config.insert(config.end(), descriptors_.high_speed_config.begin(),
                descriptors_.high_speed_config.end());
  config.insert(config.end(), descriptors_.device.begin(), descriptors_.device.end());
  if (!write_all(ep0_, config)) {
    error = std::string("gadgetfs refused the descriptors: ") + std::strerror(errno);
    ::close(ep0_);
    ep0_ = -1;
    return false;
  }
  stopping_ = false;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void Gadget::unplug() {
  stopping_ = true;
  if (thread_.joinable()) {
    thread_.join();
  }
  for (const int fd : endpoint_fds_) {
    ::close(fd);
  }
  endpoint_fds_.clear();
  if (ep0_ >= 0) {
    ::close(ep0_);  // the last reference: gadgetfs disconnects the device
    ep0_ = -1;
  }
  configured_ = false;
}

bool Gadget::wait_configured(int timeout_ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!configured_) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<std::string> Gadget::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void Gadget::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void Gadget::serve() {
  // The host goes on with its next request as soon as the kernel took the data stage of an
  // OUT request, and gadgetfs drops a request whose data user space has not read by then.
  // Real time priority makes this thread take every request before the host's next one can
  // start (the machine has one processor).
  sched_param priority{};
  priority.sched_priority = 50;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) != 0) {
    std::fprintf(stderr, "gadget: no real-time priority; requests may be lost\n");
  }
  // Polled with a timeout: a blocked read would keep ep0 open, and with it the device, past
  // unplug().
  while (!stopping_) {
    pollfd p{ep0_, POLLIN, 0};
    const int r = ::poll(&p, 1, 20);
    if (r <= 0 || (p.revents & POLLIN) == 0) {
      if (r > 0 && (p.revents & POLLHUP) != 0) {
        char none = 0;
        (void)!::read(ep0_, &none, 0);  // collects the abort of a request the host gave up
      }
      continue;
    }
    usb_gadgetfs_event events[5];
    const ssize_t n = ::read(ep0_, events, sizeof events);
    if (n < 0) {
      continue;  // EIDRM after an aborted request, EINTR
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof events[0]; ++i) {
      if (events[i].type == GADGETFS_SETUP) {
        handle(events[i].u.setup);
      } else if (events[i].type == GADGETFS_DISCONNECT) {
        configured_ = false;
      }
    }
  }
}

void Gadget::configure_endpoints() {
  for (const int fd : endpoint_fds_) {
    ::close(fd);
  }
  endpoint_fds_.clear();
  for (const auto& ep : descriptors_.endpoints) {
    const int fd = ::open((kGadgetDir + ep.file).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "gadget: open %s: %s\n", ep.file.c_str(), std::strerror(errno));
      continue;
    }
    Bytes config;
    put32(config, 1);
    config.insert(config.end(), ep.full_speed.begin(), ep.full_speed.end());
    config.insert(config.end(), ep.high_speed.begin(), ep.high_speed.end());
    if (!write_all(fd, config)) {
      std::fprintf(stderr, "gadget: configure %s: %s\n", ep.file.c_str(), std::strerror(errno));
    }
    endpoint_fds_.push_back(fd);
  }
}

void Gadget::handle(const usb_ctrlrequest& setup) {
  const std::uint16_t length = setup.wLength;
  {
    char line[64];
    std::snprintf(line, sizeof line, "%02x %02x %04x %04x %u", setup.bRequestType, setup.bRequest,
                  setup.wValue, setup.wIndex, length);
    std::lock_guard lock(mutex_);
    requests_.emplace_back(line);
  }
  char none = 0;
  if (setup.bRequestType == 0 && setup.bRequest == USB_REQ_SET_CONFIGURATION) {
    if (setup.wValue != 0) {
      configure_endpoints();
    }
    (void)!::read(ep0_, &none, 0);  // the status stage; the host goes on from here
    configured_ = setup.wValue != 0;
    return;
  }
  const bool in = (setup.bRequestType & USB_DIR_IN) != 0;
  Bytes out;
  if (!in && length > 0) {
    // The kernel already took the data stage; OUT requests with data cannot be stalled.
    out.resize(length);
    const ssize_t n = ::read(ep0_, out.data(), out.size());
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    handler_(setup, out);
    return;
  }
  const SetupAnswer answer = handler_(setup, out);
  switch (answer.kind) {
    case SetupAnswer::Kind::kData:
      if (in) {
        (void)!::write(ep0_, answer.data.data(), answer.data.size());
      } else {
        (void)!::read(ep0_, &none, 0);
      }
      break;
    case SetupAnswer::Kind::kAck:
      if (in) {
        (void)!::write(ep0_, &none, 0);
      } else {
        (void)!::read(ep0_, &none, 0);
      }
      break;
    case SetupAnswer::Kind::kStall:
      // gadgetfs stalls an IN request on a read and an OUT request on a write.
      if (in) {
        (void)!::read(ep0_, &none, 0);
      } else {
        (void)!::write(ep0_, &none, 0);
      }
      break;
    case SetupAnswer::Kind::kIgnore:
      break;
  }
}

}  // namespace qorvane::kernel_tests
