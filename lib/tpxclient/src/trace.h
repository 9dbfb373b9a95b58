// Trace levels of the procedural SMI, address and send-record functions, which write through
// CUtil_Trace; lines reach a log only through the hook a host program installs.
#pragma once

#include "cutil/trace_hook.h"

namespace tpx::detail {

// Levels as the trace log reads them.
inline constexpr int kTraceError = 2;
inline constexpr int kTraceWarning = 4;
inline constexpr int kTraceInfo = 8;
inline constexpr int kTraceDebug = 16;
inline constexpr int kTraceDetail = 32;

}  // namespace tpx::detail
