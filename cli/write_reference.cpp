// Writes qorvane-cli's manual page and shell completions into a folder, at build time.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/build_info.h"
#include "cli/reference_pages.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qorvane-cli-reference OUTPUT_FOLDER RELEASE_DATE\n";
    return 2;
  }
  namespace fs = std::filesystem;
  namespace cli = qorvane::cli;
  const fs::path folder = argv[1];
  // All four texts are made before the folder is touched, so a failure while making them leaves
  // the old files as they were.
  const struct {
    const char* name;
    std::string text;
  } files[] = {
      {"qorvane-cli.1", cli::manual_page(qorvane::build_info::version(), argv[2])},
      {"qorvane-cli.bash", cli::bash_completion()},
      {"_qorvane-cli", cli::zsh_completion()},
      {"qorvane-cli.fish", cli::fish_completion()},
  };
  fs::create_directories(folder);
  for (const auto& f : files) {
    std::ofstream out(folder / f.name, std::ios::binary | std::ios::trunc);
    out << f.text;
    // The flush brings a write error, such as a full disk, to light here. A file that did not open
    // fails here too, as its stream is already in a failed state.
    if (!out.flush()) {
      std::cerr << "qorvane-cli-reference: cannot write " << (folder / f.name).string() << "\n";
      return 1;
    }
  }
  return 0;
}
