#include "ui/logic/poll_thread.h"

#include "platform/trace.h"

namespace qorvane::ui {

using device::DeviceControl;

PollThread::PollThread(Deps deps) : d_(deps) {}

PollThread::~PollThread() {
  stop();
  self_->store(nullptr);
}

bool PollThread::start() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable() || stopping_) {
    return thread_.joinable();
  }
  try {
    thread_ = d_.spawn ? d_.spawn([this] { proc(); }) : std::thread([this] { proc(); });
  } catch (const std::exception& e) {
    QTRACE("PollThread start failed: %s", e.what());
    return false;
  }
  finished_ = !thread_.joinable();
  return !finished_;
}

bool PollThread::running() const {
  std::lock_guard lock(mutex_);
  return !finished_;
}

int PollThread::cycles() const {
  std::lock_guard lock(mutex_);
  return cycles_;
}

bool PollThread::parked() const {
  std::lock_guard lock(mutex_);
  return parked_;
}

// ---------------------------------------------------------------------------------------
// User-interface thread side

bool PollThread::runOneTask(std::unique_lock<std::mutex>& lock) {
  if (tasks_.empty()) {
    return false;
  }
  Task* task = tasks_.front();
  tasks_.pop_front();
  lock.unlock();
  bool failed = false;
  try {
    task->fn();
  } catch (const std::exception& e) {
    // A control that fails is this thread's cycle failing, not the user interface's.
    QTRACE("PollThread control update failed: %s", e.what());
    failed = true;
  }
  lock.lock();
  task->failed = failed;
  task->done = true;
  cv_.notify_all();
  return true;
}

void PollThread::runUiTasks() {
  std::unique_lock lock(mutex_);
  while (runOneTask(lock)) {
  }
}

void PollThread::pausePollThread() {
  std::unique_lock lock(mutex_);
  ++pauses_;
  cv_.notify_all();
  // Serve the control changes the thread may be waiting for, so it can reach a pause point.
  while (!finished_ && !parked_) {
    if (!runOneTask(lock)) {
      cv_.wait(lock);
    }
  }
}

void PollThread::resumePollThread() {
  std::lock_guard lock(mutex_);
  if (pauses_ > 0) {
    --pauses_;
  }
  cv_.notify_all();
}

void PollThread::stop() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  cv_.notify_all();
  while (!finished_) {
    if (!runOneTask(lock)) {
      cv_.wait(lock);
    }
  }
  lock.unlock();
  if (thread_.joinable()) {
    thread_.join();
  }
}

// ---------------------------------------------------------------------------------------
// Poll thread side

bool PollThread::pausePoint() {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    return false;
  }
  if (pauses_ > 0) {
    parked_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return pauses_ == 0 || stopping_; });
    parked_ = false;
    absent_shown_ = false;  // the user-interface thread may have changed the controls
    interrupted_ = true;
  }
  return !stopping_ && !interrupted_;
}

bool PollThread::wait(Clock::Duration d) {
  if (!pausePoint()) {
    return false;
  }
  {
    std::unique_lock lock(mutex_);
    d_.clock.wait_for(lock, cv_, d, [this] { return pauses_ > 0 || stopping_; });
  }
  return pausePoint();  // a pause cut the wait short: park here; the wait is not finished later
}

bool PollThread::ui(std::function<void()> fn) {
  if (!pausePoint()) {
    return false;
  }
  Task task{std::move(fn)};
  std::unique_lock lock(mutex_);
  tasks_.push_back(&task);
  cv_.notify_all();  // a pause or stop under way serves it
  lock.unlock();
  d_.view.postToUiThread([self = self_] {
    if (PollThread* p = self->load()) {
      p->runUiTasks();
    }
  });
  lock.lock();
  // The user-interface thread runs the task even while it stops the thread, so it is
  // always done before `task` goes out of scope.
  cv_.wait(lock, [&] { return task.done; });
  return !task.failed;
}

bool PollThread::readOnce(device::Jack jack, device::JackState& state) {
  if (!pausePoint()) {
    return false;
  }
  state = d_.device.read_jack(jack).value_or(state);
  return true;
}

bool PollThread::readWithRetries(device::Jack jack, device::JackState& state) {
  if (!pausePoint()) {
    return false;
  }
  device::Answer<device::JackState> answer = d_.device.read_jack(jack);
  state = answer.value_or(state);
  for (int repeat = 0; !answer.ok() && repeat < kRetries; ++repeat) {
    if (!pausePoint()) {
      return false;
    }
    answer = d_.device.read_jack(jack);
    state = answer.value_or(state);
    if (!wait(kRetryWait)) {
      return false;
    }
  }
  return true;
}

bool PollThread::readMute(device::AudioChannel channel) {
  if (!pausePoint()) {
    return false;
  }
  if (const Result<bool> muted = d_.device.read_mute(channel)) {
    d_.mutes[channel] = *muted;
  }
  return true;
}

void PollThread::takeShown(const BoxValues& shown) {
  std::lock_guard lock(mutex_);
  shown_ = shown;
}

bool PollThread::readBoxValues(BoxValues& changed) {
  using device::AudioChannel;
  if (d_.activity != nullptr && d_.activity->dragging.load()) {
    return true;  // the slider under the user's hand is not moved; the next cycle reads
  }
  BoxValues shown;
  {
    std::lock_guard lock(mutex_);
    shown = shown_;
  }
  const device::DeviceCapabilities caps = device::capabilities_of(d_.device.device_type());
  // A box that cannot switch HDCP shows it off whatever it holds.
  if (caps.hdcp_read && caps.hdcp_write) {
    if (!pausePoint()) {
      return false;
    }
    const Result<bool> hdcp = d_.device.read_hdcp();
    if (!hdcp) {
      return true;
    }
    if (shown.hdcp != *hdcp) {
      changed.hdcp = *hdcp;
    }
  }
  for (const AudioChannel c : device::kAudioChannels) {
    if (!caps.channel(c).volume) {
      continue;
    }
    if (!pausePoint()) {
      return false;
    }
    const Result<device::Step> step = d_.device.read_volume(c).result();
    if (!step) {
      return true;
    }
    const device::VolumeRange range = device::volume_range(c);
    const int value = *step;
    const auto i = static_cast<std::size_t>(c);
    // A step outside the channel's range tells nothing.
    if (value >= range.min && value <= range.max && shown.volumes.at(i) != value) {
      changed.volumes.at(i) = value;
    }
  }
  for (const AudioChannel c : device::kAudioChannels) {
    if (!caps.channel(c).mute) {
      continue;
    }
    if (!pausePoint()) {
      return false;
    }
    const Result<bool> muted = d_.device.read_mute(c);
    if (!muted) {
      return true;
    }
    if (*muted != d_.mutes[c].load()) {
      changed.mutes.at(static_cast<std::size_t>(c)) = *muted;
    }
  }
  return true;
}

bool PollThread::show(const ControlLook& look) {
  return look.empty() || ui([this, &look] { apply(d_.view, look); });
}

bool PollThread::showCycle(const DeviceSnapshot& s, std::uint32_t changes) {
  const ControlLook look = lookOf(s);
  if (look.empty()) {
    return true;
  }
  if (s.held == BoxValues{}) {
    return show(look);
  }
  // The same update without the box's values, for when the user changed one meanwhile.
  DeviceSnapshot jacks = s;
  jacks.held = {};
  for (const device::AudioChannel c : device::kAudioChannels) {
    jacks.muted.muted.at(static_cast<std::size_t>(c)) = d_.mutes[c].load();
  }
  const ControlLook jacks_look = lookOf(jacks);
  return ui([&] {
    if (d_.activity != nullptr && d_.activity->changes.load() != changes) {
      apply(d_.view, jacks_look);
      return;
    }
    apply(d_.view, look);
    for (const device::AudioChannel c : device::kAudioChannels) {
      const auto i = static_cast<std::size_t>(c);
      if (const auto& muted = s.held.mutes.at(i)) {
        d_.mutes[c] = *muted;
      }
    }
    std::lock_guard lock(mutex_);
    if (s.held.hdcp) {
      shown_.hdcp = s.held.hdcp;
    }
    for (std::size_t i = 0; i < shown_.volumes.size(); ++i) {
      if (s.held.volumes.at(i)) {
        shown_.volumes.at(i) = s.held.volumes.at(i);
      }
    }
  });
}

void PollThread::cycle() {
  using device::AudioChannel;
  using device::Jack;
  {
    std::lock_guard lock(mutex_);
    ++cycles_;
  }
  if (!pausePoint()) {
    return;
  }
  DeviceSnapshot s{Occasion::kPoll, d_.device_present.load()};
  if (!s.present) {
    // Without a box nothing enables these controls but the user-interface thread's arrival
    // handling, which pauses this thread: one round trip after a start or a pause is enough.
    if (!absent_shown_) {
      if (!show(lookOf(s))) {
        return;
      }
      absent_shown_ = true;
    }
    (void)wait(kPeriod);
    return;
  }
  absent_shown_ = false;
  if (!readWithRetries(Jack::kHeadset, headset_current_) || !wait(kJackGap) ||
      !readWithRetries(Jack::kAux, aux_current_)) {
    return;
  }

  // What the controls will show once this cycle's update is applied.
  const JackState headset_shown = headset_current_;
  const JackState aux_shown = aux_current_;
  JackState fallback_shown = fallback_known_;
  if (headset_current_ != headset_known_) {
    if (!readMute(AudioChannel::kHeadphone) || !readMute(AudioChannel::kMicrophone)) {
      return;
    }
    s.headset = device::plugged(headset_current_);
  }

  // A fallback state that no read told counts as a source.
  const auto source = [](JackState fallback) { return fallback != JackState::kEmpty; };
  if (aux_current_ != aux_known_) {
    if (!readMute(AudioChannel::kAux)) {
      return;
    }
    s.aux = device::plugged(aux_current_);
    if (aux_current_ == JackState::kEmpty) {
      if (!readWithRetries(Jack::kAuxFallback, fallback_after_change_)) {
        return;
      }
      s.aux_fallback = source(fallback_after_change_);
    }
  } else if (aux_current_ == JackState::kEmpty) {
    if (!readWithRetries(Jack::kAuxFallback, fallback_unchanged_)) {
      return;
    }
    if (fallback_unchanged_ != fallback_known_) {
      fallback_shown = fallback_unchanged_;
      s.aux_fallback = source(fallback_unchanged_);
      if (source(fallback_unchanged_) && !readMute(AudioChannel::kAux)) {
        return;
      }
    }
  }
  // The values another program may have changed, read after the user's last change.
  const std::uint32_t changes = d_.activity != nullptr ? d_.activity->changes.load() : 0;
  if (!readBoxValues(s.held)) {
    return;
  }
  for (const AudioChannel c : device::kAudioChannels) {
    const auto i = static_cast<std::size_t>(c);
    s.muted.muted.at(i) = s.held.mutes.at(i).value_or(d_.mutes[c].load());
  }
  const bool headset_available = device::plugged(headset_shown);
  s.available = {headset_available, headset_available,
                 device::plugged(aux_shown) || (aux_shown == JackState::kEmpty &&
                                                s.aux_fallback.value_or(source(fallback_shown)))};
  // The cycle's changes reach the controls in one task; only then are they known.
  if (!showCycle(s, changes)) {
    return;
  }
  headset_known_ = headset_shown;
  aux_known_ = aux_shown;
  fallback_known_ = fallback_shown;
  (void)wait(kPeriod);
}

void PollThread::proc() {
  // The start-up reads: what the controls show after the restore. A pause or stop among
  // them leaves the rest unknown, so the first cycle reads them as changes.
  if (readOnce(device::Jack::kHeadset, headset_known_)) {
    headset_current_ = headset_known_;
    if (readOnce(device::Jack::kAux, aux_known_)) {
      aux_current_ = aux_known_;
      (void)readOnce(device::Jack::kAuxFallback, fallback_known_);
    }
  }
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        break;
      }
      interrupted_ = false;
    }
    cycle();
  }
  std::lock_guard lock(mutex_);
  finished_ = true;
  parked_ = false;
  cv_.notify_all();
}

}  // namespace qorvane::ui
