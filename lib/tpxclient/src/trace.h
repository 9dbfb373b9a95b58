// Trace entry of the procedural SMI, address and send-record functions. Lines reach a log only
// through the trace hook that a host program installs for the procedural text functions.
#pragma once

#include "cutil/trace_hook.h"

namespace tpx::detail {

// Trace levels of the procedural functions.
inline constexpr int kTraceError = 2;
inline constexpr int kTraceWarning = 4;
inline constexpr int kTraceInfo = 8;
inline constexpr int kTraceDebug = 16;
inline constexpr int kTraceDetail = 32;

// The format and the arguments reach the hook unchanged.
template <typename... Args>
int Trace(int level, const char* format, Args... args) {
  return CUtil_Trace(level, nullptr, format, args...);
}

}  // namespace tpx::detail
