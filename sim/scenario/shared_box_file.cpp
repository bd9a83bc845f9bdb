#include "sim/scenario/shared_box_file.h"

#include "platform/user_file.h"
#include "sim/scenario/bounded_json.h"
#include "sim/scenario/box_state_json.h"

namespace qorvane::sim {
namespace {

// The file's member beside the box state that says whether the box's cable is in.
constexpr const char* kPluggedKey = "plugged";

class SharedHid final : public HidModel {
 public:
  SharedHid(std::shared_ptr<HidModel> inner, std::shared_ptr<SharedBoxFile> file)
      : inner_(std::move(inner)), file_(std::move(file)) {}
  bool set_feature(std::span<const std::uint8_t> r) override {
    SharedBoxFile::Transaction t(*file_);
    return t.ok() && inner_->set_feature(r);
  }
  bool get_feature(std::span<std::uint8_t> r) override {
    SharedBoxFile::Transaction t(*file_);
    return t.ok() && inner_->get_feature(r);
  }
  bool set_output(std::span<const std::uint8_t> r) override {
    SharedBoxFile::Transaction t(*file_);
    return t.ok() && inner_->set_output(r);
  }
  bool get_input(std::span<std::uint8_t> r) override {
    SharedBoxFile::Transaction t(*file_);
    return t.ok() && inner_->get_input(r);
  }

 private:
  std::shared_ptr<HidModel> inner_;
  std::shared_ptr<SharedBoxFile> file_;
};

class SharedPropertyModel final : public PropertyModel {
 public:
  SharedPropertyModel(std::shared_ptr<PropertyModel> inner, std::shared_ptr<SharedBoxFile> file)
      : inner_(std::move(inner)), file_(std::move(file)) {}
  HResult property(const PropertyRequest& request, std::span<std::uint8_t> data,
                   std::uint32_t& returned) override {
    SharedBoxFile::Transaction t(*file_);
    return t.ok() ? inner_->property(request, data, returned) : kE_FAIL;
  }

 private:
  std::shared_ptr<PropertyModel> inner_;
  std::shared_ptr<SharedBoxFile> file_;
};

}  // namespace

SharedBoxFile::SharedBoxFile(std::filesystem::path file, std::unique_ptr<NamedLock> lock,
                             std::shared_ptr<SimBox> box)
    : file_(std::move(file)), lock_(std::move(lock)), box_(std::move(box)) {}

Result<void> SharedBoxFile::attach(bool fresh) {
  std::lock_guard guard(mutex_);
  if (!lock_ || !lock_acquired(lock_->wait(kLockWait))) {
    return make_error(ErrorKind::kBusy,
                      path_text(file_) + ": the simulated box is locked by another program");
  }
  if (fresh) {
    plugged_ = true;
    seen_.forget();
    last_text_.clear();  // the box's factory state replaces whatever the file holds
    last_state_.reset();
  } else {
    load_if_changed();  // a valid file is kept as it is when the box writes it back unchanged
  }
  // A new box, a fresh one, or a file that was missing, damaged or differs.
  Result<void> saved = save_if_changed();
  lock_->release();
  return saved;
}

void SharedBoxFile::load_if_changed() {
  if (seen_.unchanged(file_)) {
    return;
  }
  const auto text = read_user_file(file_, kMaxFileBytes, UserFile::Mode::kReadNoFollow);
  if (!text) {
    seen_.forget();
    return;  // what cannot be read is not replaced: the save says why
  }
  // Under the lock nobody replaces the file between the read and this.
  seen_.remember(file_);
  if (*text == last_text_) {
    return;
  }
  BoxState state = box_->state();
  const auto j = parse_bounded_json(*text);
  const bool plug_ok = j && (!j->contains(kPluggedKey) || (*j)[kPluggedKey].is_boolean());
  if (!j || !plug_ok || !box_state_from_json(*j, state)) {
    // A damaged file is replaced by the box's current state on the next save.
    last_text_.clear();
    last_state_.reset();
    return;
  }
  box_->restore(state);  // an exchange another process left in the box is the box's too
  plugged_ = j->value(kPluggedKey, true);
  last_plugged_ = plugged_;
  last_text_ = *text;
  last_state_ = box_->state();
}

Result<void> SharedBoxFile::save_if_changed() {
  BoxState state = box_->state();
  if (last_state_ && state == *last_state_ && plugged_ == last_plugged_) {
    return ok();
  }
  nlohmann::json j = box_state_to_json(state);
  j[kPluggedKey] = plugged_;
  const std::string text = j.dump(2) + "\n";
  if (text == last_text_) {
    last_state_ = std::move(state);
    last_plugged_ = plugged_;
    return ok();
  }
  // A simulated box lives as long as the session: whole files for the other programs, but no
  // flush to the disk for each of the many exchanges of a restore.
  Result<void> saved = replace_user_file(file_, text, Durability::kAtomicOnly);
  if (saved) {
    seen_.remember(file_);
    last_text_ = text;
    last_state_ = std::move(state);
    last_plugged_ = plugged_;
  }
  return saved;
}

bool SharedBoxFile::plugged() {
  Transaction t(*this);
  return plugged_;
}

void SharedBoxFile::set_plugged(bool plugged) {
  Transaction t(*this);
  plugged_ = plugged;
}

SharedBoxFile::Transaction::Transaction(SharedBoxFile& file) : file_(file), guard_(file.mutex_) {
  locked_ = file_.lock_ && lock_acquired(file_.lock_->wait(kLockWait));
  if (locked_) {
    file_.load_if_changed();
  }
}

SharedBoxFile::Transaction::~Transaction() {
  if (locked_) {
    (void)file_.save_if_changed();  // attach() reported what keeps the file from being written
    file_.lock_->release();
  }
}

void share_box(BoxKit& kit, const std::shared_ptr<SharedBoxFile>& file) {
  for (auto& device : kit.devices) {
    for (auto& iface : device.hid) {
      if (iface.model) {
        iface.model = std::make_shared<SharedHid>(iface.model, file);
      }
    }
    for (auto& fn : device.video) {
      if (fn.model) {
        fn.model = std::make_shared<SharedPropertyModel>(fn.model, file);
      }
    }
  }
}

}  // namespace qorvane::sim
