// CreateFile's seam for the names of mailslots and pipes ("\\.\mailslot\...", "\\.\pipe\..."),
// which the IPC family, building on this one, opens: it registers its opener here before main.
// The opener returns true when the name is one of its own (result set, INVALID_HANDLE_VALUE with
// the last error on failure) and false for any other name.
#pragma once

#include <string_view>

#include "win32/types.h"

namespace win32 {

using IpcNameOpener = bool (*)(std::u16string_view name, DWORD access, DWORD disposition, HANDLE& result);
void SetIpcNameOpener(IpcNameOpener opener);

}  // namespace win32
