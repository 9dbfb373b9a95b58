// What the OLE clipboard and drag and drop share inside the library.
#pragma once

#include "win32/winuser.h"

namespace com::ole_detail {

// Whether this thread has called OleInitialize (and not undone it).
bool ThreadInitialized();

// A message-only window of a class registered on first use with `proc`.
HWND CreateHiddenWindow(const char16_t* className, WNDPROC proc);

}  // namespace com::ole_detail
