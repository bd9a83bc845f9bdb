#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorvane::testing_windows {

// A path as the Windows program sees it: an absolute path of the build machine (the tree
// under Wine's Z: drive) becomes Z:\...; anything else is returned as it is.
std::wstring windows_path(std::string_view path);

std::wstring widen_ascii(std::string_view text);

// A name no other test run uses: the prefix, this process's id and the current test's name.
std::wstring unique_name(std::wstring_view prefix);

struct ProcessResult {
  bool started = false;
  unsigned long start_error = 0;  // GetLastError of the last failed start
  bool finished = false;          // within the time limit
  unsigned long exit_code = 0;
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // Environment variables set for the child, on top of this process's environment.
  std::vector<std::pair<std::wstring, std::wstring>> environment;
  unsigned long timeout_ms = 60000;
};

// Runs `program` with `args` (each quoted as the C runtime splits them), standard output and
// error captured. A program still running at the time limit is terminated.
ProcessResult run_process(const std::wstring& program, const std::vector<std::wstring>& args,
                          const ProcessOptions& options = {});

// Starts `program` without waiting and without capturing its output: the process handle
// (to wait on and close), or null.
void* start_process(const std::wstring& program, const std::vector<std::wstring>& args);

// This test program's own path, for starting a second copy of it.
std::wstring own_program();

}  // namespace qorvane::testing_windows
