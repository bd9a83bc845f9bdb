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
  try {
    task->fn();
  } catch (...) {
    // A control that fails is this thread's cycle failing, not the user interface's.
    task->failure = std::current_exception();
  }
  lock.lock();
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

void PollThread::pausePoint() {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    throw Stop{};
  }
  if (pauses_ == 0) {
    return;
  }
  parked_ = true;
  cv_.notify_all();
  cv_.wait(lock, [this] { return pauses_ == 0 || stopping_; });
  parked_ = false;
  absent_shown_ = false;  // the user-interface thread may have changed the controls
  if (stopping_) {
    throw Stop{};
  }
}

void PollThread::wait(Clock::Duration d) {
  pausePoint();
  {
    std::unique_lock lock(mutex_);
    d_.clock.wait_for(lock, cv_, d, [this] { return pauses_ > 0 || stopping_; });
  }
  pausePoint();  // a pause cut the wait short: park here; the wait is not finished later
}

void PollThread::ui(std::function<void()> fn) {
  pausePoint();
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
  if (task.failure) {
    std::rethrow_exception(task.failure);
  }
}

void PollThread::readOnce(device::Jack jack, std::uint8_t& byte) {
  pausePoint();
  byte = d_.device.read_jack(jack).value_or(byte);
}

void PollThread::readWithRetries(device::Jack jack, std::uint8_t& byte) {
  pausePoint();
  device::ByteAnswer answer = d_.device.read_jack(jack);
  byte = answer.value_or(byte);
  for (int repeat = 0; !answer.ok() && repeat < kRetries; ++repeat) {
    pausePoint();
    answer = d_.device.read_jack(jack);
    byte = answer.value_or(byte);
    wait(kRetryWait);
  }
}

void PollThread::readMute(device::AudioChannel channel, std::atomic<std::uint8_t>& state) {
  pausePoint();
  const device::ByteAnswer answer = d_.device.read_mute(channel);
  if (answer.ok()) {
    state = answer.value_or(state.load());
  }
}

void PollThread::show(const ControlLook& look) {
  if (!look.empty()) {
    ui([this, &look] { apply(d_.view, look); });
  }
}

void PollThread::cycle() {
  {
    std::lock_guard lock(mutex_);
    ++cycles_;
  }
  pausePoint();
  DeviceSnapshot s{Occasion::kPoll, d_.device_present.load()};
  if (!s.present) {
    // Without a box nothing enables these controls but the user-interface thread's arrival
    // handling, which pauses this thread: one round trip after a start or a pause is enough.
    if (!absent_shown_) {
      show(lookOf(s));
      absent_shown_ = true;
    }
    wait(kPeriod);
    return;
  }
  absent_shown_ = false;
  readWithRetries(device::Jack::kHeadset, headset_current_);
  wait(kJackGap);
  readWithRetries(device::Jack::kAux, aux_current_);

  if (headset_current_ != headset_known_) {
    readMute(device::AudioChannel::kHeadphone, d_.mutes.headphone);
    readMute(device::AudioChannel::kMicrophone, d_.mutes.mic);
    headset_known_ = headset_current_;
    s.headset = headset_current_ != 0;
  }

  if (aux_current_ != aux_known_) {
    readMute(device::AudioChannel::kAux, d_.mutes.aux);
    aux_known_ = aux_current_;
    s.aux = aux_current_ != 0;
    if (aux_current_ == 0) {
      readWithRetries(device::Jack::kAuxFallback, fallback_after_change_);
      s.aux_fallback = fallback_after_change_ != 0;
    }
  } else if (aux_current_ == 0) {
    readWithRetries(device::Jack::kAuxFallback, fallback_unchanged_);
    if (fallback_unchanged_ != fallback_known_) {
      fallback_known_ = fallback_unchanged_;
      s.aux_fallback = fallback_unchanged_ != 0;
      if (fallback_unchanged_ != 0) {
        readMute(device::AudioChannel::kAux, d_.mutes.aux);
      }
    }
  }
  s.muted = {d_.mutes.headphone.load() != 0, d_.mutes.mic.load() != 0, d_.mutes.aux.load() != 0};
  // The cycle's changes reach the controls in one task.
  show(lookOf(s));
  wait(kPeriod);
}

void PollThread::proc() {
  d_.com.initialize();
  bool stop = false;
  try {
    readOnce(device::Jack::kHeadset, headset_known_);
    headset_current_ = headset_known_;
    readOnce(device::Jack::kAux, aux_known_);
    aux_current_ = aux_known_;
    readOnce(device::Jack::kAuxFallback, fallback_known_);
  } catch (const Stop&) {
    stop = true;
  } catch (...) {
    // The cycles go on with whatever the start-up reads left.
  }
  while (!stop) {
    try {
      cycle();
    } catch (const Stop&) {
      break;
    } catch (...) {
      // A failure anywhere in a cycle abandons the rest of it; the next cycle starts after
      // the usual wait.
      try {
        wait(kPeriod);
      } catch (const Stop&) {
        break;
      }
    }
  }
  std::lock_guard lock(mutex_);
  finished_ = true;
  parked_ = false;
  cv_.notify_all();
}

}  // namespace qorvane::ui
