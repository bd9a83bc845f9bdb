/*
 * Starts other programs for the tests, either leaving them running or waiting for their end with
 * the output captured, and makes names that do not clash between test processes. Both ways of
 * starting build one quoted command line and go through the same retrying start. The capturing way
 * sends the child's output to two temporary files, waits up to the time limit, then reads and
 * deletes them. Their names repeat within one test, so captured runs there must follow one
 * another, not overlap.
 */
#include "tests/windows/process.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

namespace qorvane::testing_windows {
namespace {

std::wstring quote(const std::wstring& arg) {
  // An empty argument still needs its quotes, or it would vanish from the child's argument list.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
    return arg;
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows, so the run is held back until the next
    // character is known. Two backslashes before a quote become five: four that read as two, and
    // one that escapes the quote.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring temp_file(const std::wstring& tag) {
  wchar_t dir[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + unique_name(L"qorvane-" + tag) + L".txt";
}

// Binary mode keeps the child's line ends as written; a file that cannot be opened reads as empty.
std::string slurp(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

HANDLE inheritable_file(const std::wstring& path) {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// This process's environment with the overrides applied, as a CreateProcess block.
std::wstring environment_block(const std::vector<std::pair<std::wstring, std::wstring>>& extra) {
  std::map<std::wstring, std::wstring> vars;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
    const std::wstring entry(p);
    const auto eq = entry.find(L'=', 1);  // names like "=C:" start with '='
    if (eq != std::wstring::npos) {
      vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  FreeEnvironmentStringsW(block);
  // Applied after the inherited variables, so an override replaces the value of the same name.
  for (const auto& [name, value] : extra) {
    vars[name] = value;
  }
  std::wstring out;
  for (const auto& [name, value] : vars) {
    out += name + L"=" + value;
    out += L'\0';
  }
  // Each entry has its own terminator; this extra one ends the block.
  out += L'\0';
  return out;
}

// CreateProcessW with a few more tries: under Wine a start has been seen to fail now and then
// while the starts before and after it succeed. That is not the program under test failing,
// so a test goes on with the retry; a start that keeps failing still fails the test.
bool create_process(const std::wstring& program, std::wstring& line, bool inherit_handles,
                    DWORD flags, void* environment, STARTUPINFOW& si, PROCESS_INFORMATION& pi,
                    unsigned long& error) {
  constexpr int kTries = 3;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (attempt > 0) {
      Sleep(250);
    }
    // CreateProcessW may write to the command line, so it gets the string's own buffer, not a
    // constant.
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr,
                       inherit_handles ? TRUE : FALSE, flags, environment, nullptr, &si,
                       &pi) != FALSE) {
      return true;
    }
    // Stays set when a later try succeeds, so the error means something only if the start failed.
    error = GetLastError();
  }
  return false;
}

}  // namespace

std::wstring widen_ascii(std::string_view text) { return {text.begin(), text.end()}; }

std::wstring windows_path(std::string_view path) {
  std::wstring out = widen_ascii(path);
  if (out.empty() || out[0] != L'/') {
    return out;
  }
  for (wchar_t& c : out) {
    if (c == L'/') {
      c = L'\\';
    }
  }
  return L"Z:" + out;
}

std::wstring unique_name(std::wstring_view prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::wstring name(prefix);
  name += L"-" + std::to_wstring(GetCurrentProcessId());
  // Outside a running test there is no test name, and the result is just prefix and process id.
  if (info != nullptr) {
    name += L"-" + widen_ascii(info->name());
  }
  // A slash, as in the names of parameterized tests, would split a file path, and a backslash a
  // registry key or mutex name.
  for (wchar_t& c : name) {
    if (c == L'/' || c == L'\\') {
      c = L'_';
    }
  }
  return name;
}

std::wstring own_program() {
  wchar_t path[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

void* start_process(const std::wstring& program, const std::vector<std::wstring>& args) {
  std::wstring line = quote(program);
  for (const auto& a : args) {
    line += L" " + quote(a);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  unsigned long error = 0;
  if (!create_process(program, line, false, CREATE_NO_WINDOW, nullptr, si, pi, error)) {
    return nullptr;
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

ProcessResult run_process(const std::wstring& program, const std::vector<std::wstring>& args,
                          const ProcessOptions& options) {
  ProcessResult result;
  std::wstring line = quote(program);
  for (const auto& a : args) {
    line += L" " + quote(a);
  }
  const std::wstring out_path = temp_file(L"out");
  const std::wstring err_path = temp_file(L"err");
  HANDLE out = inheritable_file(out_path);
  HANDLE err = inheritable_file(err_path);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  std::wstring env = environment_block(options.environment);
  result.started =
      create_process(program, line, true, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, env.data(),
                     si, pi, result.start_error);
  // The child holds inherited copies, so these can go at once, also after a failed start.
  CloseHandle(out);
  CloseHandle(err);
  if (result.started) {
    CloseHandle(pi.hThread);
    result.finished = WaitForSingleObject(pi.hProcess, options.timeout_ms) == WAIT_OBJECT_0;
    if (!result.finished) {
      TerminateProcess(pi.hProcess, 99);
      // Termination only begins with the call above; the wait lets the child's file handles close
      // before its output is read and deleted.
      WaitForSingleObject(pi.hProcess, 5000);
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    result.exit_code = code;
    CloseHandle(pi.hProcess);
  }
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  DeleteFileW(out_path.c_str());
  DeleteFileW(err_path.c_str());
  return result;
}

}  // namespace qorvane::testing_windows
