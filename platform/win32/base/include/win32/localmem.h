// LocalAlloc/LocalFree: the local heap that functions returning allocated buffers use
// (FormatMessage with FORMAT_MESSAGE_ALLOCATE_BUFFER, and others); the caller frees with LocalFree.
// It is the allocator of the global heap (win32/globalmem.h) under its local names.
#pragma once

#include "win32/types.h"

using HLOCAL = HANDLE;

inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_MOVEABLE = 0x0002;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
inline constexpr UINT LHND = LMEM_MOVEABLE | LMEM_ZEROINIT;

// Returns a block of at least bytes (never null for 0 bytes when fixed), or null with
// ERROR_NOT_ENOUGH_MEMORY.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Frees a block from LocalAlloc; returns null on success (null input is accepted).
HLOCAL LocalFree(HLOCAL mem);
LPVOID LocalLock(HLOCAL mem);
BOOL LocalUnlock(HLOCAL mem);
SIZE_T LocalSize(HLOCAL mem);
HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags);
