// LocalAlloc/LocalFree: the local heap that functions returning allocated buffers use
// (FormatMessage with FORMAT_MESSAGE_ALLOCATE_BUFFER, and others); the caller frees with LocalFree.
#pragma once

#include "win32/types.h"

using HLOCAL = HANDLE;

inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// Returns a block of at least bytes (never null for 0 bytes), or null with ERROR_NOT_ENOUGH_MEMORY.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Frees a block from LocalAlloc; returns null on success (null input is accepted).
HLOCAL LocalFree(HLOCAL mem);
