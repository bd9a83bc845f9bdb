// Writes the main dialog's resource script: write_dialog_rc OUTPUT.rc
#include <cstdio>
#include <string>

#include "ui/logic/dialog_template.h"
#include "ui/win32/rc_script.h"

// Returns 2 for wrong usage and 1 when the file cannot be opened or written in full.
int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_dialog_rc OUTPUT.rc\n");
    return 2;
  }
  const std::string script = qorvane::ui::rc::dialogScript(qorvane::ui::mainDialogTemplate());
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "write_dialog_rc: cannot write %s\n", argv[1]);
    return 1;
  }
  const bool ok = std::fwrite(script.data(), 1, script.size(), file) == script.size();
  // fclose comes first so that it runs even after a short write; it can also report an error from
  // flushing buffered data.
  return std::fclose(file) == 0 && ok ? 0 : 1;
}
