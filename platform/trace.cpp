/*
 * Keeps one process-wide sink behind a mutex, with an atomic flag beside it so that a caller can
 * learn without the lock whether tracing is on. Printing copies the shared pointer under the lock,
 * then formats into a stack buffer and calls the sink after unlocking. A sink replaced or cleared
 * meanwhile therefore lives until that call returns, and several threads may be inside it at once.
 */
#include "platform/trace.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace qorvane::trace {
namespace {

std::atomic<bool> g_enabled{false};
std::mutex g_mutex;
std::shared_ptr<const Sink> g_sink;

constexpr std::size_t kMaxText = 4096;

}  // namespace

void set_sink(Sink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::make_shared<const Sink>(std::move(sink));
  g_enabled.store(true, std::memory_order_release);
}

void clear_sink() {
  std::lock_guard lock(g_mutex);
  g_enabled.store(false, std::memory_order_release);
  g_sink.reset();
}

bool enabled() { return g_enabled.load(std::memory_order_acquire); }

void print(const char* format, ...) {
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(g_mutex);
    sink = g_sink;
  }
  if (!sink || format == nullptr) {
    return;
  }
  char text[kMaxText];
  va_list args;
  va_start(args, format);
  // vsnprintf returns the length the uncut text would have: for 5000 characters n is 5000, while
  // the buffer holds 4095 and the null. The length handed on is therefore measured with strlen.
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) {
    return;
  }
  (*sink)(std::string_view(text, std::strlen(text)));
}

Sink stderr_sink() {
  return [](std::string_view text) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto t = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &tm);
    std::ostringstream tid;
    tid << std::this_thread::get_id();
    static std::mutex out;
    std::lock_guard lock(out);
    std::fprintf(stderr, "%s.%03d [%s] %.*s\n", stamp, static_cast<int>(ms), tid.str().c_str(),
                 static_cast<int>(text.size()), text.data());
  };
}

void configure_from_environment() {
  const char* value = std::getenv("QORVANE_TRACE");
  if (value != nullptr && std::strcmp(value, "1") == 0) {
    set_sink(stderr_sink());
  }
}

}  // namespace qorvane::trace
