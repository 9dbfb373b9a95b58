// Idle processing of a thread's message loop: handlers that run when the queue has emptied (the
// MFC layer's update-UI pass hangs on them). A handler gets the idle count (0 on the first pass
// after a message) and returns true while it wants another pass.
#pragma once

#include <functional>

#include "win32/types.h"

namespace win32 {

using IdleHandler = std::function<bool(LONG count)>;

// Handlers belong to the calling thread and run in the order they were added.
UINT_PTR AddIdleHandler(IdleHandler handler);
void RemoveIdleHandler(UINT_PTR id);

// Runs passes of the thread's idle handlers while one asks for more and no message is waiting
// (at most 64 passes, so a handler that always asks cannot hang a loop). Returns the passes run.
// With `firstPassAlways` the first pass runs even while the queue reports activity (a driver
// that pumps for a test, whose queue another source keeps busy).
int RunIdleHandlers(bool firstPassAlways = false);

}  // namespace win32
