// The manual pages and completions the build installs: every command and option of the one
// definition is in each, the pages format without warnings, and the completions complete.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_definitions.h"

namespace {

namespace fs = std::filesystem;
const fs::path kReference = QORVANE_CLI_REFERENCE_DIR;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a shell command line; standard output and standard error together.
std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return "(cannot run)";
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    out.append(buffer, n);
  }
  const int rc = ::pclose(pipe);
  if (status != nullptr) {
    *status = rc;
  }
  return out;
}

// Runs a script of a shell, written to a file so that nothing in it needs quoting.
std::string run_script(const std::string& shell, const std::string& script) {
  const fs::path file = fs::temp_directory_path() /
                        ("qorvane_completion_" + std::to_string(::getpid()) + "." + shell);
  std::ofstream(file, std::ios::trunc) << script;
  std::string out = run(shell + " '" + file.string() + "'");
  fs::remove(file);
  return out;
}

bool have(const std::string& program) {
  int status = 0;
  run("command -v " + program, &status);
  return status == 0;
}

// How a name is spelled in each file: troff escapes its hyphens.
std::string in_troff(std::string_view name) {
  std::string out;
  for (const char c : name) {
    out += c == '-' ? std::string("\\-") : std::string(1, c);
  }
  return out;
}

TEST(ReferencePages, EveryCommandAndOptionIsInEachFile) {
  struct File {
    const char* name;
    bool troff;
  };
  for (const File f : {File{"qorvane-cli.1", true}, File{"qorvane-cli.bash", false},
                       File{"_qorvane-cli", false}, File{"qorvane-cli.fish", false}}) {
    const std::string text = slurp(kReference / f.name);
    ASSERT_FALSE(text.empty()) << f.name;
    const auto spelled = [&](std::string_view name) {
      return f.troff ? in_troff(name) : std::string(name);
    };
    for (const auto& c : qorvane::cli::commands()) {
      EXPECT_NE(text.find(spelled(c.name)), std::string::npos) << f.name << ": " << c.name;
      for (const auto& a : c.arguments) {
        for (const auto choice : a.choices) {
          EXPECT_NE(text.find(spelled(choice)), std::string::npos) << f.name << ": " << choice;
        }
      }
    }
    for (const auto& o : qorvane::cli::global_options()) {
      // fish names long options without their dashes ("-l config").
      const std::string name = std::string(f.name).ends_with(".fish")
                                   ? "-l " + std::string(o.name.substr(2))
                                   : spelled(o.name);
      EXPECT_NE(text.find(name), std::string::npos) << f.name << ": " << o.name;
    }
  }
}

TEST(ReferencePages, ManualPagesFormatWithoutWarnings) {
  if (!have("groff")) {
    GTEST_SKIP() << "groff is not installed";
  }
  for (const fs::path& page : {kReference / "qorvane-cli.1", fs::path(QORVANE_DIALOG_MANUAL)}) {
    int status = 0;
    const std::string out = run("groff -man -ww -z -Tutf8 '" + page.string() + "'", &status);
    EXPECT_EQ(status, 0) << page;
    EXPECT_EQ(out, "") << page;
  }
}

// The dialog's page is written by hand: it must name every option the program shows.
TEST(ReferencePages, TheDialogsPageNamesEveryOptionItTakes) {
  const std::string help = run(std::string("'") + QORVANE_DIALOG_PATH + "' --help");
  const std::string page = slurp(QORVANE_DIALOG_MANUAL);
  std::size_t at = 0;
  int options = 0;
  while ((at = help.find("--", at)) != std::string::npos) {
    std::size_t end = at + 2;
    while (end < help.size() &&
           (std::isalnum(static_cast<unsigned char>(help[end])) != 0 || help[end] == '-')) {
      ++end;
    }
    const std::string option = help.substr(at, end - at);
    if (option.size() > 2) {
      ++options;
      EXPECT_NE(page.find("\\fB" + in_troff(option) + "\\fR"), std::string::npos) << option;
    }
    at = end;
  }
  EXPECT_GE(options, 4) << help;
}

struct Completing {
  std::string line;      // what has been typed
  std::string expected;  // offered, space-separated and sorted
};

const std::vector<Completing> kCompletions = {
    {"qorvane-cli st", "status"},
    {"qorvane-cli --json --config a.cfg vol", "volume"},
    {"qorvane-cli volume ", "aux headphone mic"},
    {"qorvane-cli --simulate 3 mute aux ", "off on"},
    {"qorvane-cli mute mic on ", ""},
    {"qorvane-cli hdcp o", "off on"},
    {"qorvane-cli help udev", "udev-rules"},
    {"qorvane-cli status --js", "--json"},
};

std::string sorted_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text + "\n") {
    if (c == ' ' || c == '\n' || c == '\t') {
      if (!word.empty()) {
        words.push_back(word);
      }
      word.clear();
    } else {
      word += c;
    }
  }
  std::sort(words.begin(), words.end());
  std::string out;
  for (const auto& w : words) {
    out += (out.empty() ? "" : " ") + w;
  }
  return out;
}

TEST(ReferencePages, BashCompletes) {
  const fs::path script = kReference / "qorvane-cli.bash";
  for (const Completing& c : kCompletions) {
    // COMP_WORDS as bash splits the line, the cursor on the last (maybe empty) word.
    const std::string program = "source '" + script.string() + "'\nread -ra COMP_WORDS <<< '" +
                                c.line + "'\n" +
                                (c.line.ends_with(' ') ? "COMP_WORDS+=('')\n" : "") +
                                "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_qorvane_cli\n"
                                "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    EXPECT_EQ(sorted_words(run_script("bash", program)), c.expected) << c.line;
  }
}

TEST(ReferencePages, FishCompletes) {
  if (!have("fish")) {
    GTEST_SKIP() << "fish is not installed";
  }
  const fs::path script = kReference / "qorvane-cli.fish";
  for (const Completing& c : kCompletions) {
    // fish prints "word<TAB>description"; only the words count.
    std::string out = run_script(
        "fish --no-config", "source '" + script.string() + "'\ncomplete -C '" + c.line + "'\n");
    // fish prints each word with its description after a tab.
    std::string words;
    for (std::size_t at = 0; at < out.size();) {
      const std::size_t end = std::min(out.find('\n', at), out.size());
      const std::string line = out.substr(at, end - at);
      words += line.substr(0, line.find('\t')) + " ";
      at = end + 1;
    }
    EXPECT_EQ(sorted_words(words), c.expected) << c.line << "\n" << out;
  }
}

TEST(ReferencePages, ZshCompletionIsValidZsh) {
  if (!have("zsh")) {
    GTEST_SKIP() << "zsh is not installed";
  }
  int status = 0;
  const std::string out = run("zsh -n '" + (kReference / "_qorvane-cli").string() + "'", &status);
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
