#include "sim/scenario/shared_box_file.h"

#include <array>
#include <fstream>
#include <sstream>

#include "sim/scenario/box_state_json.h"

namespace qorvane::sim {
namespace {

// Reads in small chunks: the state file is about a kilobyte, and a buffer of the whole
// limit would be allocated and cleared on every transfer.
std::optional<std::string> read_bounded(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string text;
  std::array<char, 8192> chunk;
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (text.size() > SharedBoxFile::kMaxFileBytes) {
      return std::nullopt;  // not a file this program wrote
    }
  }
  return text;
}

bool write_atomically(const std::filesystem::path& path, const std::string& text) {
  auto tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush()) {
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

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

class SharedKs final : public KsModel {
 public:
  SharedKs(std::shared_ptr<KsModel> inner, std::shared_ptr<SharedBoxFile> file)
      : inner_(std::move(inner)), file_(std::move(file)) {}
  HResult property(const KsProperty& request, std::span<std::uint8_t> data,
                   std::uint32_t& returned) override {
    SharedBoxFile::Transaction t(*file_);
    return t.ok() ? inner_->property(request, data, returned) : kE_FAIL;
  }

 private:
  std::shared_ptr<KsModel> inner_;
  std::shared_ptr<SharedBoxFile> file_;
};

}  // namespace

SharedBoxFile::SharedBoxFile(std::filesystem::path file, std::unique_ptr<NamedLock> lock,
                             std::shared_ptr<SimBox> box)
    : file_(std::move(file)), lock_(std::move(lock)), box_(std::move(box)) {}

bool SharedBoxFile::attach(bool fresh) {
  std::lock_guard guard(mutex_);
  if (!lock_ || !lock_acquired(lock_->wait(kLockWait))) {
    return false;
  }
  if (fresh) {
    last_text_.clear();  // the box's factory state replaces whatever the file holds
  } else {
    load_if_changed();  // a valid file is kept as it is when the box writes it back unchanged
  }
  save_if_changed();  // a new box, a fresh one, or a file that was missing, damaged or differs
  lock_->release();
  return true;
}

void SharedBoxFile::load_if_changed() {
  const auto text = read_bounded(file_);
  if (!text || *text == last_text_) {
    return;
  }
  try {
    BoxState state = box_->state();
    box_state_from_json(nlohmann::json::parse(*text), state);
    box_->restore(state);  // an exchange another process left in the box is the box's too
    last_text_ = *text;
  } catch (const std::exception&) {
    // A damaged file is replaced by the box's current state on the next save.
  }
}

void SharedBoxFile::save_if_changed() {
  const std::string text = box_state_to_json(box_->state()).dump(2) + "\n";
  if (text != last_text_ && write_atomically(file_, text)) {
    last_text_ = text;
  }
}

SharedBoxFile::Transaction::Transaction(SharedBoxFile& file) : file_(file), guard_(file.mutex_) {
  locked_ = file_.lock_ && lock_acquired(file_.lock_->wait(kLockWait));
  if (locked_) {
    file_.load_if_changed();
  }
}

SharedBoxFile::Transaction::~Transaction() {
  if (locked_) {
    file_.save_if_changed();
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
        fn.model = std::make_shared<SharedKs>(fn.model, file);
      }
    }
  }
}

}  // namespace qorvane::sim
