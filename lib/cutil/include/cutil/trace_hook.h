// The trace entry of the procedural libraries. Lines reach a log only through a hook that a
// program installs; without a hook they are written nowhere. Levels are the trace log's bits:
// 2 errors, 4 warnings, 8 information, 16 debug.
#pragma once

#include <cstdarg>

using CUtilTraceHook = int (*)(int level, void* context, const char* format, va_list args);

// Stores the hook (null removes it). Set once at start; read without a lock.
void CUtil_SetTraceHook(CUtilTraceHook hook);

// Passes level, context, format and arguments unchanged to the hook and returns its result; 0
// without a hook.
int CUtil_Trace(int level, void* context, const char* format, ...)
;
