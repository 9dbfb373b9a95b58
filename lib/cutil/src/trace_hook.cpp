/*
 * Passes printf-style trace calls on to one process-wide hook, or returns 0 if none is set.
 */
#include "cutil/trace_hook.h"

#include <atomic>

namespace {
std::atomic<CUtilTraceHook> traceHook{nullptr};
}

void CUtil_SetTraceHook(CUtilTraceHook hook) { traceHook.store(hook); }

int CUtil_Trace(int level, void* context, const char* format, ...) {
  // Loaded once, so the pointer tested is the pointer called even if another thread changes the
  // hook.
  const CUtilTraceHook hook = traceHook.load();
  if (!hook) return 0;
  va_list args;
  va_start(args, format);
  const int result = hook(level, context, format, args);
  va_end(args);
  return result;
}
