#pragma once

#include <functional>
#include <string_view>

namespace qorvane::trace {

// The one trace hook of the device layer and the bridge library. Callers hand it
// printf-style texts; by default they are dropped without being formatted. A sink sees each
// finished text (without a trailing newline). Tracing never changes what the caller does.
using Sink = std::function<void(std::string_view text)>;

void set_sink(Sink sink);
void clear_sink();
bool enabled();

// QORVANE_TRACE=1 in the environment routes the texts to standard error with a timestamp
// and the calling thread's id. Binaries call this once at start.
void configure_from_environment();
// The standard-error sink that configure_from_environment installs.
Sink stderr_sink();

// Formats at most a few kilobytes (longer texts are cut) and hands the text to the sink.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qorvane::trace

// The call sites use this macro so that the arguments are not even evaluated for formatting
// while no sink is installed.
#define QTRACE(...)                         \
  do {                                      \
    if (::qorvane::trace::enabled()) {      \
      ::qorvane::trace::print(__VA_ARGS__); \
    }                                       \
  } while (false)
