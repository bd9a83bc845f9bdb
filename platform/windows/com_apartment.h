#pragma once

namespace qorvane::windows_platform {

// Makes sure the calling thread is in a COM apartment; every entry of this backend that uses
// COM calls it first, so callers on any thread need do nothing.
//
// A thread that is in an apartment already, of either model, is used as it is: it is never
// changed, and never left by this backend. A thread in none enters a single-threaded
// apartment on its first COM use and keeps it until the thread ends, when it is left once.
// Entering and leaving around each call would build and tear down an apartment at every
// property request of such a thread, and the filters a call bound would outlive the
// apartment they were bound in; a thread's lifetime is the span the objects are used over.
void ensure_com_apartment();

}  // namespace qorvane::windows_platform
