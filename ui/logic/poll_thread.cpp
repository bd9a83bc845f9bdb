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

bool PollThread::show(const ControlLook& look) {
  return look.empty() || ui([this, &look] { apply(d_.view, look); });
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
  for (const AudioChannel c : device::kAudioChannels) {
    s.muted.muted.at(static_cast<std::size_t>(c)) = d_.mutes[c].load();
  }
  // The cycle's changes reach the controls in one task; only then are they known.
  if (!show(lookOf(s))) {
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
