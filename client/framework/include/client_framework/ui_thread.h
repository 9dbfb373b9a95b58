// The user-interface thread of the client: the services of the main frame, the application and
// the session are used from it only. Debug builds check each use; a use from another thread goes
// to the violation handler (by default: a message on stderr and abort), so a worker that touches
// window state directly shows up in any test that runs it.
#pragma once

#include <functional>
#include <string_view>

namespace client {

// Makes the calling thread the user-interface thread (the thread that installs the services).
void BindUiThread();
// Forgets the binding (tests).
void UnbindUiThread();
// Whether the calling thread is the bound one (true while none is bound).
bool OnUiThread();

// Called with the name of the service operation used off the user-interface thread.
using UiThreadViolationHandler = std::function<void(std::string_view operation)>;
// Replaces the handler (null restores the default); returns the previous one.
UiThreadViolationHandler SetUiThreadViolationHandler(UiThreadViolationHandler handler);

// The check itself; a no-op in release builds.
#ifdef NDEBUG
inline void CheckUiThread(std::string_view) {}
#else
void CheckUiThread(std::string_view operation);
#endif

}  // namespace client
