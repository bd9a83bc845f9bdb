/*
 * Turns uevents from a libudev monitor into arrival and removal events for a handler. subscribe()
 * sets up the monitor, its filters and an eventfd in a Shared object before the thread starts;
 * from then on the thread alone reads the monitor. It polls both descriptors and passes each
 * received device to deliver(), which works out the identity and calls the handler under the
 * mutex. Destruction from another thread sets stopped under that mutex, wakes the poll through the
 * eventfd and joins.
 */
#include "platform/linux/udev_notifier.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/linux/udev_util.h"

namespace qorvane::linux_platform {
namespace {

// Holds plain numbers and no udev pointer, unlike UsbIdentity, so it can be kept after the device
// object is gone.
struct Identity {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
};

// A usb_device's uevent carries PRODUCT=vendor/product/bcd in unpadded hex, also on removal
// when its sysfs attributes are already gone.
std::optional<Identity> identity_from_product(udev_device* dev) {
  const char* product = udev_device_get_property_value(dev, "PRODUCT");
  if (product == nullptr) {
    return std::nullopt;
  }
  const std::string text(product, strnlen(product, 32));
  const auto first = text.find('/');
  // A missing first slash passes npos on, so one test below covers both. "1a2/3b4/100" gives
  // 0x01a2 and 0x03b4; the third part is not parsed, but its slash must be there.
  const auto second = first == std::string::npos ? first : text.find('/', first + 1);
  if (second == std::string::npos) {
    return std::nullopt;
  }
  const auto vendor = parse_hex16(text.substr(0, first));
  const auto model = parse_hex16(text.substr(first + 1, second - first - 1));
  if (!vendor || !model) {
    return std::nullopt;
  }
  return Identity{*vendor, *model};
}

// State shared by the subscription and its thread, so that a subscription destroyed from
// within the handler leaves the thread something valid to finish with.
struct Shared {
  DeviceNotifier::Handler handler;
  // Guards stopped and is held through each handler call, so whoever locks it from another thread
  // waits for a running call to end.
  std::mutex mutex;
  bool stopped = false;
  // An eventfd that breaks the thread out of its endless poll. It is never read, so once written
  // it stays readable.
  UniqueFd wake;
  Udev udev;
  UdevMonitor monitor;
  // Identities of nodes seen arriving, for their removal, when the parents are gone.
  std::map<std::string, Identity> known;
};

void deliver(Shared& shared, udev_device* dev) {
  const char* action = udev_device_get_action(dev);
  const char* syspath = udev_device_get_syspath(dev);
  if (action == nullptr || syspath == nullptr) {
    return;
  }
  DeviceEvent event;
  if (std::strcmp(action, "add") == 0) {
    event.kind = DeviceEventKind::kArrival;
  } else if (std::strcmp(action, "remove") == 0) {
    event.kind = DeviceEventKind::kRemoval;
  } else {
    return;  // change, bind, ...: nothing came or went
  }
  std::optional<Identity> id;
  // Sources in order of preference: the sysfs attributes, the event's PRODUCT property, then what
  // was remembered at arrival. A node that arrived before the subscription is not in known, so its
  // removal may carry 0 for both ids.
  if (const auto usb = usb_identity(dev)) {
    id = Identity{usb->vendor_id, usb->product_id};
  } else {
    id = identity_from_product(dev);
  }
  const auto it = shared.known.find(syspath);
  if (!id && it != shared.known.end()) {
    id = it->second;
  }
  // An arrival overwrites the old entry, because another device can later turn up at the same
  // syspath. A removal drops its entry, so the map does not keep nodes that are gone. Only the
  // monitor thread uses the map, hence no lock.
  if (event.kind == DeviceEventKind::kArrival && id) {
    shared.known[syspath] = *id;
  } else if (event.kind == DeviceEventKind::kRemoval && it != shared.known.end()) {
    shared.known.erase(it);
  }
  if (id) {
    event.vendor_id = id->vendor_id;
    event.product_id = id->product_id;
  }
  const char* node = udev_device_get_devnode(dev);
  event.path = node != nullptr ? node : syspath;

  // stopped is tested under the same lock the handler runs under. Testing it before locking would
  // let a call start after the destructor had set it.
  std::lock_guard lock(shared.mutex);
  if (!shared.stopped) {
    shared.handler(event);
  }
}

void run(const std::shared_ptr<Shared>& shared) {
  const int monitor_fd = udev_monitor_get_fd(shared->monitor.get());
  for (;;) {
    std::array<pollfd, 2> fds{{{monitor_fd, POLLIN, 0}, {shared->wake.get(), POLLIN, 0}}};
    const int r = ::poll(fds.data(), fds.size(), -1);
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r < 0 || fds[1].revents != 0) {
      return;
    }
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stopped) {
        return;
      }
    }
    // Readable data is handled before an error on the socket ends the loop. Without the branch
    // below, a lasting error would make poll return at once, over and over.
    if ((fds[0].revents & POLLIN) != 0) {
      const UdevDevice dev(udev_monitor_receive_device(shared->monitor.get()));
      // The receive can yield nothing even after poll reported data, for instance when the message
      // does not pass the filter.
      if (dev) {
        deliver(*shared, dev.get());
      }
    } else if (fds[0].revents != 0) {
      return;  // the monitor socket broke
    }
  }
}

class MonitorSubscription final : public DeviceNotifier::Subscription {
 public:
  explicit MonitorSubscription(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
    // The lambda holds its own reference to the shared state, which keeps the mutex and handler
    // alive for a detached thread.
    thread_ = std::thread([shared = shared_] { run(shared); });
  }

  ~MonitorSubscription() override {
    // A thread cannot join itself, and locking the mutex again from inside the handler would be
    // undefined, so this case takes neither step.
    const bool on_own_thread = std::this_thread::get_id() == thread_.get_id();
    if (on_own_thread) {
      // Called from the handler: the handler's lock is held by this very thread.
      shared_->stopped = true;
      thread_.detach();
      return;
    }
    {
      std::lock_guard lock(shared_->mutex);
      shared_->stopped = true;
    }
    // An eventfd write takes exactly eight bytes. The lock has been released by now; holding it
    // through the join would deadlock with a deliver() waiting for it.
    const std::uint64_t one = 1;
    (void)!::write(shared_->wake.get(), &one, sizeof one);
    thread_.join();
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// A subscription that never calls: the monitor could not be set up.
class DeadSubscription final : public DeviceNotifier::Subscription {};

}  // namespace

std::unique_ptr<DeviceNotifier::Subscription> UdevNotifier::subscribe(Handler handler) {
  auto shared = std::make_shared<Shared>();
  shared->handler = std::move(handler);
  shared->udev = new_udev();
  shared->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (shared->udev) {
    shared->monitor = UdevMonitor(udev_monitor_new_from_netlink(shared->udev.get(), "udev"));
  }
  udev_monitor* m = shared->monitor.get();
  // The null test comes first so that the filter calls get a real monitor, and the filters are set
  // before receiving is enabled so that no unfiltered event is queued. A null devtype matches the
  // whole subsystem.
  if (m == nullptr || !shared->wake.valid() ||
      udev_monitor_filter_add_match_subsystem_devtype(m, "usb", "usb_device") < 0 ||
      udev_monitor_filter_add_match_subsystem_devtype(m, "hidraw", nullptr) < 0 ||
      udev_monitor_filter_add_match_subsystem_devtype(m, "video4linux", nullptr) < 0 ||
      udev_monitor_enable_receiving(m) < 0) {
    return std::make_unique<DeadSubscription>();
  }
  return std::make_unique<MonitorSubscription>(std::move(shared));
}

}  // namespace qorvane::linux_platform
