#include "platform/user_file.h"

#include <array>

namespace qorvane {

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

Result<std::string> read_user_file(const std::filesystem::path& path, std::size_t max_bytes,
                                   UserFile::Mode mode) {
  auto file = UserFile::open(path, mode);
  if (!file) {
    return file.error();
  }
  // Read in chunks: the files are small, and a buffer of the whole limit would be allocated
  // and cleared on every read.
  std::string text;
  std::array<char, 8192> chunk{};
  for (;;) {
    const auto got = file->read(chunk);
    if (!got) {
      return got.error();
    }
    if (*got == 0) {
      return text;
    }
    if (*got > max_bytes - text.size()) {
      return make_error(ErrorKind::kInvalidRequest, path_text(path) + ": larger than " +
                                                        std::to_string(max_bytes) +
                                                        " bytes, not a file of this program's");
    }
    text.append(chunk.data(), *got);
  }
}

}  // namespace qorvane
