#pragma once

#include <string>

#include "platform/state_store.h"

namespace qorvane::linux_platform {

// The per-user state store as files: one file per key in a private directory of the user
// (see private_dirs.h), named after the key. A key file is text, one value a line:
//
//   # qorvane state
//   HeadPhone=dword:0x00000012
//
// Value names are encoded like file names (letters, digits, '_' and '-' as they are, other
// bytes as %XX). Only `dword` values with exactly 8 hex digits are read as 32-bit values;
// a value of another type, an unreadable file or one larger than kMaxFileSize makes values
// absent. A malformed line (a cut one, junk) is passed over; CR LF ends a line as LF does.
//
// Every write replaces the file atomically (user_file.h: a temporary of an unguessable name,
// fsync, rename, fsync of the directory) under an exclusive lock on the directory, so
// writers in several processes do not lose each other's values and a crash leaves either
// the old or the new file. A write keeps every value it cannot prove absent: it changes the
// one line of its value, keeps every other comment and well-formed line byte for byte, drops
// only malformed lines, and leaves a file it cannot read whole (unreadable, too large, not a
// regular file) as it is, failing with the reason. A write that would leave the file as it
// is (the value is stored already) writes nothing.
class FileStateStore final : public StateStore {
 public:
  // `directory`: where the key files go (created on the first create()); empty when the
  // user has no home folder, which every open and create then reports. `earlier_directory`:
  // where earlier versions kept their one key's file (kEarlierKey); empty: none.
  explicit FileStateStore(std::string directory, std::string earlier_directory = {})
      : directory_(std::move(directory)), earlier_directory_(std::move(earlier_directory)) {}

  Result<std::unique_ptr<StateKey>> open(std::string_view key) override;
  Result<std::unique_ptr<StateKey>> create(std::string_view key) override;
  Result<std::unique_ptr<StateKey>> open_earlier() override;

  // The key of earlier versions, named as the Windows build's registry key, in the
  // configuration folder: "SOFTWARE%5CZephAudio.state".
  static constexpr std::string_view kEarlierKey = "SOFTWARE\\ZephAudio";

  static constexpr std::size_t kMaxFileSize = std::size_t{64} * 1024;

 private:
  const std::string directory_;
  const std::string earlier_directory_;
};

}  // namespace qorvane::linux_platform
